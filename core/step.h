#pragma once
// One processor instruction plus the hardware it drives, in the fixed order
// sound, LCD, OAM DMA, divider and timer.
#include "core/machine.h"

struct GameBoyDebug;

void step(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume);

// The frame driver's step loop: steps until the budget is spent, or until a
// step hits an illegal opcode or fires a breakpoint (then *stopped is set and
// the rest of the budget is dropped). Returns the budget left, 0 or below
// once spent (the last instruction may run past it).
i32 runSteps(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume, i32 budget, bool* stopped);

// Runs, in one go, as many of the steps that follow as are halted steps in
// which nothing happens but counting: the processor waits on HALT with no
// interrupt pending, no OAM DMA runs, the debugger checks are off, and no
// step in the run reaches an LCD mode change, a timer overflow or a sound
// event. Those steps' results are sums, so the machine ends exactly as after
// running them one by one. Returns the cycles run (a multiple of 4, at most
// budget); 0 when the next step must be run by step().
i32 runHaltedSteps(CPU* cpu, MMU* mmu, GameBoyDebug* debug, i32 budget);
