/*
 * Runs a loaded game until the user quits. mainLoop loads and sets up the machine, fills one
 * static Loop with the window, audio, controller, debugger and machine pointers, and hands it to
 * runLoop. Each pass of runLoop does the same steps in order. It polls SDL events into the shared
 * Input, acts on edge-triggered host commands and runs one frame of emulation. It then moves the
 * sound frames that frame produced to the audio device, redraws only when the picture changed, and
 * sleeps out the rest of the display's refresh period. The window title is rebuilt only when
 * ProgramState flags it.
 */
#include "host/main_loop.h"
#include <cstring>
#include "config/controls_dialog.h"
#include "core/frame.h"
#include "core/program_state.h"
#include "core/sound_ring.h"
#include "debugger/debug_state.h"
#include "debugger/linux/debugger_platform.h"
#include "foundation/buffer.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "host/battery_file.h"
#include "host/game_setup.h"
#include "host/linux/native_dialogs.h"
#include "host/linux/screen_renderer.h"
#include "host/loop_rules.h"
#include "host/rom_loading.h"

namespace {

// Everything one run of the loop needs, shared by every helper below; mainLoop zeroes it before
// filling it, so fields it does not set start at zero or null.
struct Loop {
    SDL_Window* window;
    SDL_Renderer* renderer;
    PlatformState* platform;
    SDL_AudioDeviceID audioDevice;
    // Points at the caller's controller slot, so attaching and detaching write through to it;
    // device events attach a controller only while the slot is empty.
    SDL_GameController** controller;
    // Instance id of the attached controller, matched against the which field of axis, button and
    // removal events; reset to 0 on detach.
    SDL_JoystickID controllerId;
    DebuggerPlatformContext* debuggerContext;
    SDL_Window** debuggerWindow;
    CPU* cpu;
    MMU* mmu;
    GameBoyDebug* debug;
    ProgramState* programState;
    TitleMessage message;
    i64 previousPassTime;
    // End of the previous pass in microseconds, taken after any pacing sleep.
    i64 lastPassEnd;
    // Pass end at which the debugger's frame time was last measured.
    i64 debuggerFrameMark;
    // Microseconds per display refresh, set by readRefreshPeriod at start-up and again when the
    // window moves to another display.
    i64 refreshPeriod;
    // Set by window events that uncover, restore or resize the window, forcing drawScreen to
    // present even an unchanged picture.
    bool needsPresent;
    bool wasLCDOn;
    PaletteColor shownScreen[SCREEN_WIDTH * SCREEN_HEIGHT];  // what the window shows
};

void notify(ProgramState* programState, const char* text) {
    // The length passed counts the terminating zero.
    pushNotification(text, (i32)strlen(text) + 1, &programState->notifications);
}

void attachController(Loop* loop, int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) {
        reportError("Could not use gamepad!");
        return;
    }
    *loop->controller = controller;
    loop->controllerId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    const char* name = SDL_GameControllerName(controller);
    // SDL can return a null name, so a generic one is used; the temporary text is released once
    // the notification has been pushed.
    char* text = tempPrintf("%s attached", name ? name : "Game controller");
    notify(loop->programState, text);
    releaseTempText(text);
}

// Closes the controller and empties the shared slot so that the next added device can be attached.
void detachController(Loop* loop) {
    notify(loop->programState, "Controller detached");
    SDL_GameControllerClose(*loop->controller);
    *loop->controller = nullptr;
    loop->controllerId = 0;
}

void readRefreshPeriod(Loop* loop) {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(loop->window);
    int rate = 0;
    // Falls back to a rate of 0 when the window's display or its mode cannot be read;
    // refreshPeriodMicroseconds turns the rate into the period finishPass paces against.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) rate = mode.refresh_rate;
    loop->refreshPeriod = refreshPeriodMicroseconds(rate);
}

// Main window events are handled first and return; debugger window events count only while the
// debugger is open and its window exists, and closing that window closes only the debugger. Only
// closing the main window sets *quit.
void handleWindowEvent(Loop* loop, const SDL_WindowEvent* event, bool* quit) {
    GameBoyDebug* debug = loop->debug;
    if (event->windowID == SDL_GetWindowID(loop->window)) {
        switch (event->event) {
            case SDL_WINDOWEVENT_CLOSE: *quit = true; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                windowResized(event->data1, event->data2, loop->platform);
                loop->needsPresent = true;
                break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN: loop->needsPresent = true; break;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED: readRefreshPeriod(loop); break;
            default: break;
        }
        return;
    }
    if (!debug->isDebuggerOpen || !*loop->debuggerWindow) return;
    if (event->windowID != SDL_GetWindowID(*loop->debuggerWindow)) return;
    if (event->event == SDL_WINDOWEVENT_CLOSE) {
        closeDebugger(loop->debuggerContext);
    } else if (event->event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        debuggerWindowResized(loop->debuggerContext, event->data1, event->data2);
    }
}

