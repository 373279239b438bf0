#include "core/step.h"
#include "core/cpu_execute.h"
#include "core/dma.h"
#include "core/lcd.h"
#include "core/rewind.h"
#include "core/sound.h"
#include "core/timer.h"
#include "debugger/breakpoints.h"
#include "debugger/debug_state.h"

// The largest number of cycles held back at once; far below any overflow.
#define MAX_HELD_BACK_CYCLES (1 << 20)

// Cycles that may be held back before a stage reaches its next event.
static i32 cyclesBeforeNextEvent(const MMU* mmu, const GameBoyDebug* debug) {
    if (mmu->isDMAOccurring || (debug && debug->isDebuggerOpen)) return 0;
    u32 room = MAX_HELD_BACK_CYCLES;
    const LCD* lcd = &mmu->lcd;
    if (lcd->isEnabled) {
        u32 length = (u32)LCD_MODE_LENGTH[(u32)lcd->mode & 3];
        u32 clock = (u32)lcd->modeClock;
        if (clock >= length) return 0;
        if (length - clock < room) room = length - clock;
    }
    u32 sequencer = (u32)mmu->cyclesSinceLastFrameSequencer;
    u32 sample = (u32)mmu->cyclesSinceLastSoundSample;
    if (sequencer >= FRAME_SEQUENCER_PERIOD || sample >= CYCLES_PER_SOUND_FRAME) return 0;
    if (FRAME_SEQUENCER_PERIOD - sequencer < room) room = FRAME_SEQUENCER_PERIOD - sequencer;
    if (CYCLES_PER_SOUND_FRAME - sample < room) room = CYCLES_PER_SOUND_FRAME - sample;
    if (mmu->isTimerEnabled) {
        u32 rate = (u32)mmu->timerIncrementRate;
        u32 counter = (u32)mmu->cyclesSinceTimerIncrement;
        if (rate == 0 || rate > 1024 || counter >= rate) return 0;
        u32 untilOverflow = (rate - counter) + (0xFFu - mmu->timer) * rate;
        if (untilOverflow < room) room = untilOverflow;
    }
    return (i32)room;
}

void flushStages(MMU* mmu) {
    i32 pending = mmu->pendingStageCycles;
    mmu->stageCyclesBeforeEvent = 0;
    if (pending == 0) return;
    mmu->pendingStageCycles = 0;
    // No stage reaches an event here: only counters and timers move.
    stepSound(mmu, nullptr, pending, 0);
    if (mmu->lcd.isEnabled) mmu->lcd.modeClock += pending;
    stepTimer(mmu, pending);
}

// The stages of a step that reaches an event (or may not hold back).
// The held-back cycles go first, in the same calls: the LCD, the divider and
// the timer only count them, and the sound stage takes them before its own.
static __attribute__((noinline)) void runStagesAtEvent(MMU* mmu, GameBoyDebug* debug,
                                                       i32 cycles, int volume) {
    i32 held = mmu->pendingStageCycles;
    mmu->pendingStageCycles = 0;
    stepSoundAfterHeldBack(mmu, debug, held, cycles, volume);
    u8 lcdInterrupts = mmu->lcd.isEnabled ? stepLCD(&mmu->lcd, held + cycles) : 0;
    // A DMA never runs with cycles held back: starting one flushes them.
    if (mmu->isDMAOccurring) stepDMA(mmu, debug, cycles);
    stepTimer(mmu, held + cycles);
    mmu->requestedInterrupts |= lcdInterrupts;
    mmu->stageCyclesBeforeEvent = cyclesBeforeNextEvent(mmu, debug);
}

// The step, inline in the two callers below: the interpreter runs in the
// step loop itself, not through a call per instruction.
static inline __attribute__((always_inline)) void stepInline(CPU* cpu, MMU* mmu,
                                                             GameBoyDebug* debug, int volume) {
    bool checks = areBreakpointChecksOn(debug);
    if (checks) {
        if (debug->isDebugRecordingEnabled) recordState(cpu, mmu, debug);
        RegisterSnapshot before = {cpu->PC, cpu->SP, cpu->A, cpu->B, cpu->C,
                                   cpu->D,  cpu->E,  cpu->F, cpu->H, cpu->L};
        stepCPUInline(cpu, mmu, debug);
        checkRegisterBreakpoints(&before, cpu, debug);
    } else {
        stepCPUInline(cpu, mmu, debug);
    }

    i32 cycles = cpu->instructionCycles;
    i32 pending = mmu->pendingStageCycles + cycles;
    if (pending < mmu->stageCyclesBeforeEvent) {
        mmu->pendingStageCycles = pending;
    } else {
        runStagesAtEvent(mmu, debug, cycles, volume);
    }

    if (checks && !cpu->didHitIllegalOpcode && !debug->hitBreakpoint) {
        checkPCBreakpoints(cpu, debug);
    }
}

void step(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume) {
    stepInline(cpu, mmu, debug, volume);
}

// As many of the steps that follow as are halted steps that only count
// (the processor waits on HALT with no interrupt pending and nothing stops
// the loop), run at once by holding their cycles back. Returns the cycles
// run (a multiple of 4, at most budget); 0 when the next step must be run
// by step().
static inline i32 runHaltedSteps(CPU* cpu, MMU* mmu, GameBoyDebug* debug, i32 budget) {
    if (!cpu->isHalted || (mmu->requestedInterrupts & mmu->enabledInterrupts) ||
        cpu->didHitIllegalOpcode || (debug && (debug->isDebuggerOpen || debug->hitBreakpoint))) {
        return 0;
    }
    // Each skipped step holds back 4 more cycles, as step() would.
    i32 room = mmu->stageCyclesBeforeEvent - 1 - mmu->pendingStageCycles;
    if (room > budget) room = budget;
    i32 cycles = room & ~3;
    if (cycles < 4) return 0;
    cpu->instructionCycles = 4;
    cpu->F &= 0xF0;
    cpu->totalCycles += cycles;
    mmu->pendingStageCycles += cycles;
    return cycles;
}

i32 runSteps(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume, i32 budget, bool* stopped) {
    *stopped = false;
    while (budget > 0) {
        if (cpu->isHalted) {
            if (i32 halted = runHaltedSteps(cpu, mmu, debug, budget)) {
                budget -= halted;
                continue;
            }
        }
        stepInline(cpu, mmu, debug, volume);
        budget -= cpu->instructionCycles;
        if (cpu->didHitIllegalOpcode || debug->hitBreakpoint) {
            *stopped = true;
            break;
        }
    }
    return budget;
}
