/*
 * Tests the memory bus through readByte, writeByte, readWord and writeWord on a ROM-only MMU. It
 * covers joypad reads, echo RAM and the inline memories, fixed values at unmapped I/O addresses,
 * the interrupt registers, word access wrapping at FFFF, and the debugger hooks on writes. Each
 * case builds a fresh Bus, so no register state carries over between cases. Debugger tests pass a
 * GameBoyDebug zeroed by makeDebug, whose window stays closed until a test sets isDebuggerOpen.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include <vector>
#include "core/bus.h"
#include "debugger/breakpoints.h"
#include "tests/support.h"

namespace {

// A ROM-only machine with every button released and no button group chosen.
struct Bus {
    std::unique_ptr<MMU> mmu = std::make_unique<MMU>();
    std::vector<u8> rom = std::vector<u8>(0x8000);

    Bus() {
        // Neighbouring bytes get different values, so a read from the wrong offset shows.
        for (size_t i = 0; i < rom.size(); i++) rom[i] = (u8)(i * 7 + (i >> 8));
        insertTestROM(mmu.get(), MBC0, rom);
        JoyPad* pad = &mmu->joyPad;
        // Joypad fields hold 1 for released and 0 for held; hold() clears them.
        pad->start = pad->select = pad->b = pad->a = 1;
        pad->down = pad->up = pad->left = pad->right = 1;
        pad->selectedButtonGroup = 2;
    }
    u8 rd(u16 address) { return readByte(address, mmu.get()); }
    void wr(u16 address, u8 value, GameBoyDebug* debug = nullptr) {
        writeByte(value, address, mmu.get(), debug);
    }
};

struct DebugDeleter {
    // The struct comes from calloc, so free releases it.
    void operator()(GameBoyDebug* debug) const { free(debug); }
};
std::unique_ptr<GameBoyDebug, DebugDeleter> makeDebug() {
    return std::unique_ptr<GameBoyDebug, DebugDeleter>(
        (GameBoyDebug*)calloc(1, sizeof(GameBoyDebug)));
}

enum Button { None, Start, Select, B, A, Down, Up, Left, Right, All };

void hold(JoyPad* pad, Button button) {
    // fields is indexed by Button. None has no field, and All clears entries 1 to 8.
    i32* fields[] = {nullptr,    &pad->start, &pad->select, &pad->b,    &pad->a,
                     &pad->down, &pad->up,    &pad->left,   &pad->right};
    if (button == All) {
        for (int i = 1; i <= 8; i++) *fields[i] = 0;
    } else if (button != None) {
        *fields[button] = 0;
    }
}

TEST(BusJoyPad, ReadsTheSelectedGroup) {
    struct Case { u8 select; Button held; u8 expected; };
    // Bits 0-3 read 0 for a held button in the chosen group. With 0x20, Right clears bit 0 (0xEF
    // to 0xEE); with 0x10, Start clears bit 3 (0xDF to 0xD7). A belongs to the 0x10 group, so it
    // changes nothing under 0x20. Selecting both groups or neither reads 0xCF in these cases.
    const Case cases[] = {
        {0x20, Right, 0xEE}, {0x20, Left, 0xED}, {0x20, Up, 0xEB}, {0x20, Down, 0xE7},
        {0x20, None, 0xEF},  {0x20, A, 0xEF},    {0x10, Start, 0xD7}, {0x10, Select, 0xDB},
        {0x10, B, 0xDD},     {0x10, A, 0xDE},    {0x10, Right, 0xDF}, {0x30, All, 0xCF},
        {0x00, All, 0xCF},   {0x00, None, 0xCF},
        // Only bits 4-5 choose the group.
        {0xEF, Right, 0xEE}, {0xDF, A, 0xDE},
    };
    for (const Case& c : cases) {
        Bus bus;
        hold(&bus.mmu->joyPad, c.held);
        bus.wr(0xFF00, c.select);
        EXPECT_EQ(bus.rd(0xFF00), c.expected) << "select " << std::hex << (int)c.select
                                              << " button " << c.held;
        EXPECT_EQ(bus.mmu->requestedInterrupts, 0) << "a button raises no interrupt";
    }
}

TEST(BusMap, EchoRAMAndTheInlineMemoriesShareTheirBytes) {
    struct Case { u16 write, read; };
    // The first six pairs check that E000-FDFF and C000-DDFF read each other's writes. The rest
    // write and read back one address each in video RAM, OAM, zero-page RAM and the enable
    // register.
    const Case cases[] = {
        {0xE123, 0xC123}, {0xC123, 0xE123}, {0xFDFF, 0xDDFF}, {0xDDFF, 0xFDFF},
        {0xE000, 0xC000}, {0xF000, 0xD000},
        {0x8000, 0x8000}, {0x9FFF, 0x9FFF}, {0xFE00, 0xFE00}, {0xFE9F, 0xFE9F},
        {0xFF80, 0xFF80}, {0xFFFE, 0xFFFE}, {0xFFFF, 0xFFFF},
    };
    u8 value = 0x10;
    for (const Case& c : cases) {
        Bus bus;
        value += 0x11;
        bus.wr(c.write, value);
        EXPECT_EQ(bus.rd(c.read), value) << std::hex << c.write << " -> " << c.read;
    }
    Bus bus;
    // Each byte is found at its offset in its array: E123 at workingRAM 0x123, 8010 at videoRAM
    // 0x10, FE9F at oam 0x9F, and FFFE at zeroPageRAM 126 (0xFFFE - 0xFF80).
    bus.wr(0xE123, 0x5A);
    EXPECT_EQ(bus.mmu->workingRAM[0x123], 0x5A);
    bus.wr(0x8010, 0x3C);
    EXPECT_EQ(bus.mmu->lcd.videoRAM[0x10], 0x3C);
    bus.wr(0xFE9F, 0x77);
    EXPECT_EQ(bus.mmu->lcd.oam[0x9F], 0x77);
    bus.wr(0xFFFE, 0x99);
    EXPECT_EQ(bus.mmu->zeroPageRAM[126], 0x99);
    bus.wr(0xFFFF, 0xE5);
    EXPECT_EQ(bus.mmu->enabledInterrupts, 0xE5);
}

TEST(BusMap, ROMReadsTheImageAndIgnoresWrites) {
    Bus bus;
    for (u16 address : {0x0000, 0x0100, 0x3FFF, 0x4000, 0x7FFF}) {
        EXPECT_EQ(bus.rd(address), bus.rom[address]);
        u8 before = bus.rom[address];
        // Writing the inverted byte shows that a ROM write leaves the image unchanged.
        bus.wr(address, (u8)~before);
        EXPECT_EQ(bus.rom[address], before) << "the bus never writes the image";
    }
}

TEST(BusMap, UnmappedAddressesReadFixedValuesAndIgnoreWrites) {
    struct Range { u16 first, last; u8 value; };
    // Each address gets a fresh Bus and must read its fixed value both before and after a write of
    // 0x5A.
    const Range ranges[] = {
        {0xFEA0, 0xFEFF, 0x00}, {0xFF01, 0xFF03, 0x00}, {0xFF08, 0xFF0E, 0x00},
        {0xFF15, 0xFF15, 0xFF}, {0xFF1F, 0xFF1F, 0xFF}, {0xFF27, 0xFF2F, 0xFF},
        {0xFF4C, 0xFF4F, 0x00}, {0xFF50, 0xFF50, 0x01}, {0xFF51, 0xFF7F, 0x00},
    };
    for (const Range& r : ranges) {
        for (u32 address = r.first; address <= r.last; address++) {
            Bus bus;
            EXPECT_EQ(bus.rd((u16)address), r.value) << std::hex << address;
            bus.wr((u16)address, 0x5A);
            EXPECT_EQ(bus.rd((u16)address), r.value) << std::hex << address << " after a write";
        }
    }
}

TEST(BusInterrupts, FlagAndEnableKeepAllEightBits) {
    Bus bus;
    // All eight bits of both registers read back as written, the upper three included.
    bus.wr(0xFF0F, 0xE1);
    EXPECT_EQ(bus.rd(0xFF0F), 0xE1);
    EXPECT_EQ(bus.mmu->requestedInterrupts, 0xE1);
    bus.wr(0xFF0F, 0x00);
    EXPECT_EQ(bus.rd(0xFF0F), 0x00);
    bus.wr(0xFFFF, 0xFF);
    EXPECT_EQ(bus.rd(0xFFFF), 0xFF);
    bus.wr(0xFFFF, 0xA0);
    EXPECT_EQ(bus.rd(0xFFFF), 0xA0);
}

TEST(BusWords, WrapFromFFFFToZero) {
    Bus bus;
    bus.wr(0xFFFF, 0x42);
    // Words are little-endian. The high byte of a word at FFFF comes from 0000, here the ROM's
    // first byte.
    EXPECT_EQ(readWord(0xFFFF, bus.mmu.get()), (u16)(bus.rom[0] << 8 | 0x42));
    bus.wr(0xC000, 0x34);
    bus.wr(0xC001, 0x12);
    EXPECT_EQ(readWord(0xC000, bus.mmu.get()), 0x1234);

    writeWord(0xBEEF, 0xD000, bus.mmu.get(), nullptr);
    EXPECT_EQ(bus.rd(0xD000), 0xEF);
    EXPECT_EQ(bus.rd(0xD001), 0xBE);

    // The high byte of a word written at FFFF reaches 0000, the RAM enable.
    bus.mmu->hasRAM = true;
    // As the cartridge tests show, an enable without RAM is ignored, so RAM and a buffer are
    // attached first. The low byte 0x55 goes to the enable register, and the high byte 0x0A opens
    // the RAM window.
    std::vector<u8> ram(8192);
    bus.mmu->cartRAM = ram.data();
    writeWord(0x0A55, 0xFFFF, bus.mmu.get(), nullptr);
    EXPECT_EQ(bus.mmu->enabledInterrupts, 0x55);
    EXPECT_TRUE(bus.mmu->isCartRAMEnabled);
}

TEST(BusDebugger, VideoRAMWritesMarkTheirTileOnlyWhileTheWindowIsOpen) {
    auto debug = makeDebug();
    Bus bus;
    // With the window closed, no tile is marked.
    bus.wr(0x8000, 1, debug.get());
    bus.wr(0x9FFF, 1, debug.get());
    EXPECT_FALSE(debug->tiles[0].needsUpdate);
    EXPECT_FALSE(debug->tiles[511].needsUpdate);

    debug->isDebuggerOpen = true;
    // Tiles are 16 bytes: 800F and 8010 mark tiles 0 and 1, and 9FFF marks the last one, 511.
    bus.wr(0x800F, 1, debug.get());
    bus.wr(0x8010, 1, debug.get());
    bus.wr(0x9FFF, 1, debug.get());
    EXPECT_TRUE(debug->tiles[0].needsUpdate);
    EXPECT_TRUE(debug->tiles[1].needsUpdate);
    EXPECT_FALSE(debug->tiles[2].needsUpdate);
    EXPECT_TRUE(debug->tiles[511].needsUpdate);
}

TEST(BusDebugger, MemoryWriteBreakpointSeesTheOldValueAndTheWriteStillHappens) {
    auto debug = makeDebug();
    addBreakpoint(debug.get(), 0xC010, nullptr, Hardware, BreakpointExpectedValueType::AnyValue,
                  Equal, 0);
    Bus bus;
    // This write happens with the window closed, so it stores 0x11 unchecked, and that becomes the
    // old value seen at the hit.
    bus.wr(0xC010, 0x11, debug.get());
    EXPECT_EQ(debug->hitBreakpoint, nullptr) << "no check while the window is closed";

    debug->isDebuggerOpen = true;
    bus.wr(0xC011, 0x22, debug.get());
    EXPECT_EQ(debug->hitBreakpoint, nullptr);
    bus.wr(0xC010, 0x33, debug.get());
    ASSERT_NE(debug->hitBreakpoint, nullptr);
    EXPECT_EQ(debug->hitBreakpoint->oldValue, 0x11);
    EXPECT_EQ(debug->hitBreakpoint->newValue, 0x33);
    EXPECT_EQ(bus.rd(0xC010), 0x33);
}

}  // namespace
