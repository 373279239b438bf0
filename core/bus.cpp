/*
 * Full address decoder behind the inline fast paths of readByte and writeByte. It splits the
 * 16-bit space by its top nibble into ROM, video RAM, cartridge RAM, work RAM and its echo, and
 * the 0xF page with object memory, I/O registers, high RAM and the interrupt-enable byte. I/O is
 * dispatched on the low byte to the joypad, timer, LCD, DMA and sound handlers. Memory-write
 * breakpoints are checked before any write lands.
 */
#include "core/bus.h"
#include "core/cartridge.h"
#include "core/dma.h"
#include "core/lcd.h"
#include "core/sound.h"
#include "core/step.h"
#include "core/timer.h"
#include "debugger/breakpoints.h"

static u8 readJoyPad(const JoyPad* pad) {
    // Only one group's four bits appear, in the low nibble, over fixed high bits. Example: group 0
    // with a = 1 and the rest 0 reads 0xD1.
    switch (pad->selectedButtonGroup) {
        case 0:
            return (u8)(0xD0 | pad->start << 3 | pad->select << 2 | pad->b << 1 | pad->a);
        case 1:
            return (u8)(0xE0 | pad->down << 3 | pad->up << 2 | pad->left << 1 | pad->right);
        default:
            return 0xCF;
    }
}

static void writeJoyPad(u8 value, JoyPad* pad) {
    // Only bits 4 and 5 count: 0x20 picks group 1, 0x10 picks group 0, and both set or both clear
    // pick group 2, which reads 0xCF.
    switch (value & 0x30) {
        case 0x20: pad->selectedButtonGroup = 1; break;
        case 0x10: pad->selectedButtonGroup = 0; break;
        default: pad->selectedButtonGroup = 2; break;
    }
}

static u8 readIO(u16 address, MMU* mmu) {
    u8 low = address & 0xFF;
    switch (low) {
        case 0x00: return readJoyPad(&mmu->joyPad);
        case 0x04: case 0x05: case 0x06: case 0x07: return readTimerRegister(address, mmu);
        case 0x0F: return mmu->requestedInterrupts;
        // These two addresses lie inside 0x10-0x3F but are caught here first, so they never reach
        // the sound handler.
        case 0x15: case 0x1F: return 0xFF;
        case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45:
        case 0x47: case 0x48: case 0x49: case 0x4A: case 0x4B:
            return readLCDRegister(address, &mmu->lcd);
        case 0x46: return readDMARegister(mmu);
        case 0x50: return 0x01;
        default: break;
    }
    if (low >= 0x10 && low <= 0x3F) {
        // 0x27-0x2F read 0xFF; the rest of 0x10-0x3F goes to the sound handler.
        if (low >= 0x27 && low <= 0x2F) return 0xFF;
        return readSoundRegister(address, mmu);
    }
    // 0xFFFF is handled in readByteSlow before this, so the index stays below 0x7F.
    if (low >= 0x80) return mmu->zeroPageRAM[low - 0x80];
    return 0x00;
}

static void writeIO(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug) {
    u8 low = address & 0xFF;
    switch (low) {
        case 0x00: writeJoyPad(value, &mmu->joyPad); return;
        case 0x04: case 0x05: case 0x06: case 0x07: writeTimerRegister(value, address, mmu); return;
        case 0x0F: mmu->requestedInterrupts = value; return;
        case 0x15: case 0x1F: return;
        case 0x40:
            // Switching the LCD resets its counters: add what steps held back first.
            flushStages(mmu);
            writeLCDRegister(value, address, &mmu->lcd);
            return;
        case 0x41: case 0x42: case 0x43: case 0x44: case 0x45:
        case 0x47: case 0x48: case 0x49: case 0x4A: case 0x4B:
            writeLCDRegister(value, address, &mmu->lcd);
            return;
        case 0x46: writeDMARegister(value, mmu); return;
        default: break;
    }
    if (low >= 0x10 && low <= 0x3F) {
        if (low >= 0x27 && low <= 0x2F) return;
        writeSoundRegister(value, address, mmu, debug);
        return;
    }
    if (low >= 0x80) mmu->zeroPageRAM[low - 0x80] = value;
}

u8 readByteSlow(u16 address, MMU* mmu) {
    switch (address >> 12) {
        case 0x0: case 0x1: case 0x2: case 0x3:
            return address < mmu->romSize ? mmu->romData[address] : 0xFF;
        case 0x4: case 0x5: case 0x6: case 0x7:
            return readBankedROM(address, mmu);
        case 0x8: case 0x9:
            return mmu->lcd.videoRAM[address - 0x8000];
        case 0xA: case 0xB:
            return readCartRAM(address, mmu);
        case 0xC: case 0xD:
            return mmu->workingRAM[address - 0xC000];
        case 0xE:
            // This is an echo of work RAM: 0xE123 reads the same byte as 0xC123.
            return mmu->workingRAM[address - 0xE000];
        default:  // 0xF
            if (address < 0xFE00) return mmu->workingRAM[address - 0xE000];
            if (address < 0xFEA0) return mmu->lcd.oam[address - 0xFE00];
            if (address < 0xFF00) return 0x00;
            if (address == 0xFFFF) return mmu->enabledInterrupts;
            return readIO(address, mmu);
    }
}

void writeByteSlow(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug) {
    // The check runs while memory still holds the old value.
    if (areBreakpointChecksOn(debug)) checkMemoryWriteBreakpoints(value, address, mmu, debug);
    switch (address >> 12) {
        case 0x0: case 0x1: case 0x2: case 0x3:
        case 0x4: case 0x5: case 0x6: case 0x7:
            // Writes to the ROM range never change the image; they set the bank controller's
            // registers.
            writeCartridgeControl(value, address, mmu);
            return;
        case 0x8: case 0x9:
            mmu->lcd.videoRAM[address - 0x8000] = value;
            if (debug && debug->isDebuggerOpen) {
                // Tiles are 16 bytes each, so a write to 0x8010-0x801F marks tile 1.
                debug->tiles[(address - 0x8000) / 16].needsUpdate = true;
            }
            return;
        case 0xA: case 0xB:
            writeCartRAM(value, address, mmu);
            return;
        case 0xC: case 0xD:
            mmu->workingRAM[address - 0xC000] = value;
            return;
        case 0xE:
            mmu->workingRAM[address - 0xE000] = value;
            return;
        default:  // 0xF
            if (address < 0xFE00) {
                mmu->workingRAM[address - 0xE000] = value;
            } else if (address < 0xFEA0) {
                mmu->lcd.oam[address - 0xFE00] = value;
            } else if (address < 0xFF00) {
                // unusable area: ignored
            } else if (address == 0xFFFF) {
                mmu->enabledInterrupts = value;
            } else {
                writeIO(value, address, mmu, debug);
            }
            return;
    }
}
