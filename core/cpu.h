#pragma once
// The SM83 processor: interrupts, then one whole instruction per call.
#include "core/machine.h"

struct GameBoyDebug;

extern const u16 interruptRoutineAddresses[5];

void stepCPU(CPU* cpu, MMU* mmu, GameBoyDebug* debug);
