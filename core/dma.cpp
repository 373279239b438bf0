/*
 * Runs OAM DMA. A register write sets a 256-byte-aligned source and starts the copy. Each stepDMA
 * call then moves one byte per 4 cycles through the bus into 0xFE00 upward, until 160 bytes are
 * done.
 */
#include "core/dma.h"
#include "core/bus.h"
#include "core/step.h"

void stepDMA(MMU* mmu, GameBoyDebug* debug, i32 cycles) {
    mmu->cyclesSinceLastDMACopy += cycles;
    // Unspent cycles stay in the counter for the next call. For example, 10 cycles copy two bytes
    // and keep 2.
    while (mmu->cyclesSinceLastDMACopy >= 4) {
        u8 offset = mmu->currentDMAAddress & 0xFF;
        // The low byte of the address counts the bytes copied. At 160 the copy ends and all DMA
        // state is cleared.
        if (offset >= 160) {
            mmu->isDMAOccurring = false;
            mmu->cyclesSinceLastDMACopy = 0;
            mmu->currentDMAAddress = 0;
            return;
        }
        u8 value = readByte(mmu->currentDMAAddress, mmu);
        writeByte(value, (u16)(0xFE00 + offset), mmu, debug);
        mmu->cyclesSinceLastDMACopy -= 4;
        mmu->currentDMAAddress++;
    }
}

u8 readDMARegister(MMU* mmu) { return (u8)(mmu->currentDMAAddress >> 8); }

void writeDMARegister(u8 value, MMU* mmu) {
    // Sources above 0xF000 are refused, and a copy already running is left as it was.
    if (value > 0xF0) return;
    // A running DMA is stepped every step: nothing may be held back.
    flushStages(mmu);
    mmu->currentDMAAddress = (u16)(value << 8);
    mmu->isDMAOccurring = true;
}
