#pragma once
// The main window's picture: the 160 x 144 screen as grey pixels in one
// streaming texture, drawn with nearest-neighbour scaling at a whole-number
// scale, centred over the main loop's white clear.
#include "core/machine.h"

struct SDL_Renderer;
struct SDL_Texture;

struct ScreenRectangle {
    i32 x, y, width, height;
};

struct PlatformState {
    SDL_Texture* screenTexture;
    // The picture's size in pixels: the start-up window's size until the
    // first resize, then 160 x scale by 144 x scale.
    i32 quadWidth;
    i32 quadHeight;
    u32 screenPixels[SCREEN_WIDTH * SCREEN_HEIGHT];  // ARGB words, row by row from the top
};

// The grey word of a shade 0 to 3: 255 - 85 x shade in each channel, opaque.
u32 shadeToPixel(u32 shade);
// Converts the shades into the staging pixels; a value above 3 leaves its
// pixel as it was.
void convertScreen(PlatformState* platform, const PaletteColor* screen);
// The whole-number scale for a window: the smaller of width / 160 and height / 144.
i32 screenScaleForWindow(i32 width, i32 height);
// Where the picture lands in a window of the given size.
ScreenRectangle screenRectangle(const PlatformState* platform, i32 width, i32 height);

// Null after reporting a failure.
PlatformState* initPlatformState(SDL_Renderer* renderer, i32 width, i32 height);
void windowResized(i32 width, i32 height, PlatformState* platform);
// Between the main loop's clear and its present.
void renderMainScreen(SDL_Renderer* renderer, PlatformState* platform, const PaletteColor* screen,
                      i32 width, i32 height);
