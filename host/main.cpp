// Quibo's entry: the command line, memory, home directory, media library,
// configuration, ROM choice, main window, renderer, audio device and
// debugger state, then the main loop, then the clean-up.
#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "config/config_file.h"
#include "core/program_state.h"
#include "debugger/debug_state.h"
#include "debugger/linux/debugger_platform.h"
#include "foundation/buffer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "host/home_directory.h"
#include "host/linux/native_dialogs.h"
#include "host/linux/screen_renderer.h"
#include "host/main_loop.h"
#include "host/startup_rules.h"

namespace {

const i64 GENERAL_MEMORY_SIZE = 52428800;
const i64 FILE_MEMORY_SIZE = 10485760;
const Uint32 MEDIA_LIBRARY_SERVICES = SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO |
                                      SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC |
                                      SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;
// A driver Linux has; a user's own SDL_RENDER_DRIVER takes precedence.
const char* const RENDER_DRIVER = "opengl";

struct Program {
    bool isMediaLibraryStarted;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_GameController* controller;
    u8* debugStateMark;
};

// Shutdown: closes and destroys what exists, stops the media library, and
// gives the exit status: 0 after a normal quit, 1 after a failure.
int cleanUp(Program* program, int status) {
    if (program->debugStateMark) popMemory(program->debugStateMark);
    if (program->controller) SDL_GameControllerClose(program->controller);
    if (program->renderer) SDL_DestroyRenderer(program->renderer);
    if (program->window) SDL_DestroyWindow(program->window);
    if (program->isMediaLibraryStarted) SDL_Quit();
    return status;
}

SDL_Renderer* createRenderer(SDL_Window* window) {
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
}

SDL_Window* createWindow(i32 x, i32 y, i32 scale) {
    i32 width = 0, height = 0;
    windowSizeForScale(scale, &width, &height);
    return SDL_CreateWindow("Quibo", x, y, width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
}

// Creates the main window, shrinking the scale when the window does not fit
// its display, then its renderer. The renderer comes last so that it is made
// once, for a window that fits: one for a window many times the display's
// size would cost a frame buffer of up to a gigabyte. False after reporting a
// failure.
bool createMainWindow(Program* program, ProgramState* programState) {
    i32 configuredScale = programState->screenScale;
    programState->screenScale = clampScreenScale(configuredScale);
    program->window =
        createWindow(SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, programState->screenScale);
    if (!program->window) {
        reportError("Could not create window. Reason %s", SDL_GetError());
        return false;
    }

    const char* userDriver = getenv("SDL_RENDER_DRIVER");
    if (!(userDriver && userDriver[0]) && !SDL_SetHint(SDL_HINT_RENDER_DRIVER, RENDER_DRIVER)) {
        reportError("Could not init renderer. Reason: could not use OpenGL renderer. Exiting...");
        return false;
    }

    int display = SDL_GetWindowDisplayIndex(program->window);
    if (display < 0) {
        reportError("Could not get display index. Reason %s Exiting...", SDL_GetError());
        return false;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        reportError("Could not get display mode. Reason %s Exiting...", SDL_GetError());
        return false;
    }
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(program->window, &x, &y);
    SDL_GetWindowSize(program->window, &width, &height);
    if (width > mode.w || height > mode.h) {
        SDL_DestroyWindow(program->window);
        program->window = nullptr;
        i32 scale = shrinkScaleToFit(configuredScale, mode.w, mode.h);
        programState->screenScale = scale;
        reportError("The Quibo window is too big for your display.  We have shrank the window "
                    "size from %d times to %d times the scale of the GameBoy screen.",
                    configuredScale, scale);
        program->window = createWindow(x, y, scale);
        if (!program->window) {
            reportError("Could not create window. Reason %s", SDL_GetError());
            return false;
        }
    }

    program->renderer = createRenderer(program->window);
    if (!program->renderer) {
        reportError("Could not init renderer. Reason %s Exiting...", SDL_GetError());
        return false;
    }
    return true;
}

// The ROM path from the chooser when none was given; exits with status 1 on
// a cancel.
void chooseROM(ProgramState* programState, char* romPath) {
    char* romsDirectory = tempPrintf("%s/ROMs/", programState->homeDirectory);
    const char* start = romsDirectory;
    if (!doesDirectoryExistAndIsWritable(romsDirectory) &&
        createDir(romsDirectory) != FileSystemResultCode::Success) {
        start = programState->homeDirectory;
    }
    bool chosen = romPath[0] != 0 || openFileDialogAtPath(start, romPath);
    releaseTempText(romsDirectory);
    if (!chosen) exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine commandLine;
    if (!parseCommandLine(argc, argv, &commandLine)) {
        printUsage();
        return 1;
    }
    printf("Quibo -- Version %s\n", QUIBO_VERSION);
    fflush(stdout);

    initPlatformFunctions(alertDialogSDL);
    Program program = {};

    if (!initMemory(GENERAL_MEMORY_SIZE + FILE_MEMORY_SIZE, GENERAL_MEMORY_SIZE)) {
        alertDialog("Not enough memory to run the emulator!");
        return cleanUp(&program, 1);
    }
    ProgramState* programState = (ProgramState*)pushMemory(sizeof(ProgramState), true);
    makeMemoryStack(FILE_MEMORY_SIZE, "fileMem", &programState->fileMemory);

    if (!settleHomeDirectory(programState)) return 1;

    if (SDL_Init(MEDIA_LIBRARY_SERVICES) != 0) {
        reportError("Error initing the emulator!  Reason: %s", SDL_GetError());
        return cleanUp(&program, 1);
    }
    program.isMediaLibraryStarted = true;

    if (!doConfigFileParsing(programState->homeDirectory, programState)) return 1;

    chooseROM(programState, commandLine.romPath);

    if (!createMainWindow(&program, programState)) return cleanUp(&program, 1);

    int width = 0, height = 0;
    SDL_GetWindowSize(program.window, &width, &height);
    PlatformState* platform = initPlatformState(program.renderer, width, height);
    if (!platform) return cleanUp(&program, 1);

    SDL_AudioSpec audioSpec = {};
    audioSpec.freq = 44100;
    audioSpec.format = AUDIO_S16LSB;
    audioSpec.channels = 2;
    audioSpec.samples = 4096;
    audioSpec.callback = nullptr;
    // No format change allowed: the media library converts when the hardware differs.
    SDL_AudioDeviceID audioDevice = SDL_OpenAudioDevice(nullptr, 0, &audioSpec, &audioSpec, 0);
    if (audioDevice == 0) {
        reportError("Could not open sound device. Reason: %s", SDL_GetError());
        return cleanUp(&program, 1);
    }

    program.debugStateMark = generalMemory->top;
    GameBoyDebug* debug = (GameBoyDebug*)pushMemory(sizeof(GameBoyDebug), true);

    SDL_Window* debuggerWindow = nullptr;
    DebuggerPlatformContext* debuggerContext = nullptr;
    if (commandLine.startWithDebugger) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(program.window, &x, &y);
        debuggerContext = initDebugger(debug, programState, &debuggerWindow, x, y);
        if (!debuggerContext) {
            reportError("Could not init debugger!");
            return cleanUp(&program, 1);
        }
        debug->isDebuggerOpen = true;
    }

    bool didQuit = mainLoop(program.window, program.renderer, platform, audioDevice,
                            &program.controller, commandLine.romPath,
                            commandLine.startWithDebugger, debuggerContext, &debuggerWindow, debug,
                            programState);

    return cleanUp(&program, didQuit ? 0 : 1);
}
