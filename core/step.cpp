#include "core/step.h"
#include "core/cpu_execute.h"
#include "core/dma.h"
#include "core/lcd.h"
#include "core/rewind.h"
#include "core/sound.h"
#include "core/timer.h"
#include "debugger/breakpoints.h"
#include "debugger/debug_state.h"

// The step, inline in the two callers below: the interpreter runs in the
// step loop itself, not through a call per instruction.
static inline __attribute__((always_inline)) void stepInline(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume) {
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
    stepSound(mmu, debug, cycles, volume);
    u8 lcdInterrupts = mmu->lcd.isEnabled ? stepLCD(&mmu->lcd, cycles) : 0;
    if (mmu->isDMAOccurring) stepDMA(mmu, debug, cycles);
    stepTimer(mmu, cycles);
    mmu->requestedInterrupts |= lcdInterrupts;

    if (checks && !cpu->didHitIllegalOpcode && !debug->hitBreakpoint) {
        checkPCBreakpoints(cpu, debug);
    }
}

void step(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume) {
    stepInline(cpu, mmu, debug, volume);
}

static i32 runHaltedStepsInline(CPU* cpu, MMU* mmu, GameBoyDebug* debug, i32 budget);

i32 runSteps(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume, i32 budget, bool* stopped) {
    *stopped = false;
    while (budget > 0) {
        if (cpu->isHalted) {
            if (i32 halted = runHaltedStepsInline(cpu, mmu, debug, budget)) {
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


// Cycles that can still be added to a counter without reaching limit.
static inline u32 cyclesBefore(u32 limit, u32 counter) {
    return counter < limit ? limit - 1 - counter : 0;
}

static inline i32 runHaltedStepsInline(CPU* cpu, MMU* mmu, GameBoyDebug* debug, i32 budget) {
    if (!cpu->isHalted || (mmu->requestedInterrupts & mmu->enabledInterrupts) ||
        mmu->isDMAOccurring || cpu->didHitIllegalOpcode || budget < 8) {
        return 0;
    }
    if (debug && (debug->isDebuggerOpen || debug->hitBreakpoint)) return 0;

    u32 room = (u32)budget;
    LCD* lcd = &mmu->lcd;
    if (lcd->isEnabled) {
        u32 length = (u32)LCD_MODE_LENGTH[(u32)lcd->mode & 3];
        u32 left = cyclesBefore(length, (u32)lcd->modeClock);
        if (left < room) room = left;
    }
    u32 pending = (u32)mmu->pendingSoundCycles;
    u32 sequencer = cyclesBefore(FRAME_SEQUENCER_PERIOD, (u32)mmu->cyclesSinceLastFrameSequencer + pending);
    u32 sample = cyclesBefore(CYCLES_PER_SOUND_FRAME, (u32)mmu->cyclesSinceLastSoundSample + pending);
    if (sequencer < room) room = sequencer;
    if (sample < room) room = sample;
    if (mmu->isTimerEnabled) {
        u32 rate = (u32)mmu->timerIncrementRate;
        if (rate == 0 || rate > 1024 || (u32)mmu->cyclesSinceTimerIncrement >= rate) return 0;
        u32 untilOverflow = (0xFFu - mmu->timer) * rate + (rate - (u32)mmu->cyclesSinceTimerIncrement);
        u32 left = untilOverflow - 1;
        if (left < room) room = left;
    }
    u32 cycles = room & ~3u;
    if (cycles == 0) return 0;

    cpu->instructionCycles = 4;
    cpu->F &= 0xF0;
    cpu->totalCycles += cycles;
    mmu->pendingSoundCycles = (i32)(pending + cycles);
    if (lcd->isEnabled) lcd->modeClock = (i32)((u32)lcd->modeClock + cycles);
    u32 divider = (u32)mmu->cyclesSinceDividerIncrement + cycles;
    mmu->divider = (u8)(mmu->divider + divider / 256);
    mmu->cyclesSinceDividerIncrement = (i32)(divider % 256);
    if (mmu->isTimerEnabled) {
        u32 rate = (u32)mmu->timerIncrementRate;
        u32 counter = (u32)mmu->cyclesSinceTimerIncrement + cycles;
        mmu->timer = (u8)(mmu->timer + counter / rate);
        mmu->cyclesSinceTimerIncrement = (i32)(counter % rate);
    }
    return (i32)cycles;
}

i32 runHaltedSteps(CPU* cpu, MMU* mmu, GameBoyDebug* debug, i32 budget) {
    return runHaltedStepsInline(cpu, mmu, debug, budget);
}
