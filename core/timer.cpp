/*
 * Advances the divider and the programmable timer by cycle counts, and serves reads and writes of
 * FF04-FF07. stepTimerSlow does the full counting whenever the inline stepTimer in the header
 * finds an increment due. Reads of DIV or TIMA call flushStages before reading, and writes to
 * anything but TMA call it before writing, so cycles that steps held back are counted first.
 */
#include "core/timer.h"
#include "core/step.h"

void stepTimerSlow(MMU* mmu, i32 cycles) {
    mmu->cyclesSinceDividerIncrement += cycles;
    // DIV ticks once per 256 cycles; a count of 600 gives two ticks and leaves 88 toward the next.
    while (mmu->cyclesSinceDividerIncrement >= 256) {
        mmu->cyclesSinceDividerIncrement -= 256;
        mmu->divider++;
    }
    if (!mmu->isTimerEnabled) return;
    i32 rate = mmu->timerIncrementRate;
    // TAC only gives 16 to 1024; a rate from a damaged state must not spin.
    if (__builtin_expect(rate <= 0, 0)) return;
    mmu->cyclesSinceTimerIncrement += cycles;
    while (mmu->cyclesSinceTimerIncrement >= rate) {
        mmu->cyclesSinceTimerIncrement -= rate;
        // An overflow of TIMA reloads it from TMA and requests the timer interrupt instead of
        // wrapping to 0.
        if (mmu->timer == 0xFF) {
            mmu->timer = mmu->timerModulo;
            mmu->requestedInterrupts |= INTERRUPT_TIMER;
        } else {
            mmu->timer++;
        }
    }
}

// Indexed by the low two bits of TAC, so code 0 is the slowest rate.
static const i32 timerRates[4] = {1024, 16, 64, 256};

u8 readTimerRegister(u16 address, MMU* mmu) {
    // DIV and TIMA must show the cycles that steps held back.
    if (address == 0xFF04 || address == 0xFF05) flushStages(mmu);
    switch (address) {
        case 0xFF04: return mmu->divider;
        case 0xFF05: return mmu->timer;
        case 0xFF06: return mmu->timerModulo;
        default: {
            // TAC is rebuilt from the stored rate: 1024 maps back to code 0, and a rate of 64 with
            // the timer on reads as 0x06.
            u8 code = 0;
            if (mmu->timerIncrementRate == 256) code = 3;
            else if (mmu->timerIncrementRate == 64) code = 2;
            else if (mmu->timerIncrementRate == 16) code = 1;
            return (u8)((mmu->isTimerEnabled ? 0x04 : 0) | code);
        }
    }
}

void writeTimerRegister(u8 value, u16 address, MMU* mmu) {
    // The counters change: first add the cycles that steps held back.
    if (address != 0xFF06) flushStages(mmu);
    switch (address) {
        case 0xFF04:
            mmu->divider = 0;
            mmu->cyclesSinceDividerIncrement = 0;
            break;
        case 0xFF05: mmu->timer = value; break;
        case 0xFF06: mmu->timerModulo = value; break;
        default: {
            bool enable = (value & 0x04) != 0;
            // Only turning the timer on reloads TIMA and restarts its sub-count; a TAC write while
            // already on keeps both.
            if (enable && !mmu->isTimerEnabled) {
                mmu->timer = mmu->timerModulo;
                mmu->cyclesSinceTimerIncrement = 0;
            }
            mmu->isTimerEnabled = enable;
            mmu->timerIncrementRate = timerRates[value & 3];
            break;
        }
    }
}
