#pragma once
// The single road between the processor, the DMA, the debugger and memory.
#include "core/machine.h"

struct GameBoyDebug;

u8 readByte(u16 address, MMU* mmu);
void writeByte(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug);
// High byte (address + 1) first, then the low byte.
u16 readWord(u16 address, MMU* mmu);
// Low byte first, then the high byte at address + 1.
void writeWord(u16 value, u16 address, MMU* mmu, GameBoyDebug* debug);
