/*
 * Carries window-system events into the debugger's interface in two steps. takeDebuggerEvent
 * records each polled event in the GameBoyDebug record and in DebuggerInputState. Once per pass,
 * feedDebuggerInterface copies that state into ImGuiIO and clears what lasts only one pass: the
 * wheel, the press latches and the typed text. Key state is kept in an array indexed by key code,
 * matching the key map that setUpDebuggerIO installs. The time step, the cap on elapsed time while
 * recording, and the tile image for the tile textures are also built here.
 */
#include "debugger/linux/debugger_input.h"
#include <SDL2/SDL.h>
#include <imgui.h>
#include <cfloat>
#include <cstring>
#include "debugger/breakpoints.h"

// KeysDown is filled element by element from keysDown, so both arrays must have the same length.
static_assert(DEBUGGER_KEY_COUNT == sizeof(ImGuiIO::KeysDown) / sizeof(bool),
              "one entry per key of the interface");

void setUpDebuggerIO(ImGuiIO* io, float width, float height) {
    io->DisplaySize = ImVec2(width, height);
    // The layout file is read and written by the platform context.
    io->IniFilename = nullptr;
    // Key codes with the scancode bit cleared, as the intake stores them.
    io->KeyMap[ImGuiKey_Tab] = 9;
    io->KeyMap[ImGuiKey_LeftArrow] = 80;
    io->KeyMap[ImGuiKey_RightArrow] = 79;
    io->KeyMap[ImGuiKey_UpArrow] = 82;
    io->KeyMap[ImGuiKey_DownArrow] = 81;
    io->KeyMap[ImGuiKey_PageUp] = 75;
    io->KeyMap[ImGuiKey_PageDown] = 78;
    io->KeyMap[ImGuiKey_Home] = 74;
    io->KeyMap[ImGuiKey_End] = 77;
    io->KeyMap[ImGuiKey_Delete] = 127;
    io->KeyMap[ImGuiKey_Backspace] = 8;
    io->KeyMap[ImGuiKey_Enter] = 13;
    io->KeyMap[ImGuiKey_Escape] = 27;
    io->KeyMap[ImGuiKey_A] = 97;
    io->KeyMap[ImGuiKey_C] = 99;
    io->KeyMap[ImGuiKey_V] = 118;
    io->KeyMap[ImGuiKey_X] = 120;
    io->KeyMap[ImGuiKey_Y] = 121;
    io->KeyMap[ImGuiKey_Z] = 122;
}

static void takeKeyEvent(const SDL_KeyboardEvent* key, GameBoyDebug* debug,
                         bool keysDown[DEBUGGER_KEY_COUNT]) {
    // Clearing SDLK_SCANCODE_MASK folds scancode-based codes into the low range, so they index
    // keysDown the same way character keys do.
    i32 code = (i32)(key->keysym.sym & ~SDLK_SCANCODE_MASK);
    bool isDown = key->type == SDL_KEYDOWN;
    debug->keyCode = code;
    debug->isKeyDown = isDown;
    // The event's own modifiers: the live state may already be further on
    // when several events wait in the queue.
    u16 mod = key->keysym.mod;
    debug->isShiftDown = (mod & KMOD_SHIFT) != 0;
    debug->isCtrlDown = (mod & KMOD_CTRL) != 0;
    debug->isAltDown = (mod & KMOD_ALT) != 0;
    debug->isSuperDown = (mod & KMOD_GUI) != 0;
    if (code >= 0 && code < DEBUGGER_KEY_COUNT) keysDown[code] = isDown;
}

static void takeMouseButton(const SDL_MouseButtonEvent* button, GameBoyDebug* debug,
                            DebuggerInputState* state, u32 debuggerWindowId) {
    bool isDown = button->type == SDL_MOUSEBUTTONDOWN;
    // A press in the game window must not press the debugger's buttons.
    if (isDown && button->windowID != debuggerWindowId) return;
    bool* held = nullptr;
    i32 index = 0;  // the interface's order: left, right, middle
    switch (button->button) {
        case SDL_BUTTON_LEFT: held = &debug->isLeftMouseDown; index = 0; break;
        case SDL_BUTTON_RIGHT: held = &debug->isRightMouseDown; index = 1; break;
        case SDL_BUTTON_MIDDLE: held = &debug->isMiddleMouseDown; index = 2; break;
        default: return;
    }
    *held = isDown;
    // Latched until feedDebuggerInterface, because a release later in the same pass clears *held.
    if (isDown) state->wasMousePressed[index] = true;
}

void takeDebuggerEvent(const SDL_Event* event, GameBoyDebug* debug, DebuggerInputState* state,
                       u32 debuggerWindowId) {
    switch (event->type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: takeKeyEvent(&event->key, debug, state->keysDown); break;
        case SDL_TEXTINPUT: appendDebuggerText(debug, event->text.text); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: takeMouseButton(&event->button, debug, state, debuggerWindowId); break;
        case SDL_MOUSEWHEEL:
            if (event->wheel.windowID != debuggerWindowId) break;
            // Only the sign is kept: any number of notches in one pass scrolls one step, and the
            // last nonzero event of the pass wins.
            if (event->wheel.y > 0) debug->mouseWheel = 1;
            else if (event->wheel.y < 0) debug->mouseWheel = -1;
            break;
        default: break;
    }
}

