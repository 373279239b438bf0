#include "debugger/linux/debugger_platform.h"

// Placeholder until the debugger window is built: it cannot open yet.
DebuggerPlatformContext g_DebuggerPlatformContext;

DebuggerPlatformContext* initDebugger(GameBoyDebug* debug, ProgramState* programState,
                                      SDL_Window** windowOut, i32 x, i32 y) {
    (void)debug; (void)programState; (void)windowOut; (void)x; (void)y;
    return nullptr;
}
void closeDebugger(DebuggerPlatformContext* context) { (void)context; }
void newDebuggerFrame(DebuggerPlatformContext* context) { (void)context; }
void signalRenderDebugger(DebuggerPlatformContext* context) { (void)context; }
void debuggerInputIntake(const SDL_Event* event, GameBoyDebug* debug) { (void)event; (void)debug; }
void debuggerFeedInput(DebuggerPlatformContext* context, ProgramState* programState,
                       long long elapsedMicroseconds) {
    (void)context; (void)programState; (void)elapsedMicroseconds;
}
void debuggerWindowResized(DebuggerPlatformContext* context, i32 width, i32 height) {
    (void)context; (void)width; (void)height;
}
