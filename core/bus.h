#pragma once
// The single road between the processor, the DMA, the debugger and memory.
#include "core/machine.h"
#include "debugger/breakpoints.h"

u8 readByteSlow(u16 address, MMU* mmu);

// Every fetch goes through here: ROM, work RAM and high RAM are read inline,
// everything else (and every read past the image's end) by the full decoder.
inline u8 readByte(u16 address, MMU* mmu) {
    if (address < 0x8000) {
        if (address < 0x4000) {
            if (address < mmu->romSize) return mmu->romData[address];
        } else if (mmu->mbcType != MBC0) {
            i64 index = (i64)mmu->currentROMBank * 0x4000 + (address - 0x4000);
            if (index < mmu->romSize) return mmu->romData[index];
        }
        return readByteSlow(address, mmu);
    }
    if ((u16)(address - 0xC000) < 0x2000) return mmu->workingRAM[address - 0xC000];
    if ((u16)(address - 0xFF80) < 0x7F) return mmu->zeroPageRAM[address - 0xFF80];
    return readByteSlow(address, mmu);
}

void writeByteSlow(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug);

// Writes to work RAM and high RAM stay inline while no breakpoint check runs.
inline void writeByte(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug) {
    if (!areBreakpointChecksOn(debug)) {
        if ((u16)(address - 0xC000) < 0x2000) {
            mmu->workingRAM[address - 0xC000] = value;
            return;
        }
        if ((u16)(address - 0xFF80) < 0x7F) {
            mmu->zeroPageRAM[address - 0xFF80] = value;
            return;
        }
    }
    writeByteSlow(value, address, mmu, debug);
}
// High byte (address + 1) first, then the low byte.
inline u16 readWord(u16 address, MMU* mmu) {
    u8 high = readByte((u16)(address + 1), mmu);
    u8 low = readByte(address, mmu);
    return (u16)(high << 8 | low);
}

// Low byte first, then the high byte at address + 1.
inline void writeWord(u16 value, u16 address, MMU* mmu, GameBoyDebug* debug) {
    writeByte((u8)(value & 0xFF), address, mmu, debug);
    writeByte((u8)(value >> 8), (u16)(address + 1), mmu, debug);
}
