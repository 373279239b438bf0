#include "core/frame.h"
#include "core/notifications.h"
#include "core/program_state.h"
#include "core/reset.h"
#include "core/rewind.h"
#include "core/rtc.h"
#include "core/save_state.h"
#include "core/sound.h"
#include "core/step.h"
#include "debugger/debug_state.h"
#include "debugger/debugger.h"
#include "foundation/buffer.h"
#include "foundation/strings.h"

#define REWIND_PERIOD_MICROSECONDS 5000000
#define CYCLES_PER_LINE 456
#define LAST_LINE 153

// Cycles left in the current mode, roughly, by LCDMode.
static const i32 MODE_SPAN[4] = {456, 456, 252, 172};

static void notify(const char* text, ProgramState* programState) {
    pushNotification(text, (i32)stringLength(text) + 1, &programState->notifications);
}

static void syncClock(MMU* mmu) {
    if (mmu->hasRTC) syncRTCTime(&mmu->rtc, mmu->rtcFileState);
}

static inline bool wasPressed(const Input* input, Input::Action action) {
    return input->currentInput.actionsDown[action] && !input->previousInput.actionsDown[action];
}

// The time is cut to whole cycles; anything from ~512 seconds up would not fit
// the 32-bit budget, so the budget saturates and the rest of the interval is
// dropped. A negative interval runs nothing.
FrameBudget computeFrameBudget(long long elapsedMicroseconds, i32 carriedCycles) {
    i64 cycles = 0;
    if (elapsedMicroseconds > 0) {
        // Far below the point where the product leaves 64 bits.
        i64 micros = elapsedMicroseconds < MAX_FRAME_MICROSECONDS ? elapsedMicroseconds
                                                                  : MAX_FRAME_MICROSECONDS;
        cycles = micros * CPU_CLOCK_HZ / 1000000;
    }
    cycles += carriedCycles & 3;
    FrameBudget budget;
    budget.carry = (i32)(cycles & 3);
    i64 whole = cycles & ~(i64)3;
    budget.cycles = (i32)(whole < MAX_FRAME_BUDGET ? whole : MAX_FRAME_BUDGET);
    return budget;
}

i32 screensToSkip(i32 budget, const LCD* lcd) {
    i64 leftInScreen = (i64)MODE_SPAN[(u32)lcd->mode & 3] - lcd->modeClock +
                       ((i64)LAST_LINE - lcd->ly) * CYCLES_PER_LINE;
    return (i32)(((i64)budget - leftInScreen) / CYCLES_PER_FRAME);
}

static void handleActions(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState) {
    const Input* input = &programState->input;
    if (wasPressed(input, Input::DebuggerStep) && cpu->isPaused) {
        step(cpu, mmu, debug, programState->volume);
        // No frame runs to bring the held-back stage cycles in.
        flushStages(mmu);
    }
    if (wasPressed(input, Input::Reset)) reset(cpu, mmu, debug, programState);
    if (wasPressed(input, Input::ShowHomePath)) {
        char* text = tempPrintf("Quibo Home Directory: %s", programState->homeDirectory);
        notify(text, programState);
        releaseTempText(text);
    }
    if (wasPressed(input, Input::Mute)) {
        programState->isMuted = !programState->isMuted;
        programState->titleNeedsUpdate = true;
    }
    if (wasPressed(input, Input::Pause)) {
        programState->titleNeedsUpdate = true;
        cpu->isPaused = !cpu->isPaused;
        if (!cpu->isPaused) syncClock(mmu);
    }
    if (wasPressed(input, Input::DebuggerContinue)) {
        continueFromBreakPoint(debug, mmu, cpu, programState);
    }
    if (wasPressed(input, Input::Rewind)) {
        notify(rewindState(cpu, mmu, debug) ? "Rewind" : "Nothing left to rewind!", programState);
    }
    const InputState* now = &input->currentInput;
    const InputState* before = &input->previousInput;
    if (now->saveStateRequested && !before->saveStateRequested) {
        saveStateToSlot(now->stateSlot, cpu, mmu, programState);
    }
    if (now->loadStateRequested && !before->loadStateRequested) {
        loadStateFromSlot(now->stateSlot, cpu, mmu, programState);
    }

    const bool* held = now->actionsDown;
    JoyPad* pad = &mmu->joyPad;
    pad->start = held[Input::Start] ? 0 : 1;
    pad->select = held[Input::Select] ? 0 : 1;
    pad->b = held[Input::B] ? 0 : 1;
    pad->a = held[Input::A] ? 0 : 1;
    pad->down = held[Input::Down] ? 0 : 1;
    pad->up = held[Input::Up] ? 0 : 1;
    pad->left = held[Input::Left] ? 0 : 1;
    pad->right = held[Input::Right] ? 0 : 1;
}

static void runMachine(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState,
                       i64 elapsed) {
    FrameBudget budget = computeFrameBudget(elapsed, cpu->leftOverCyclesFromPreviousFrame);
    cpu->leftOverCyclesFromPreviousFrame = budget.carry;
    mmu->lcd.numScreensToSkip = screensToSkip(budget.cycles, &mmu->lcd);

    const int volume = programState->volume;
    bool stopped = false;
    i32 remaining = runSteps(cpu, mmu, debug, volume, budget.cycles, &stopped);
    cpu->cyclesThisFrame = budget.cycles - remaining;
    // Steps may hold stage cycles back between events; none are left
    // over at the end of a frame, so views and snapshots see the whole state.
    flushStages(mmu);

    if (stopped) {
        if (debug->hitBreakpoint) saveRewindState(cpu, mmu, debug);
        programState->titleNeedsUpdate = true;
        cpu->isPaused = true;
        if (cpu->didHitIllegalOpcode) notify("Illegal opcode hit. Emulation paused.", programState);
    }

    syncClock(mmu);

    if (!cpu->isPaused) {
        debug->timeSinceLastRewindSave += elapsed;
        if (debug->timeSinceLastRewindSave >= REWIND_PERIOD_MICROSECONDS) {
            saveRewindState(cpu, mmu, debug);
            debug->timeSinceLastRewindSave = 0;
        }
    }
}

void runFrame(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState,
              long long elapsedMicroseconds) {
    // The debugger's interface holds the keyboard only while its window is open.
    if (!(debug->isDebuggerOpen && debug->wantsKeyboard)) {
        handleActions(cpu, mmu, debug, programState);
    }

    cpu->cyclesThisFrame = 0;
    if (!cpu->isPaused) {
        runMachine(cpu, mmu, debug, programState, elapsedMicroseconds > 0 ? elapsedMicroseconds : 0);
    }

    if (debug->isDebuggerOpen) drawDebugger(debug, mmu, cpu, programState, elapsedMicroseconds);
}

// The key and the debugger's button alike. Only a fired breakpoint left a
// snapshot of its stop to go back to; after any other pause the newest
// snapshot lies up to 5 seconds back, and restoring it would throw away the
// play since.
void continueFromBreakPoint(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState) {
    if (debug->hitBreakpoint) {
        debug->hitBreakpoint = nullptr;
        rewindState(cpu, mmu, debug);
    }
    programState->titleNeedsUpdate = true;
    cpu->isPaused = false;
    syncClock(mmu);
}
