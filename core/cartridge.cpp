#include "core/cartridge.h"
#include "core/rtc.h"

i32 calculateMaxBank(i64 size) {
    i64 bank = size / 8192 - 1;
    return bank < 0 ? 0 : (i32)bank;
}

// Indexes past the image's end wrap within it, so a bank number that the
// mask lets through never reads outside the ROM.
u8 readBankedROM(u16 address, MMU* mmu) {
    if (mmu->mbcType == MBC0) {
        return address < mmu->romSize ? mmu->romData[address] : 0xFF;
    }
    i64 index = (i64)mmu->currentROMBank * 0x4000 + (address - 0x4000);
    if (index >= mmu->romSize) index %= mmu->romSize;
    return mmu->romData[index];
}

u32 selectableRAMBanks(const MMU* mmu) {
    return mmu->mbcType == MBC5 ? mmu->ramBankMask : (mmu->ramBankMask & 3);
}

// Bank times 8 KiB plus the offset, with the bank masked again so that no
// register value (a damaged saved state included) reaches past the buffer.
static inline i64 cartRAMIndex(u16 address, MMU* mmu) {
    if (mmu->mbcType == MBC0) return address - 0xA000;
    return (i64)(mmu->currentRAMBank & selectableRAMBanks(mmu)) * 8192 + (address - 0xA000);
}

// An MBC3 with a clock maps its registers over the RAM window for selects
// from 8 on, with or without RAM.
static inline bool isClockSelected(const MMU* mmu) {
    return mmu->mbcType == MBC3 && mmu->hasRTC && mmu->currentRAMBank >= 8;
}

u8 readCartRAM(u16 address, MMU* mmu) {
    if (!mmu->isCartRAMEnabled) return 0xFF;
    if (isClockSelected(mmu)) return readRTCRegister(mmu->currentRAMBank, mmu);
    if (!mmu->hasRAM) return 0xFF;
    return mmu->cartRAM[cartRAMIndex(address, mmu)];
}

void writeCartRAM(u8 value, u16 address, MMU* mmu) {
    if (!mmu->isCartRAMEnabled) return;
    if (isClockSelected(mmu)) {
        writeRTCRegister(value, mmu->currentRAMBank, mmu);
        return;
    }
    if (!mmu->hasRAM) return;
    i64 index = cartRAMIndex(address, mmu);
    mmu->cartRAM[index] = value;
    // The battery file holds only cartRAMSize bytes of RAM; with 2 KiB of RAM
    // the rest of the 8 KiB buffer is not written through, and the clock
    // block behind the RAM image is never touched from here.
    if (mmu->hasBattery && mmu->batteryRAM && index < mmu->cartRAMSize) {
        mmu->batteryRAM[index] = value;
    }
}

// Stored for a clock select that names no register: like 13 and 14 it
// reads 0xFF and takes no writes.
#define NO_CLOCK_REGISTER 0x0F

// MBC3 and MBC5: from 8 on a value selects a clock register on a cartridge
// with a clock, as its low four bits: 8-12 are the registers, 13-15 reach
// nothing. A value from 0x10 up whose low bits are below 8 would name a RAM
// bank that way, and RAM written through a clock select would corrupt the
// game's save, so it reaches nothing too. Every other value is a RAM bank.
static void selectRAMBankOrClock(u8 value, MMU* mmu) {
    if (mmu->hasRTC && value >= 8) {
        u8 select = value & 0x0F;
        mmu->currentRAMBank = select >= 8 ? select : NO_CLOCK_REGISTER;
    } else {
        mmu->currentRAMBank = (u8)(value & selectableRAMBanks(mmu));
    }
}

void writeCartridgeControl(u8 value, u16 address, MMU* mmu) {
    u16 romMask = (u16)mmu->romBankMask;
    switch (address >> 13) {
        case 0:  // 0000-1FFF: RAM enable, also for a clock without RAM
            if (mmu->hasRAM || mmu->hasRTC) mmu->isCartRAMEnabled = value == 0x0A;
            break;
        case 1:  // 2000-3FFF: ROM bank
            switch (mmu->mbcType) {
                case MBC1: {
                    u16 low = value & 0x1F;
                    if (low == 0) low = 1;
                    mmu->currentROMBank = (u16)(((mmu->currentROMBank & 0x60) | low) & romMask);
                    break;
                }
                case MBC3: {
                    u16 bank = value & 0x7F;
                    if (bank == 0) bank = 1;
                    mmu->currentROMBank = (u16)(bank & romMask);
                    break;
                }
                case MBC5:
                    if (address < 0x3000) {
                        mmu->currentROMBank = (u16)(((mmu->currentROMBank & 0x100) | value) & romMask);
                    } else {
                        mmu->currentROMBank =
                            (u16)(((mmu->currentROMBank & 0xFF) | ((value & 1) << 8)) & romMask);
                    }
                    break;
                default:
                    break;
            }
            break;
        case 2:  // 4000-5FFF: RAM bank, upper ROM bits or clock register
            switch (mmu->mbcType) {
                case MBC1:
                    if (mmu->hasRAM && mmu->bankingMode == 1) {
                        mmu->currentRAMBank = (u8)(value & mmu->ramBankMask & 3);
                    } else {
                        mmu->currentROMBank =
                            (u16)((((value & 3) << 5) | (mmu->currentROMBank & 0x1F)) & romMask);
                    }
                    break;
                case MBC3:
                case MBC5:
                    selectRAMBankOrClock(value, mmu);
                    break;
                default:
                    break;
            }
            break;
        case 3:  // 6000-7FFF: banking mode or clock latch
            if (mmu->mbcType == MBC1 && mmu->hasRAM) {
                mmu->bankingMode = value & 1;
            } else if (mmu->mbcType == MBC3 && mmu->hasRTC) {
                writeRTCLatch(value, mmu);
            }
            break;
    }
}
