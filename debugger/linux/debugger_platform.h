#pragma once
// The debugger window and everything platform-bound about it: an SDL window
// with its own SDL renderer, the Dear ImGui context drawn through the SDL
// renderer backend, the tile textures, and the input the main loop feeds in.
#include "debugger/debug_state.h"
#include "debugger/linux/debugger_input.h"

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;
struct ProgramState;

struct DebuggerPlatformContext {
    SDL_Window* window;
    SDL_Renderer* renderer;
    GameBoyDebug* debug;                 // null while the window is closed
    ProgramState* programState;          // holds the interface's context
    SDL_Window** windowPlace;            // the caller's handle, emptied at close
    u32 windowId;
    DebuggerInputState input;            // this opening's keys and clicks
};

extern DebuggerPlatformContext g_DebuggerPlatformContext;

// Opens the window at (x + 20, y + 20); null (after reporting) on failure,
// with nothing left behind. Stores the window in *windowOut. The caller sets
// isDebuggerOpen.
DebuggerPlatformContext* initDebugger(GameBoyDebug* debug, ProgramState* programState,
                                      SDL_Window** windowOut, i32 x, i32 y);
// Writes layout.ini, frees the interface, the tile textures, the renderer
// and the window, and empties every handle to them. Does nothing unless the
// window is open.
void closeDebugger(DebuggerPlatformContext* context);
void newDebuggerFrame(DebuggerPlatformContext* context);
void signalRenderDebugger(DebuggerPlatformContext* context);

// Once per polled event while the debugger window is open, after the main
// loop's own handling of it.
void debuggerInputIntake(DebuggerPlatformContext* context, const SDL_Event* event);
// Once per pass while the window is open, after the events and the host's
// actions; ends by starting the interface frame (newDebuggerFrame).
void debuggerFeedInput(DebuggerPlatformContext* context, ProgramState* programState,
                       long long elapsedMicroseconds);
// The debugger window was resized.
void debuggerWindowResized(DebuggerPlatformContext* context, i32 width, i32 height);
