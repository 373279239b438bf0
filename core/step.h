#pragma once
// One processor instruction plus the hardware it drives.
#include "core/machine.h"

struct GameBoyDebug;

void step(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume);
