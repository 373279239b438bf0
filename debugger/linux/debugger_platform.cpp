#include "debugger/linux/debugger_platform.h"
#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>
#include <sys/stat.h>
#include <cstring>
#include "core/program_state.h"
#include "foundation/files.h"
#include "foundation/memory.h"

#define DEBUGGER_WINDOW_SIZE 800
#define TILE_TEXTURE_SIZE 32
// In the current directory: the game's.
#define LAYOUT_FILE "layout.ini"
// A few windows take a few hundred bytes; anything far larger is no layout.
#define MAX_LAYOUT_SIZE (1 << 20)

DebuggerPlatformContext g_DebuggerPlatformContext;

static void makeCurrent(DebuggerPlatformContext* context) {
    ImGui::SetCurrentContext(context->programState->imguiContext);
}

// The window layout from the current directory's layout.ini into the current
// interface context, before its first frame: by then the main loop has
// entered the game's folder, also when "-d" opened the window before the game
// was loaded, so the file read is the one written at close. The library's own
// loader reads past its buffer on an empty file, so the text is handed over
// here, terminated, and only when there is some.
static void loadDebuggerLayout() {
    struct stat status;
    if (stat(LAYOUT_FILE, &status) != 0 || !S_ISREG(status.st_mode)) return;
    if (status.st_size <= 0 || status.st_size > MAX_LAYOUT_SIZE) return;
    u8* mark = generalMemory->top;
    ReadFileResult file = readEntireFile(LAYOUT_FILE, generalMemory);
    if (file.resultCode == FileSystemResultCode::Success && file.size > 0) {
        // The block is the stack's newest: it grows in place by the zero.
        char* text = (char*)resizeMemory(file.data, file.size + 1);
        text[file.size] = 0;
        ImGui::LoadIniSettingsFromMemory(text, (size_t)file.size);
    }
    popMemory(mark);
}

static void saveDebuggerLayout() {
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    writeDataToFile(text, (i64)size, LAYOUT_FILE);
    ImGui::GetIO().WantSaveIniSettings = false;
}

// Frees whatever of an opening exists, in dependency order: the interface
// (its layout written first when it ran a frame) and its font texture, the
// tile textures, then their renderer and the window.
static void tearDown(DebuggerPlatformContext* context, GameBoyDebug* debug,
                     ProgramState* programState) {
    if (programState && programState->imguiContext) {
        ImGui::SetCurrentContext(programState->imguiContext);
        if (ImGui::GetFrameCount() > 0) saveDebuggerLayout();
        if (ImGui::GetIO().BackendRendererUserData) ImGui_ImplSDLRenderer_Shutdown();
        ImGui::DestroyContext(programState->imguiContext);
        programState->imguiContext = nullptr;
    }
    for (i32 k = 0; k < NUM_TILES; k++) {
        if (debug->tiles[k].texture) SDL_DestroyTexture((SDL_Texture*)debug->tiles[k].texture);
        debug->tiles[k].texture = nullptr;
    }
    if (context->renderer) SDL_DestroyRenderer(context->renderer);
    if (context->window) SDL_DestroyWindow(context->window);
    if (context->windowPlace) *context->windowPlace = nullptr;
    memset(context, 0, sizeof(*context));
}

static DebuggerPlatformContext* failOpening(DebuggerPlatformContext* context, GameBoyDebug* debug,
                                            ProgramState* programState) {
    // Taken before the clean-up can replace the library's error text.
    char reason[256];
    SDL_strlcpy(reason, SDL_GetError(), sizeof(reason));
    tearDown(context, debug, programState);
    reportError("Could not create debugger window. Reason %s", reason);
    return nullptr;
}

