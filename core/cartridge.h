#pragma once
// Memory bank controllers (MBC0, MBC1, MBC3, MBC5), cartridge RAM and the
// battery write-through.
#include "core/machine.h"

i32 calculateMaxBank(i64 size);
// The RAM-bank mask of the MBC: MBC5 reaches all of its up to 16 banks, the
// others four.
u32 selectableRAMBanks(const MMU* mmu);
u8 readBankedROM(u16 address, MMU* mmu);
void writeCartridgeControl(u8 value, u16 address, MMU* mmu);
u8 readCartRAM(u16 address, MMU* mmu);
void writeCartRAM(u8 value, u16 address, MMU* mmu);
