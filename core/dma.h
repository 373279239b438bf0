#pragma once
// OAM DMA: one byte every 4 cycles through the bus.
#include "core/machine.h"

struct GameBoyDebug;

void stepDMA(MMU* mmu, GameBoyDebug* debug, i32 cycles);
// FF46.
u8 readDMARegister(MMU* mmu);
void writeDMARegister(u8 value, MMU* mmu);
