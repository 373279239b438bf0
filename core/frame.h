#pragma once
// The core's entry point for the host: one call per main-loop pass.
#include "core/machine.h"

struct GameBoyDebug;
struct ProgramState;

void runFrame(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState,
              long long elapsedMicroseconds);
void continueFromBreakPoint(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState);

// One call's cycle budget: a multiple of 4, and the 0 to 3 cycles carried to
// the next call.
struct FrameBudget {
    i32 cycles;
    i32 carry;
};

// Longer intervals count as this long (the budget is full long before).
#define MAX_FRAME_MICROSECONDS 1000000000LL
// The largest budget, with room left below 2^31 for the last instruction's
// overshoot.
#define MAX_FRAME_BUDGET 0x7FFFFF00

FrameBudget computeFrameBudget(long long elapsedMicroseconds, i32 carriedCycles);
// Whole screens the budget completes after the current one: the LCD shows
// none of them.
i32 screensToSkip(i32 budget, const LCD* lcd);
