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

// Between two events of the stages after the processor (a sound frame push,
// a frame-sequencer period, an LCD mode change, a timer overflow), a step's
// sound, LCD, divider and timer stages only add its cycles to counters and
// channel timers, and those additions give the same result in one sum as
// step by step. So such steps hold their cycles back (pendingStageCycles),
// and the step that reaches the next event first adds them, then runs its
// own stages in full. Whatever would see the held-back state first brings
// the stages up to date with flushStages: writes to the registers that
// change the stages' counters, reads of DIV and TIMA, and the end of every
// frame. Nothing is held back while an OAM DMA runs or the debugger window
// is open.
void flushStages(MMU* mmu);