void appendDebuggerText(GameBoyDebug* debug, const char* text) {
    char* start = debug->textInput;
    char* end = start + sizeof(debug->textInput) - 1;  // room for the zero
    char* cursor = debug->textInputCursor;
    // A cursor outside the buffer starts the writing over at the start of textInput.
    if (cursor < start || cursor > end) cursor = start;
    i64 room = end - cursor;
    i64 length = 0;
    while (text[length] && length <= room) length++;
    // UTF-8 continuation bytes have the form 10xxxxxx. For example, with a room of 2 and the text
    // "a" followed by a two-byte character, the length of 3 becomes 2; text[2] is a continuation
    // byte, so only "a" is copied.
    if (length > room) {
        // Cut before the sequence that does not fit whole.
        length = room;
        while (length > 0 && ((u8)text[length] & 0xC0) == 0x80) length--;
    }
    for (i64 i = 0; i < length; i++) cursor[i] = text[i];
    cursor += length;
    *cursor = 0;
    debug->textInputCursor = cursor;
}

float debuggerDeltaTime(long long elapsedMicroseconds) {
    // The interface refuses a frame without time, and two passes can read
    // the same clock value.
    if (elapsedMicroseconds <= 0) return 1e-6f;
    // 16,743 microseconds give 0.016743 seconds.
    return (float)((double)elapsedMicroseconds / 1000000.0);
}

long long debuggerLimitedElapsed(long long elapsedMicroseconds, const GameBoyDebug* debug) {
    // The step records only behind the breakpoint gate.
    bool isRecording = debug->isDebugRecordingEnabled && areBreakpointChecksOn(debug);
    // For example, 50,000 microseconds while recording become 16,743; without recording, the value
    // passes unchanged.
    if (isRecording && elapsedMicroseconds > DEBUGGER_FRAME_MICROSECONDS) {
        return DEBUGGER_FRAME_MICROSECONDS;
    }
    return elapsedMicroseconds;
}

void feedDebuggerInterface(ImGuiIO* io, GameBoyDebug* debug, DebuggerInputState* state,
                           bool hasMouseFocus, long long elapsedMicroseconds) {
    io->DeltaTime = debuggerDeltaTime(elapsedMicroseconds);
    for (i32 k = 0; k < DEBUGGER_KEY_COUNT; k++) io->KeysDown[k] = state->keysDown[k];
    io->KeyShift = debug->isShiftDown;
    io->KeyCtrl = debug->isCtrlDown;
    io->KeyAlt = debug->isAltDown;
    io->KeySuper = debug->isSuperDown;
    if (hasMouseFocus) {
        // A press latched this pass reads as held for one frame even when it was already released,
        // so a quick click still registers.
        io->MouseDown[0] = debug->isLeftMouseDown || state->wasMousePressed[0];
        io->MouseDown[1] = debug->isRightMouseDown || state->wasMousePressed[1];
        io->MouseDown[2] = debug->isMiddleMouseDown || state->wasMousePressed[2];
        io->MouseWheel = (float)debug->mouseWheel;
        io->MousePos = ImVec2((float)debug->mouseX, (float)debug->mouseY);
    } else {
        // The pointer is over another window: the interface sees no mouse.
        io->MouseDown[0] = io->MouseDown[1] = io->MouseDown[2] = false;
        io->MouseWheel = 0.0f;
        // -FLT_MAX is the interface's value for no mouse position.
        io->MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    // Cleared on both branches, so wheel turns and presses from an unfocused pass are dropped
    // rather than kept for later.
    debug->mouseWheel = 0;
    state->wasMousePressed[0] = state->wasMousePressed[1] = state->wasMousePressed[2] = false;
    if (debug->textInput[0]) {
        io->AddInputCharactersUTF8(debug->textInput);
        // The text is handed over once, and the buffer is rewound for the next pass's typing.
        debug->textInputCursor = debug->textInput;
        debug->textInput[0] = 0;
    }
}

void buildTileImage(const TileView* tile, u8 image[32 * 32 * 4]) {
    // All 512 tiles are rebuilt every frame: whole pixels and whole rows are
    // copied rather than single bytes.
    u32 shades[4];
    // Shade 0 is 255 and shade 3 is 0, each 85 apart.
    for (i32 s = 0; s < 4; s++) {
        u8 grey = (u8)(255 - 85 * s);
        u8 bytes[4] = {grey, grey, grey, 255};
        // Copying the four bytes keeps them in memory order grey, grey, grey, 255, whatever the
        // machine's byte order.
        memcpy(&shades[s], bytes, 4);
    }
    for (i32 r = 0; r < 8; r++) {
        u32 row[32];
        const i32* pixels = tile->pixels + r * 8;
        for (i32 c = 0; c < 8; c++) {
            // & 3 keeps any stored value within the four shades.
            u32 pixel = shades[pixels[c] & 3];
            row[4 * c] = row[4 * c + 1] = row[4 * c + 2] = row[4 * c + 3] = pixel;
        }
        // Tile row r fills image rows 4r to 4r + 3; each image row holds 32 pixels of 4 bytes,
        // which is 128 bytes.
        u8* block = image + r * 4 * 128;
        for (i32 line = 0; line < 4; line++) memcpy(block + line * 128, row, 128);
    }
}
