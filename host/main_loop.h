#pragma once
// The game's set-up and the loop that plays it until the user quits.
#include <SDL2/SDL.h>

struct PlatformState;
struct DebuggerPlatformContext;
struct GameBoyDebug;
struct ProgramState;

// True after a quit; false after a set-up failure that has been reported.
bool mainLoop(SDL_Window* window, SDL_Renderer* renderer, PlatformState* platform,
              SDL_AudioDeviceID audioDevice, SDL_GameController** controller, const char* romPath,
              bool startWithDebugger, DebuggerPlatformContext* debuggerContext,
              SDL_Window** debuggerWindow, GameBoyDebug* debug, ProgramState* programState);