// False when the event asks to quit.
bool handleEvent(Loop* loop, const SDL_Event* event) {
    Input* input = &loop->programState->input;
    // Command is either Control key here: the desktop keeps the Super keys.
    // A key event carries the modifiers held when it happened, which stays
    // right when several events wait in the queue.
    Uint16 modifiers = event->type == SDL_KEYDOWN || event->type == SDL_KEYUP
                           ? event->key.keysym.mod
                           : (Uint16)SDL_GetModState();
    bool isCommandHeld = (modifiers & KMOD_CTRL) != 0;
    bool quit = false;
    bool hasController = *loop->controller != nullptr;
    switch (event->type) {
        case SDL_QUIT: return false;
        case SDL_WINDOWEVENT:
            handleWindowEvent(loop, &event->window, &quit);
            if (quit) return false;
            break;
        case SDL_KEYDOWN: applyKeyDown(input, event->key.keysym.sym, isCommandHeld); break;
        case SDL_KEYUP: applyKeyUp(input, event->key.keysym.sym); break;
        case SDL_CONTROLLERAXISMOTION:
            // Events from other connected controllers are ignored by matching the instance id.
            if (hasController && event->caxis.which == loop->controllerId) {
                applyControllerAxis(input, event->caxis.axis, event->caxis.value);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (hasController && event->cbutton.which == loop->controllerId) {
                applyControllerButton(input, event->cbutton.button,
                                      event->type == SDL_CONTROLLERBUTTONDOWN);
            }
            break;
        // SDL gives a device index when a device is added but an instance id when it is removed,
        // so additions are opened by index and removals are matched against controllerId. A second
        // controller plugged in while one is attached is ignored.
        case SDL_CONTROLLERDEVICEADDED:
            if (!hasController) attachController(loop, event->cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (hasController && event->cdevice.which == loop->controllerId) detachController(loop);
            break;
        default: break;
    }
    // The debugger sees every event the loop did not stop on, including ones already applied to
    // the game's input.
    if (loop->debug->isDebuggerOpen) debuggerInputIntake(loop->debuggerContext, event);
    return true;
}

// Acts on the Input state left by this pass's events; isRisingEdge makes each command fire once
// per press, not on every pass the key is held.
void handleHostActions(Loop* loop) {
    ProgramState* programState = loop->programState;
    Input* input = &programState->input;
    GameBoyDebug* debug = loop->debug;
    // The debugger is never opened in full screen. It is placed from the main window's position
    // and counts as open only if initDebugger returned a context, which is kept in loop so that
    // mainLoop closes it at the end.
    if (isRisingEdge(input, Input::ShowDebugger) && !debug->isDebuggerOpen &&
        !programState->isFullScreen) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(loop->window, &x, &y);
        loop->debuggerContext = initDebugger(debug, programState, loop->debuggerWindow, x, y);
        if (loop->debuggerContext) debug->isDebuggerOpen = true;
    }
    if (isRisingEdge(input, Input::ShowControls)) {
        showInputMapDialog(loop->window, &input->keyMap, &input->commandKeyMap, &input->gamepadMap);
    }
    if (isRisingEdge(input, Input::FullScreen)) {
        bool enter = !programState->isFullScreen;
        // State and cursor change only when the window system accepted the switch, so a refused
        // switch leaves isFullScreen matching the screen.
        if (setFullScreen(loop->window, enter)) {
            SDL_ShowCursor(enter ? SDL_DISABLE : SDL_ENABLE);
            programState->isFullScreen = enter;
        }
    }
    // Escape only ever leaves full screen; previousInput was copied at the start of the pass, so a
    // held key fires once.
    bool isEscapeEdge = input->currentInput.escapeDown && !input->previousInput.escapeDown;
    if (isEscapeEdge && programState->isFullScreen && setFullScreen(loop->window, false)) {
        programState->isFullScreen = false;
        SDL_ShowCursor(SDL_ENABLE);
    }
}

// Drains every queued sound frame each pass, muted or not, into memory taken with pushMemory and
// given back by popMemory before returning.
void handOffSound(Loop* loop) {
    CircularBuffer<SoundFrame>* ring = &loop->mmu->soundFramesBuffer;
    i64 n = ring->numItemsQueued;
    if (n <= 0) return;
    SoundFrame* frames = (SoundFrame*)pushMemory(n * (i64)sizeof(SoundFrame));
    i64 taken = popn(n, ring, frames);
    SDL_AudioDeviceID device = loop->audioDevice;
    bool isPlaying = SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING;
    // While muted, this pass's frames are dropped and the device is emptied and paused, so
    // unmuting does not play stale sound.
    if (loop->programState->isMuted) {
        if (isPlaying) {
            SDL_ClearQueuedAudio(device);
            SDL_PauseAudioDevice(device, 1);
        }
    } else {
        if (!isPlaying) SDL_PauseAudioDevice(device, 0);
        // SDL reports the queue in bytes; dividing by the frame size gives frames, the unit
        // planAudioHandOff works in.
        i64 queued = (i64)SDL_GetQueuedAudioSize(device) / (i64)sizeof(SoundFrame);
        AudioHandOff plan = planAudioHandOff(taken, queued);
        // The plan may discard the device's queue and picks the slice starting at firstFrame,
        // frameCount frames long, to queue.
        if (plan.clearQueue) SDL_ClearQueuedAudio(device);
        if (plan.frameCount > 0) {
            SDL_QueueAudio(device, frames + plan.firstFrame,
                           (Uint32)(plan.frameCount * (i64)sizeof(SoundFrame)));
        }
    }
    popMemory((u8*)frames);
}

// Presents only when a window event asked for it, the LCD was switched on or off, or the lit LCD's
// pixels differ from the last drawn copy.
void drawScreen(Loop* loop) {
    LCD* lcd = &loop->mmu->lcd;
    bool isLCDOn = lcd->isEnabled;
    // An unchanged picture is not drawn again: under a display that does not
    // wait for its refresh every present costs the processor a whole frame.
    bool hasChanged = loop->needsPresent || isLCDOn != loop->wasLCDOn;
    if (isLCDOn && memcmp(lcd->screen, loop->shownScreen, sizeof(loop->shownScreen)) != 0) {
        hasChanged = true;
    }
    if (!hasChanged) return;
    // A switched-off LCD shows as a plain white window.
    SDL_SetRenderDrawColor(loop->renderer, 255, 255, 255, 255);
    SDL_RenderClear(loop->renderer);
    if (isLCDOn) {
        int width = 0, height = 0;
        SDL_GetWindowSize(loop->window, &width, &height);
        renderMainScreen(loop->renderer, loop->platform, lcd->screen, width, height);
        // shownScreen is updated only while the LCD is on, so after it is switched back on the
        // comparison is against the picture shown before it went off.
        memcpy(loop->shownScreen, lcd->screen, sizeof(loop->shownScreen));
    }
    SDL_RenderPresent(loop->renderer);
    loop->needsPresent = false;
    loop->wasLCDOn = isLCDOn;
}

// Waits out the rest of the display's refresh period when the present did
// not (no vertical sync, a hidden window, or nothing new to present).
i64 finishPass(Loop* loop) {
    i64 now = nowInMicroseconds();
    i64 wait = pacingDelayMicroseconds(now - loop->lastPassEnd, loop->refreshPeriod);
    // Sleeps only for waits of a millisecond or more, rounded to the nearest millisecond: a wait
    // of 16,400 µs sleeps 16 ms, one of 999 µs not at all. The time is read again after sleeping
    // so that the next pass is measured from when this one really ended.
    if (wait >= 1000) {
        SDL_Delay((Uint32)((wait + 500) / 1000));
        now = nowInMicroseconds();
    }
    loop->lastPassEnd = now;
    return now;
}

// Rebuilds the title from the ROM name, the pause and mute state and the current message, only
// when titleNeedsUpdate is set.
void updateTitle(Loop* loop) {
    ProgramState* programState = loop->programState;
    if (!programState->titleNeedsUpdate) return;
    char title[WINDOW_TITLE_SIZE];
    buildWindowTitle(programState->romName, loop->cpu->isPaused, programState->isMuted,
                     loop->message.text, title);
    SDL_SetWindowTitle(loop->window, title);
    programState->titleNeedsUpdate = false;
}

// Returns only when handleEvent reports a quit. previousInput is saved before events are polled so
// edges compare with the last pass, and host actions run before the frame so a debugger opened now
// is fed in this same pass.
void runLoop(Loop* loop) {
    ProgramState* programState = loop->programState;
    Input* input = &programState->input;
    GameBoyDebug* debug = loop->debug;
    for (;;) {
        beginTitleMessagePass(&loop->message);
        input->previousInput = input->currentInput;

        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (!handleEvent(loop, &event)) return;
        }
        handleHostActions(loop);

        i64 now = nowInMicroseconds();
        // Recording instructions is slow: a pass that fell behind does not
        // make the next one run longer still.
        i64 elapsed = debuggerLimitedElapsed(now - loop->previousPassTime, debug);
        loop->previousPassTime = now;

        // Input goes to the debugger before the frame runs, and its render is signalled only after
        // the frame.
        if (debug->isDebuggerOpen) debuggerFeedInput(loop->debuggerContext, programState, elapsed);
        runFrame(loop->cpu, loop->mmu, debug, programState, elapsed);
        if (debug->isDebuggerOpen) signalRenderDebugger(loop->debuggerContext);

        handOffSound(loop);
        drawScreen(loop);
        i64 passEnd = finishPass(loop);

        // A change of the shown message only flags the title; updateTitle rebuilds it at the end
        // of the pass.
        if (updateTitleMessage(&loop->message, &programState->notifications, passEnd)) {
            programState->titleNeedsUpdate = true;
        }
        if (debug->isDebuggerOpen) {
            // The pass-to-pass time in milliseconds, from microsecond timestamps.
            debug->frameTime = (f64)(passEnd - loop->debuggerFrameMark) / 1000.0;
            loop->debuggerFrameMark = passEnd;
        }
        updateTitle(loop);
    }
}

}  // namespace