DebuggerPlatformContext* initDebugger(GameBoyDebug* debug, ProgramState* programState,
                                      SDL_Window** windowOut, i32 x, i32 y) {
    DebuggerPlatformContext* context = &g_DebuggerPlatformContext;
    if (context->debug && context->debug->isDebuggerOpen) closeDebugger(context);
    // An opening whose flag was cleared behind its back is not leaked either.
    if (context->debug) tearDown(context, context->debug, context->programState);
    memset(context, 0, sizeof(*context));

    context->window = SDL_CreateWindow("Debugger", x + 20, y + 20, DEBUGGER_WINDOW_SIZE,
                                       DEBUGGER_WINDOW_SIZE, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!context->window) return failOpening(context, debug, programState);
    // No vertical sync: the game window's present already paces the loop,
    // and a second synchronised present in the same pass would halve it.
    context->renderer = SDL_CreateRenderer(context->window, -1, SDL_RENDERER_ACCELERATED);
    if (!context->renderer) return failOpening(context, debug, programState);

    for (i32 k = 0; k < NUM_TILES; k++) {
        SDL_Texture* texture = SDL_CreateTexture(context->renderer, SDL_PIXELFORMAT_RGBA32,
                                                 SDL_TEXTUREACCESS_STREAMING, TILE_TEXTURE_SIZE,
                                                 TILE_TEXTURE_SIZE);
        if (!texture) return failOpening(context, debug, programState);
        debug->tiles[k].texture = texture;
        debug->tiles[k].needsUpdate = true;
    }

    ImGuiContext* ui = ImGui::CreateContext();
    ImGui::SetCurrentContext(ui);
    programState->imguiContext = ui;
    context->programState = programState;
    ImGui_ImplSDLRenderer_Init(context->renderer);
    setUpDebuggerIO(&ImGui::GetIO(), (float)DEBUGGER_WINDOW_SIZE, (float)DEBUGGER_WINDOW_SIZE);

    debug->textInputCursor = debug->textInput;
    debug->textInput[0] = 0;
    // A release that came while the window was closed was never seen.
    debug->isLeftMouseDown = debug->isRightMouseDown = debug->isMiddleMouseDown = false;
    debug->mouseWheel = 0;

    context->windowId = SDL_GetWindowID(context->window);
    context->windowPlace = windowOut;
    *windowOut = context->window;
    context->debug = debug;
    return context;
}

void closeDebugger(DebuggerPlatformContext* context) {
    if (!context || !context->debug || !context->debug->isDebuggerOpen) return;
    GameBoyDebug* debug = context->debug;
    tearDown(context, debug, context->programState);
    debug->isDebuggerOpen = false;
}

void newDebuggerFrame(DebuggerPlatformContext* context) {
    if (!context || !context->renderer) return;
    makeCurrent(context);
    // Red wherever no window of the interface covers the background.
    SDL_SetRenderDrawColor(context->renderer, 255, 0, 0, 255);
    SDL_RenderClear(context->renderer);
    if (ImGui::GetFrameCount() == 0) loadDebuggerLayout();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui::NewFrame();
    // The library asks once the layout changed and settled for a while.
    if (ImGui::GetIO().WantSaveIniSettings) saveDebuggerLayout();
}

void signalRenderDebugger(DebuggerPlatformContext* context) {
    if (!context || !context->renderer) return;
    GameBoyDebug* debug = context->debug;
    u8 image[TILE_TEXTURE_SIZE * TILE_TEXTURE_SIZE * 4];
    for (i32 k = 0; k < NUM_TILES; k++) {
        TileView* tile = &debug->tiles[k];
        if (!tile->needsUpdate || !tile->texture) continue;
        buildTileImage(tile, image);
        SDL_UpdateTexture((SDL_Texture*)tile->texture, nullptr, image, TILE_TEXTURE_SIZE * 4);
    }
    makeCurrent(context);
    ImDrawData* drawData = ImGui::GetDrawData();
    if (drawData) ImGui_ImplSDLRenderer_RenderDrawData(drawData);
    SDL_RenderPresent(context->renderer);
}

void debuggerInputIntake(DebuggerPlatformContext* context, const SDL_Event* event) {
    if (!context || !context->debug) return;
    takeDebuggerEvent(event, context->debug, &context->input, context->windowId);
}

void debuggerFeedInput(DebuggerPlatformContext* context, ProgramState* programState,
                       long long elapsedMicroseconds) {
    if (!context || !context->debug) return;
    GameBoyDebug* debug = context->debug;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    debug->mouseX = x;
    debug->mouseY = y;
    programState->input.currentInput.mouseX = x;
    programState->input.currentInput.mouseY = y;
    makeCurrent(context);
    bool hasMouseFocus = SDL_GetMouseFocus() == context->window;
    feedDebuggerInterface(&ImGui::GetIO(), debug, &context->input, hasMouseFocus,
                          elapsedMicroseconds);
    newDebuggerFrame(context);
}

void debuggerWindowResized(DebuggerPlatformContext* context, i32 width, i32 height) {
    if (!context || !context->debug) return;
    makeCurrent(context);
    ImGui::GetIO().DisplaySize = ImVec2((float)width, (float)height);
}
