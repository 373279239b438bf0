#pragma once
// Divider (DIV) and programmable timer (TIMA, TMA, TAC).
#include "core/machine.h"

void stepTimerSlow(MMU* mmu, i32 cycles);

// Divider, then the timer while it is on. Runs after every instruction: with
// nothing due it stays inline.
inline void stepTimer(MMU* mmu, i32 cycles) {
    i32 divider = mmu->cyclesSinceDividerIncrement + cycles;
    if (divider < 256) {
        if (!mmu->isTimerEnabled) {
            mmu->cyclesSinceDividerIncrement = divider;
            return;
        }
        i32 timer = mmu->cyclesSinceTimerIncrement + cycles;
        if (timer < mmu->timerIncrementRate) {
            mmu->cyclesSinceDividerIncrement = divider;
            mmu->cyclesSinceTimerIncrement = timer;
            return;
        }
    }
    stepTimerSlow(mmu, cycles);
}

// FF04-FF07.
u8 readTimerRegister(u16 address, MMU* mmu);
void writeTimerRegister(u8 value, u16 address, MMU* mmu);
