#pragma once
// Memory bank controllers (MBC0, MBC1, MBC3, MBC5), cartridge RAM and the
// battery write-through.
#include "core/machine.h"

i32 calculateMaxBank(i64 size);
u8 readBankedROM(u16 address, MMU* mmu);
void writeCartridgeControl(u8 value, u16 address, MMU* mmu);
u8 readCartRAM(u16 address, MMU* mmu);
void writeCartRAM(u8 value, u16 address, MMU* mmu);