bool mainLoop(SDL_Window* window, SDL_Renderer* renderer, PlatformState* platform,
              SDL_AudioDeviceID audioDevice, SDL_GameController** controller, const char* romPath,
              bool startWithDebugger, DebuggerPlatformContext* debuggerContext,
              SDL_Window** debuggerWindow, GameBoyDebug* debug, ProgramState* programState) {
    // The audio device is unpaused up front; CPU and MMU come zeroed from pushMemory, and -d
    // starts the CPU paused with the debugger marked open.
    SDL_PauseAudioDevice(audioDevice, 0);

    CPU* cpu = (CPU*)pushMemory(sizeof(CPU), true);
    MMU* mmu = (MMU*)pushMemory(sizeof(MMU), true);
    cpu->isPaused = startWithDebugger;
    debug->isDebuggerOpen = startWithDebugger;
    programState->titleNeedsUpdate = true;

    // On failure the caller gets false, so nothing below runs.
    if (!loadGame(romPath, mmu, programState)) {
        // Opened by "-d" before the game could be checked.
        if (debuggerContext) closeDebugger(debuggerContext);
        return false;
    }

    SDL_SetWindowTitle(window, programState->romName);

    // Kept off the call stack: it holds a copy of the screen.
    static Loop loop;
    // Being static, one Loop serves every call; the memset clears whatever a previous call left.
    memset(&loop, 0, sizeof(loop));
    loop.window = window;
    loop.renderer = renderer;
    loop.platform = platform;
    loop.audioDevice = audioDevice;
    loop.controller = controller;
    loop.debuggerContext = debuggerContext;
    loop.debuggerWindow = debuggerWindow;
    loop.cpu = cpu;
    loop.mmu = mmu;
    loop.debug = debug;
    loop.programState = programState;
    loop.needsPresent = true;

    // Attaches the first joystick SDL recognises as a game controller, if there is one.
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
        if (!SDL_IsGameController(i)) continue;
        attachController(&loop, i);
        break;
    }

    // Runs only after loadGame succeeded, so the cartridge is already decoded into mmu.
    setUpMachine(cpu, mmu, debug, programState);

    readRefreshPeriod(&loop);
    // All three timestamps start now, so the first pass measures a short elapsed time and starts
    // with no pacing debt.
    loop.previousPassTime = nowInMicroseconds();
    loop.lastPassEnd = loop.previousPassTime;
    loop.debuggerFrameMark = loop.previousPassTime;

    runLoop(&loop);

    // The debugger is closed through loop.debuggerContext, which also holds a debugger opened
    // during the run.
    closeBatteryFile(mmu);
    if (loop.debuggerContext) closeDebugger(loop.debuggerContext);
    return true;
}
