#pragma once
// How the window system's input reaches the debugger's interface: what each
// event leaves in the debugger record, and what the interface is fed once a
// pass. No window is needed here, so the rules can be tried headless.
#include "debugger/debug_state.h"

union SDL_Event;
struct ImGuiIO;

// Entries of the interface's key array (ImGuiIO::KeysDown).
#define DEBUGGER_KEY_COUNT 512
// One frame of the machine: 70,224 cycles at 4,194,304 Hz.
#define DEBUGGER_FRAME_MICROSECONDS 16743

// What the intake keeps beside the debugger record's raw input fields.
struct DebuggerInputState {
    bool keysDown[DEBUGGER_KEY_COUNT];  // every key event's state
    // A press seen this pass (left, right, middle): a click pressed and
    // released between two passes still reaches the interface.
    bool wasMousePressed[3];
};

// Key map and display size of a new interface context; no layout file, so
// that the library never reads one itself.
void setUpDebuggerIO(ImGuiIO* io, float width, float height);

// One polled event, from any window. Every key event sets its key's entry
// in keysDown; codes outside the array only update the latest-key fields.
// Mouse presses and wheel turns count only from the debugger window
// (debuggerWindowId); releases count from anywhere, so none stays held.
void takeDebuggerEvent(const SDL_Event* event, GameBoyDebug* debug, DebuggerInputState* state,
                       u32 debuggerWindowId);

// Appends typed text at textInputCursor: as much as fits in textInput with
// its terminating zero, never splitting a UTF-8 sequence.
void appendDebuggerText(GameBoyDebug* debug, const char* text);

// The pass's input into the interface: time step, keys, modifiers, mouse
// (only while the debugger window has the mouse focus) and typed text,
// which is then emptied, as is the wheel.
void feedDebuggerInterface(ImGuiIO* io, GameBoyDebug* debug, DebuggerInputState* state,
                           bool hasMouseFocus, long long elapsedMicroseconds);

// The interface's time step for a pass; always above zero.
float debuggerDeltaTime(long long elapsedMicroseconds);

// The elapsed time a pass hands to the machine: while instructions are being
// recorded (a snapshot before each one: the window open, recording on and a
// breakpoint slot in use) at most one frame's time, so that the slow mode
// slows the game rather than chasing a growing backlog.
long long debuggerLimitedElapsed(long long elapsedMicroseconds, const GameBoyDebug* debug);

// The 32 x 32 RGBA image of a tile: each pixel a 4 x 4 block, shade s grey
// 255 - 85 s, opaque.
void buildTileImage(const TileView* tile, u8 image[32 * 32 * 4]);
