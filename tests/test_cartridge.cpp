/*
 * Tests the cartridge side of the bus for MBC0, MBC1, MBC3 and MBC5. It covers the RAM enable, the
 * ROM and RAM bank registers, the MBC3 clock select and latch, images shorter than the window, and
 * writes through to the battery image. Cart loads a patterned ROM with insertTestROM, then sets
 * the RAM, battery and clock fields on the MMU by hand. windowShows compares the whole 4000-7FFF
 * window with the image to tell which bank is mapped, wrapping past the image's end.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "core/bus.h"
#include "core/cartridge.h"
#include "tests/support.h"

namespace {

// A cartridge on the bus. The ROM, the RAM buffer and the battery image are
// vectors of their exact sizes, so any access past them shows under the
// address sanitizer.
struct Cart {
    std::unique_ptr<MMU> mmu = std::make_unique<MMU>();
    std::vector<u8> rom;
    std::vector<u8> ram;
    std::vector<u8> battery;

    Cart(MBCType type, i64 romSize, i64 ramSize = -1, bool hasBattery = false, bool hasRTC = false)
        : rom((size_t)romSize) {
        // A byte pattern that differs between banks and within them.
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)((u32)(i + 1) * 2654435761u >> 24);
        insertTestROM(mmu.get(), type, rom);
        mmu->hasRTC = hasRTC;
        if (ramSize >= 0) {
            mmu->hasRAM = true;
            mmu->cartRAMSize = ramSize;
            // ramBankMask comes from calculateMaxBank, the rule the mask test below checks.
            mmu->ramBankMask = (u32)calculateMaxBank(ramSize);
            // The buffer is at least 8 KiB, so a whole A000-BFFF window fits even for 2 KiB of
            // RAM, while the battery image keeps the exact size.
            ram.assign((size_t)(ramSize > 8192 ? ramSize : 8192), 0);
            mmu->cartRAM = ram.data();
        }
        if (hasBattery) {
            mmu->hasBattery = true;
            // The battery image holds the RAM bytes, followed by an RTCFileState when there is a
            // clock. rtcFileState points just past the RAM part.
            i64 size = (ramSize > 0 ? ramSize : 0) + (hasRTC ? (i64)sizeof(RTCFileState) : 0);
            battery.assign((size_t)size, 0);
            mmu->batteryRAM = battery.data();
            mmu->batteryRAMSize = (u64)size;
            if (hasRTC) mmu->rtcFileState = (RTCFileState*)(battery.data() + (ramSize > 0 ? ramSize : 0));
        }
    }
    u8 rd(u16 address) { return readByte(address, mmu.get()); }
    void wr(u16 address, u8 value) { writeByte(value, address, mmu.get(), nullptr); }
    // The bank seen at 4000-7FFF, as the index of the image it starts at.
    bool windowShows(i64 start) {
        for (u32 offset = 0; offset < 0x4000; offset++) {
            // The modulo wraps the expected bytes around the image for a bank that runs past its
            // end.
            if (rd((u16)(0x4000 + offset)) != rom[(size_t)((start + offset) % (i64)rom.size())]) {
                return false;
            }
        }
        return true;
    }
};

const i64 KB = 1024;

TEST(Cartridge, BankMasksCountEightKiBUnits) {
    struct Case { i64 size; i32 mask; };
    // The mask is the size in 8 KiB banks minus one: 32 KiB gives 3, 1 MiB gives 127, and 49152,
    // six banks, gives 5. Sizes up to 8 KiB, zero and negative ones give 0.
    const Case cases[] = {{-8192, 0},     {0, 0},         {336, 0},        {2048, 0},
                          {8192, 0},      {16384, 1},     {32768, 3},      {65536, 7},
                          {131072, 15},   {1 << 20, 127}, {8 << 20, 1023}, {49152, 5}};
    for (const Case& c : cases) EXPECT_EQ(calculateMaxBank(c.size), c.mask) << c.size;
}

TEST(Cartridge, OnlyExactly0AOpensTheRAMWindow) {
    struct Case { u8 value; bool open; };
    const Case cases[] = {{0x0A, true}, {0x1A, false}, {0xFA, false}, {0x00, false},
                          {0x0B, false}, {0x8A, false}};
    for (MBCType type : {MBC0, MBC1, MBC3, MBC5}) {
        for (const Case& c : cases) {
            Cart cart(type, 32 * KB, 8 * KB);
            cart.ram[0] = 0x42;
            // 0x0A opens the window first, so the value written at 1FFF either keeps it open or
            // closes it. 0x1A and 0x8A share the low nibble and still close it. A closed window
            // reads 0xFF, and writes to it leave the buffer unchanged.
            cart.wr(0x0000, 0x0A);
            cart.wr(0x1FFF, c.value);
            EXPECT_EQ(cart.mmu->isCartRAMEnabled, c.open) << type << " value " << (int)c.value;
            EXPECT_EQ(cart.rd(0xA000), c.open ? 0x42 : 0xFF);
            cart.wr(0xA001, 0x99);
            EXPECT_EQ(cart.ram[1], c.open ? 0x99 : 0x00);
        }
    }
}

TEST(Cartridge, WithoutRAMTheEnableIsIgnoredAndTheWindowReadsFF) {
    Cart cart(MBC1, 64 * KB);
    cart.wr(0x0000, 0x0A);
    EXPECT_FALSE(cart.mmu->isCartRAMEnabled);
    for (u16 address : {0xA000, 0xB000, 0xBFFF}) EXPECT_EQ(cart.rd(address), 0xFF);
    cart.wr(0xA000, 0x12);  // nothing to write to (cartRAM is null)
}

TEST(Cartridge, MBC0WithRAMIsUnbankedAndClosedUntilEnabled) {
    Cart cart(MBC0, 32 * KB, 8 * KB);
    cart.ram[0x1FFF] = 0x5C;
    EXPECT_EQ(cart.rd(0xBFFF), 0xFF);
    // Neither 4000 nor 2000 switches anything on MBC0, while 1000 lies in the enable range.
    cart.wr(0x4000, 0x03);  // no bank register on MBC0
    cart.wr(0x2000, 0x03);
    cart.wr(0x1000, 0x0A);
    EXPECT_EQ(cart.rd(0xBFFF), 0x5C);
    EXPECT_TRUE(cart.windowShows(0x4000));
    EXPECT_EQ(cart.rd(0x0123), cart.rom[0x0123]);
}

TEST(Cartridge, MBC1BankRegisters) {
    Cart cart(MBC1, 1024 * KB, 32 * KB);
    // A written 0 becomes bank 1.
    cart.wr(0x2000, 0x00);
    EXPECT_EQ(cart.mmu->currentROMBank, 1);
    EXPECT_TRUE(cart.windowShows(1 * 0x4000));
    cart.wr(0x2000, 0x1F);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x1F);
    cart.wr(0x2000, 0xE3);  // only the low five bits count
    EXPECT_EQ(cart.mmu->currentROMBank, 0x03);

    // In mode 0 the two bits written at 4000 become bits 5-6 of the ROM bank: 1 << 5 | 1 = 0x21
    // after a 0 at 2000.
    cart.wr(0x4000, 0x01);
    cart.wr(0x2000, 0x00);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x21);
    EXPECT_TRUE(cart.windowShows(0x21 * 0x4000));
    for (u8 upper : {2, 3}) {
        cart.wr(0x4000, upper);
        cart.wr(0x2000, 0x00);
        EXPECT_EQ(cart.mmu->currentROMBank, (u16)(upper << 5 | 1));
    }

    // Mode 1 with RAM: the same write picks a RAM bank and leaves the ROM bank.
    cart.wr(0x6000, 0x01);
    EXPECT_EQ(cart.mmu->bankingMode, 1);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x61) << "switching the mode keeps the banks";
    // In mode 1 with RAM, the 4000 write selects RAM bank 1, which starts at buffer offset 8192.
    cart.wr(0x4000, 0x01);
    EXPECT_EQ(cart.mmu->currentRAMBank, 1);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x61);
    cart.wr(0x0000, 0x0A);
    cart.wr(0xA000, 0x77);
    EXPECT_EQ(cart.ram[8192], 0x77);
    EXPECT_EQ(cart.rd(0x0000), cart.rom[0]) << "0000-3FFF stays the first 16 KiB in mode 1";
    EXPECT_EQ(cart.rd(0x3FFF), cart.rom[0x3FFF]);
    cart.wr(0x6000, 0x00);
    EXPECT_EQ(cart.mmu->currentRAMBank, 1) << "switching back keeps the RAM bank";
}

TEST(Cartridge, MBC1MasksAfterTheZeroRule) {
    Cart cart(MBC1, 64 * KB);  // mask 7
    // The zero rule looks at the written value: 0x08 is not zero, so it stands, and the 64 KiB
    // mask of 7 then turns it into bank 0. 0x0B gives 3.
    cart.wr(0x2000, 0x08);
    EXPECT_EQ(cart.mmu->currentROMBank, 0);
    EXPECT_TRUE(cart.windowShows(0));
    cart.wr(0x2000, 0x0B);
    EXPECT_EQ(cart.mmu->currentROMBank, 3);
}

TEST(Cartridge, MBC1WithoutRAMIgnoresTheModeAndKeepsUpperROMBits) {
    Cart cart(MBC1, 1024 * KB);
    cart.wr(0x6000, 0x01);
    // Without RAM the mode write is ignored, so 4000 still feeds the upper ROM bits: 2 << 5 | 1 =
    // 0x41.
    EXPECT_EQ(cart.mmu->bankingMode, 0);
    cart.wr(0x4000, 0x02);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x41);
    EXPECT_EQ(cart.mmu->currentRAMBank, 0);
}

TEST(Cartridge, MBC3BankAndClockSelect) {
    Cart cart(MBC3, 2048 * KB, 32 * KB, true, true);
    // 0x80 keeps its low seven bits, 0, which becomes 1. 0xFF gives 0x7F.
    cart.wr(0x2000, 0x80);
    EXPECT_EQ(cart.mmu->currentROMBank, 1);
    cart.wr(0x2000, 0x00);
    EXPECT_EQ(cart.mmu->currentROMBank, 1);
    cart.wr(0x2000, 0xFF);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x7F);
    EXPECT_TRUE(cart.windowShows(0x7F * 0x4000));

    cart.wr(0x0000, 0x0A);
    cart.mmu->rtc.latchedSeconds = 0x2A;
    cart.mmu->rtc.latchedMisc = 0xC1;
    // Select 8 shows the latched seconds across the whole window, and 0x0C shows the latchedMisc
    // byte.
    cart.wr(0x4000, 0x08);
    EXPECT_EQ(cart.rd(0xA000), 0x2A);
    EXPECT_EQ(cart.rd(0xBFFF), 0x2A);
    cart.wr(0x4000, 0x0C);
    EXPECT_EQ(cart.rd(0xA000), 0xC1);

    Cart plain(MBC3, 64 * KB, 32 * KB);
    plain.wr(0x0000, 0x0A);
    plain.ram[0] = 0x31;
    plain.wr(0x4000, 0x08);
    // Without a clock, 8 is taken as a RAM bank number and masked to bank 0.
    EXPECT_EQ(plain.mmu->currentRAMBank, 0) << "without a clock 8 is RAM bank 0";
    EXPECT_EQ(plain.rd(0xA000), 0x31);
}

TEST(Cartridge, MBC5BankRegisters) {
    Cart cart(MBC5, 8192 * KB);
    // MBC5 takes 0 as bank 0. 3000-3FFF sets bit 8 from bit 0 of the value: 0x100 | 0x05 = 0x105.
    cart.wr(0x2000, 0x00);
    EXPECT_EQ(cart.mmu->currentROMBank, 0);
    EXPECT_TRUE(cart.windowShows(0));
    cart.wr(0x3000, 0x01);
    cart.wr(0x2000, 0x05);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x105);
    EXPECT_TRUE(cart.windowShows(0x105 * 0x4000));
    cart.wr(0x2FFF, 0xFF);
    EXPECT_EQ(cart.mmu->currentROMBank, 0x1FF);
    cart.wr(0x3FFF, 0xFE);  // bit 0 only
    EXPECT_EQ(cart.mmu->currentROMBank, 0x0FF);
}

// Header type 0x0F: the clock is reached through the RAM window although
// there is no RAM behind it.
TEST(Cartridge, ClockWithoutRAMIsReachedThroughTheWindow) {
    Cart cart(MBC3, 64 * KB, -1, true, true);
    cart.wr(0x0000, 0x0A);
    EXPECT_TRUE(cart.mmu->isCartRAMEnabled);
    cart.wr(0x4000, 0x08);
    // The write sets the counting seconds and the battery file's copy. Reads show the latched
    // copy, which stays 0 until a 0-then-1 write to 6000 latches it.
    cart.wr(0xA000, 0x05);
    EXPECT_EQ(cart.mmu->rtc.seconds, 5);
    EXPECT_EQ(cart.mmu->rtcFileState->seconds, 5u);
    EXPECT_EQ(cart.rd(0xA000), 0x00) << "reads show the latched copy";
    cart.wr(0x6000, 0x00);
    cart.wr(0x6000, 0x01);
    EXPECT_EQ(cart.rd(0xA000), 0x05);
    EXPECT_EQ(cart.mmu->rtcFileState->latchedSeconds, 5u);

    // A RAM bank select finds no RAM: reads 0xFF, writes go nowhere.
    cart.wr(0x4000, 0x00);
    EXPECT_EQ(cart.rd(0xA000), 0xFF);
    cart.wr(0xA000, 0x12);
    // Writing 0 to 0000 closes the enable.
    cart.wr(0x0000, 0x00);
    cart.wr(0x4000, 0x08);
    EXPECT_EQ(cart.rd(0xA000), 0xFF) << "the enable closes the clock as well";
}

// Every value written to 4000-5FFF: from 8 on a clock register on a cartridge
// with a clock, every other value a RAM bank within what the MBC can select
// (four banks, all of them on MBC5), and no access through A000-BFFF leaves
// the RAM buffer.
TEST(Cartridge, RAMBankSelectStaysInsideTheBuffer) {
    struct Config { MBCType type; i64 ramSize; bool hasRTC; };
    const Config configs[] = {
        {MBC1, 0, false},       {MBC1, 2 * KB, false},    {MBC1, 8 * KB, false},
        {MBC1, 32 * KB, false}, {MBC3, 0, true},          {MBC3, 2 * KB, true},
        {MBC3, 8 * KB, true},   {MBC3, 32 * KB, true},    {MBC3, 32 * KB, false},
        {MBC5, 8 * KB, false},  {MBC5, 32 * KB, false},   {MBC5, 64 * KB, false},
        {MBC5, 128 * KB, false},
    };
    for (const Config& config : configs) {
        Cart cart(config.type, 64 * KB, config.ramSize, true, config.hasRTC);
        cart.wr(0x6000, 0x01);  // MBC1: RAM banking mode; MBC3: latch
        cart.wr(0x0000, 0x0A);
        // banks is the mask a select can reach: the RAM mask, cut to two bits except on MBC5. For
        // example, MBC1 with 32 KiB gives 3, so value 6 selects bank 2, while 2 KiB and 0 give 0.
        // With a clock, values from 8 on are checked only for leaving the RAM untouched.
        u32 banks = (u32)calculateMaxBank(config.ramSize);
        if (config.type != MBC5) banks &= 3;
        for (int value = 0; value < 256; value++) {
            cart.wr(0x4000, (u8)value);
            u8 bank = cart.mmu->currentRAMBank;
            if (config.hasRTC && value >= 8) {
                // A clock register or nothing: no RAM byte changes (the
                // bytes differ from those the RAM banks were given).
                std::vector<u8> before = cart.ram;
                cart.wr(0xA000, 0x3C);
                cart.wr(0xBFFF, 0xC3);
                EXPECT_TRUE(cart.ram == before) << config.ramSize << " value " << value;
                continue;
            }
            ASSERT_EQ(bank, (u8)(value & banks)) << config.type << " " << config.ramSize << " value " << value;
            cart.wr(0xA000, 0xA5);
            cart.wr(0xBFFF, 0x5A);
            // Both ends of the selected 8 KiB bank get their bytes, so each access lands inside
            // the buffer.
            EXPECT_EQ(cart.ram[(size_t)bank * 8192], 0xA5);
            EXPECT_EQ(cart.ram[(size_t)bank * 8192 + 0x1FFF], 0x5A);
            EXPECT_EQ(cart.rd(0xBFFF), 0x5A);
        }
    }
}

// 13-15 select nothing readable, nor do 0x14 or 0x27, whose low bits would
// name a RAM bank; 0x18 is 8 again. None of them reaches RAM.
TEST(Cartridge, ClockSelectsFromEightOnNeverReachRAM) {
    Cart cart(MBC3, 64 * KB, 32 * KB, true, true);
    cart.wr(0x0000, 0x0A);
    cart.ram[0] = 0x2C;
    cart.ram[3 * 8192] = 0x3D;
    cart.battery[0] = 0x2C;
    cart.mmu->rtc.latchedSeconds = 0x21;
    for (u8 select : {0x0D, 0x14, 0x27}) {
        SCOPED_TRACE((int)select);
        cart.wr(0x4000, select);
        EXPECT_EQ(cart.rd(0xA000), 0xFF);
        cart.wr(0xA000, 0x77);
        EXPECT_EQ(cart.ram[0], 0x2C);
        EXPECT_EQ(cart.ram[3 * 8192], 0x3D);
        EXPECT_EQ(cart.battery[0], 0x2C) << "the battery file is untouched";
        EXPECT_EQ(cart.battery[3 * 8192], 0x00);
    }
    cart.wr(0x4000, 0x18);
    // 0x18 is stored as 8, so the read gives latchedSeconds; selecting 0x03 afterwards shows bank
    // 3's byte again.
    EXPECT_EQ(cart.mmu->currentRAMBank, 8);
    EXPECT_EQ(cart.rd(0xA000), 0x21) << "the seconds register";
    cart.wr(0x4000, 0x03);
    EXPECT_EQ(cart.rd(0xA000), 0x3D);
}

// MBC5 with 128 KiB: every one of the 16 banks keeps its own bytes.
TEST(Cartridge, MBC5ReachesAllSixteenRAMBanks) {
    Cart cart(MBC5, 64 * KB, 128 * KB, true);
    cart.wr(0x0000, 0x0A);
    // Each bank gets its own byte at A010, and the write reaches the battery image at bank * 8192
    // + 0x10.
    for (u8 bank = 0; bank < 16; bank++) {
        cart.wr(0x4000, bank);
        cart.wr(0xA010, (u8)(0x40 + bank));
    }
    for (u8 bank = 0; bank < 16; bank++) {
        cart.wr(0x4000, bank);
        EXPECT_EQ(cart.rd(0xA010), 0x40 + bank) << (int)bank;
        EXPECT_EQ(cart.battery[(size_t)bank * 8192 + 0x10], 0x40 + bank) << (int)bank;
    }
    cart.wr(0x4000, 0x14);  // beyond 16 banks: masked
    EXPECT_EQ(cart.rd(0xA010), 0x44);
}

TEST(Cartridge, AStoredRAMBankOutsideTheMaskStaysInsideTheBuffer) {
    // A bank number that no register write can produce (a damaged state).
    Cart cart(MBC5, 64 * KB, 8 * KB);
    cart.wr(0x0000, 0x0A);
    // With an 8 KiB buffer, bank 7 would start past its end, yet the write at BFFF lands in the
    // buffer's last byte.
    cart.mmu->currentRAMBank = 7;
    cart.wr(0xBFFF, 0x66);
    EXPECT_EQ(cart.ram[0x1FFF], 0x66);
    EXPECT_EQ(cart.rd(0xBFFF), 0x66);
}

// Bank numbers that pass the mask but lie past the image's end wrap within it.
TEST(Cartridge, ROMBanksPastTheEndWrap) {
    struct Case { MBCType type; i64 size; u8 bank; };
    // For example, bank 3 of a 48 KiB image would start at 49152, which wraps to offset 0. The
    // test takes the bank the register actually stored and checks the window at that start.
    const Case cases[] = {
        {MBC1, 48 * KB, 5},  {MBC1, 48 * KB, 3},  {MBC3, 48 * KB, 7},  {MBC5, 40 * KB, 4},
        {MBC5, 24 * KB, 2},  {MBC1, 20 * KB, 1},  {MBC1, 1 * KB, 1},   {MBC5, 336, 0},
        {MBC3, 100 * KB, 6},
    };
    for (const Case& c : cases) {
        Cart cart(c.type, c.size);
        cart.wr(0x2000, c.bank);
        i64 bank = cart.mmu->currentROMBank;
        EXPECT_TRUE(cart.windowShows((bank * 0x4000) % c.size))
            << c.type << " size " << c.size << " bank " << bank;
    }
}

TEST(Cartridge, ShortImagesReadFFPastTheirEnd) {
    Cart cart(MBC0, 20 * KB);
    // A 20 KiB image reads its own bytes up to 4FFF and 0xFF from 5000 on. The 336-byte image
    // stops after 014F.
    EXPECT_EQ(cart.rd(0x0000), cart.rom[0]);
    EXPECT_EQ(cart.rd(0x4FFF), cart.rom[0x4FFF]);
    EXPECT_EQ(cart.rd(0x5000), 0xFF);
    EXPECT_EQ(cart.rd(0x7FFF), 0xFF);

    Cart tiny(MBC0, 336);
    EXPECT_EQ(tiny.rd(0x014F), tiny.rom[0x14F]);
    for (u16 address : {0x0150, 0x3FFF, 0x4000, 0x7FFF}) EXPECT_EQ(tiny.rd(address), 0xFF);

    Cart small(MBC1, 1 * KB);  // the fixed bank too stops at the end
    EXPECT_EQ(small.rd(0x03FF), small.rom[0x3FF]);
    EXPECT_EQ(small.rd(0x0400), 0xFF);
}

TEST(CartridgeBattery, WritesReachTheFileAtTheSameIndex) {
    struct Case { MBCType type; u16 address; u8 bank; size_t index; };
    // The file index is bank * 8192 plus the offset into A000-BFFF. The 6000 write puts MBC1 in
    // RAM banking mode, so its bank 3 reaches RAM.
    const Case cases[] = {
        {MBC0, 0xA123, 0, 0x123},          {MBC1, 0xA000, 3, 3 * 8192},
        {MBC3, 0xBFFF, 2, 2 * 8192 + 0x1FFF}, {MBC5, 0xA010, 1, 8192 + 0x10},
    };
    for (const Case& c : cases) {
        Cart cart(c.type, 64 * KB, 32 * KB, true);
        cart.wr(0x6000, 0x01);
        cart.wr(0x0000, 0x0A);
        cart.wr(0x4000, c.bank);
        cart.wr(c.address, 0xC3);
        EXPECT_EQ(cart.ram[c.index], 0xC3) << c.type;
        EXPECT_EQ(cart.battery[c.index], 0xC3) << c.type;
    }

    // Without a battery, the write reaches the buffer alone.
    Cart noBattery(MBC1, 64 * KB, 8 * KB);
    noBattery.wr(0x0000, 0x0A);
    noBattery.wr(0xA000, 0x11);
    EXPECT_EQ(noBattery.ram[0], 0x11);
}

TEST(CartridgeBattery, TwoKiBCartridgeWritesThroughOnlyItsImage) {
    for (bool hasRTC : {false, true}) {
        Cart cart(hasRTC ? MBC3 : MBC1, 64 * KB, 2 * KB, true, hasRTC);
        if (hasRTC) {
            // The clock block after the 2 KiB image is filled with 0xEE, so any stray write into
            // it shows up as a change.
            memset(cart.battery.data() + 2048, 0xEE, sizeof(RTCFileState));
        }
        std::vector<u8> before = cart.battery;
        cart.wr(0x0000, 0x0A);
        cart.wr(0xA7FF, 0x12);
        EXPECT_EQ(cart.battery[0x7FF], 0x12);
        // Writes past the first 2 KiB reach the 8 KiB buffer but not the battery image.
        for (u32 address = 0xA800; address <= 0xBFFF; address++) cart.wr((u16)address, 0x34);
        EXPECT_EQ(cart.ram[0x800], 0x34) << "the 8 KiB buffer keeps the byte";
        EXPECT_EQ(cart.rd(0xBFFF), 0x34);
        before[0x7FF] = 0x12;
        EXPECT_EQ(cart.battery, before) << "nothing past the 2 KiB image, clock block untouched";
    }
}

TEST(CartridgeBattery, RAMSizeZeroWritesOnlyTheBuffer) {
    Cart cart(MBC1, 64 * KB, 0, true);
    EXPECT_TRUE(cart.battery.empty());
    // With the battery pointer null, the write to A000 tests only the buffer path.
    cart.mmu->batteryRAM = nullptr;
    cart.wr(0x0000, 0x0A);
    cart.wr(0xA000, 0x21);
    EXPECT_EQ(cart.ram[0], 0x21);
}

}  // namespace
