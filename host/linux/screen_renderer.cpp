/*
 * Turns the machine's shade buffer into the window's picture. convertScreen maps each shade to a
 * grey word in the staging pixels. renderMainScreen uploads those pixels to the streaming texture
 * and copies it into a centred rectangle. The rectangle's size is kept in the platform state and
 * set only by initPlatformState and windowResized, so drawing needs just the current window size.
 */
#include "host/linux/screen_renderer.h"
#include <SDL2/SDL.h>
#include "foundation/memory.h"

// The multiplication wraps modulo 2^32. Shade 0 gives 0 - 1 = 0xFFFFFFFF, shade 1 gives
// 0xFFAAAAAA, shade 2 gives 0xFF555555, and shade 3 gives 0xFF000001 - 1 = 0xFF000000.
u32 shadeToPixel(u32 shade) { return shade * 0xFFAAAAABu - 1u; }

void convertScreen(PlatformState* platform, const PaletteColor* screen) {
    u32* pixels = platform->screenPixels;
    for (i32 i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++) {
        u32 shade = (u32)screen[i];
        pixels[i] = shade > 3 ? pixels[i] : shadeToPixel(shade);
    }
}

// Example: an 800 x 600 window gives 800 / 160 = 5 and 600 / 144 = 4, so the scale is 4. A window
// narrower than 160 or shorter than 144 gives 0.
i32 screenScaleForWindow(i32 width, i32 height) {
    i32 byWidth = width / SCREEN_WIDTH;
    i32 byHeight = height / SCREEN_HEIGHT;
    i32 scale = byWidth < byHeight ? byWidth : byHeight;
    return scale > 0 ? scale : 0;
}

ScreenRectangle screenRectangle(const PlatformState* platform, i32 width, i32 height) {
    ScreenRectangle rectangle;
    rectangle.width = platform->quadWidth;
    rectangle.height = platform->quadHeight;
    // Computed in 64 bits so the subtraction cannot overflow. Example: at scale 4 in an 800 x 600
    // window, the 640 x 576 picture lands at x 80, y 12. A picture larger than the window gets
    // negative offsets.
    rectangle.x = (i32)(((i64)width - rectangle.width) / 2);
    rectangle.y = (i32)(((i64)height - rectangle.height) / 2);
    return rectangle;
}

PlatformState* initPlatformState(SDL_Renderer* renderer, i32 width, i32 height) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!texture) {
        reportError("Could not init the screen renderer.  Reason: %s Exiting...", SDL_GetError());
        return nullptr;
    }
    // Whole-number scales of single pixels: no smoothing.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    // With no blending, the copy replaces the clear beneath it.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);

    // Zeroed, so each staging pixel stays 0 until a shade from 0 to 3 first converts it.
    PlatformState* platform = (PlatformState*)chkCalloc(1, sizeof(PlatformState));
    platform->screenTexture = texture;
    // At start-up the window is exactly the screen at its scale.
    platform->quadWidth = width;
    platform->quadHeight = height;
    return platform;
}

void windowResized(i32 width, i32 height, PlatformState* platform) {
    i32 scale = screenScaleForWindow(width, height);
    platform->quadWidth = SCREEN_WIDTH * scale;
    platform->quadHeight = SCREEN_HEIGHT * scale;
}

void renderMainScreen(SDL_Renderer* renderer, PlatformState* platform, const PaletteColor* screen,
                      i32 width, i32 height) {
    convertScreen(platform, screen);
    SDL_UpdateTexture(platform->screenTexture, nullptr, platform->screenPixels,
                      SCREEN_WIDTH * (int)sizeof(u32));
    ScreenRectangle r = screenRectangle(platform, width, height);
    // A scale of 0 leaves a zero-sized picture, which is skipped here, although the texture was
    // still updated above.
    if (r.width <= 0 || r.height <= 0) return;
    SDL_Rect destination = {r.x, r.y, r.width, r.height};
    SDL_RenderCopy(renderer, platform->screenTexture, nullptr, &destination);
}
