/*
 * Tests the ROM-image checks, the header decoding and the machine set-up against images built in
 * memory. makeROM produces a header-valid image of any size, and the tests flip single bytes to
 * show which rule catches each fault and in what order: size first, then header checksum, then
 * global checksum, with unsupported cartridge types refused as well. The set-up tests measure how
 * many bytes setUpCartridge and setUpMachine take from generalMemory. They also check what those
 * calls leave in the MMU, the program state and the rewind slots.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "core/program_state.h"
#include "debugger/debug_state.h"
#include "foundation/memory.h"
#include "host/rom_loading.h"
#include "tests/support.h"

namespace {

// Images too short for a checksum hold only the header bytes they reach.
std::vector<u8> makeROM(size_t size, u8 type = 0x00, u8 ramSize = 0) {
    std::vector<u8> rom(size > 0x150 ? size : 0x150, 0);
    // The i*13 pattern makes the global checksum depend on every byte past the header, so flipping
    // even the last byte at 0x7FFF changes it.
    for (size_t i = 0x150; i < size; i++) rom[i] = (u8)(i * 13);
    memcpy(&rom[0x134], "GAME", 4);
    rom[0x147] = type;
    rom[0x149] = ramSize;
    fixChecksums(rom);
    rom.resize(size);
    return rom;
}

ROMCheckResult check(const std::vector<u8>& rom) { return checkROMImage(rom.data(), (i64)rom.size()); }

TEST(ROMChecks, SizeComesFirst) {
    // 335 is 0x14F, one byte short of the 0x150-byte header area, and 336 is the smallest size
    // accepted.
    EXPECT_EQ(check(makeROM(335)), ROMCheckResult::TooSmall);
    EXPECT_EQ(check(makeROM(336)), ROMCheckResult::Valid);
    EXPECT_EQ(checkROMImage(nullptr, 0), ROMCheckResult::TooSmall);
    // Type 0xFF is unsupported and the header checksum is broken too, yet TooSmall is still
    // reported, so size is checked before anything else.
    std::vector<u8> bad = makeROM(335, 0xFF);
    bad[0x14D] ^= 1;
    EXPECT_EQ(check(bad), ROMCheckResult::TooSmall);
}

TEST(ROMChecks, HeaderChecksumCoversTitleToVersion) {
    std::vector<u8> rom = makeROM(0x8000);
    u8 x = 0;
    // Recomputes the header checksum independently: starting from 0, each byte from 0x134 through
    // 0x14C is subtracted along with 1, wrapping in u8.
    for (int i = 0x134; i <= 0x14C; i++) x = (u8)(x - rom[i] - 1);
    EXPECT_EQ(headerChecksum(rom.data()), x);
    // The offsets cover the first title byte, 0x143, the type byte and the last covered byte
    // 0x14C.
    for (int offset : {0x134, 0x143, 0x147, 0x14C}) {
        std::vector<u8> bad = rom;
        bad[offset] ^= 0x01;
        EXPECT_EQ(check(bad), ROMCheckResult::HeaderChecksumMismatch) << std::hex << offset;
    }
    // Bytes outside 0x134-0x14C only matter to the global checksum.
    for (int offset : {0x100, 0x133, 0x150, 0x7FFF}) {
        std::vector<u8> other = rom;
        other[offset] ^= 0x01;
        EXPECT_EQ(check(other), ROMCheckResult::GlobalChecksumMismatch) << std::hex << offset;
    }
}

TEST(ROMChecks, GlobalChecksumIsABigEndianSumWithoutItsOwnBytes) {
    std::vector<u8> rom = makeROM(0x8000);
    u32 sum = 0;
    for (size_t i = 0; i < rom.size(); i++) {
        // Every byte except the two that hold the checksum is summed, so storing the checksum
        // cannot change it. The u32 total is cut to its low 16 bits.
        if (i != 0x14E && i != 0x14F) sum += rom[i];
    }
    EXPECT_EQ(globalChecksum(rom.data(), (i64)rom.size()), (u16)sum);
    // The high byte sits at 0x14E and the low byte at 0x14F.
    EXPECT_EQ(rom[0x14E], (u8)(sum >> 8));
    EXPECT_EQ(rom[0x14F], (u8)sum);

    std::swap(rom[0x14E], rom[0x14F]);  // little-endian is wrong
    // If both bytes are equal the swap changes nothing, so the mismatch is only expected when they
    // differ.
    if (rom[0x14E] != rom[0x14F]) {
        EXPECT_EQ(check(rom), ROMCheckResult::GlobalChecksumMismatch);
    }
    std::vector<u8> both = makeROM(0x8000);
    // Both checksums are broken at once, and the header mismatch is the one reported, so the
    // header check runs before the global one.
    both[0x14D] ^= 0xFF;
    both[0x14E] ^= 0xFF;
    EXPECT_EQ(check(both), ROMCheckResult::HeaderChecksumMismatch) << "header first";
}

TEST(ROMChecks, CartridgeTypes) {
    // Each row maps a header type byte to its expected MBC and to whether it has RAM, a battery
    // and a clock.
    struct Row { u8 type; MBCType mbc; bool ram, battery, clock; };
    const Row rows[] = {
        {0x00, MBC0, 0, 0, 0}, {0x01, MBC1, 0, 0, 0}, {0x02, MBC1, 1, 0, 0},
        {0x03, MBC1, 1, 1, 0}, {0x08, MBC0, 1, 0, 0}, {0x09, MBC0, 1, 1, 0},
        {0x0F, MBC3, 0, 1, 1}, {0x10, MBC3, 1, 1, 1}, {0x11, MBC3, 0, 0, 0},
        {0x12, MBC3, 1, 0, 0}, {0x13, MBC3, 1, 1, 0}, {0x19, MBC5, 0, 0, 0},
        {0x1A, MBC5, 1, 0, 0}, {0x1B, MBC5, 1, 1, 0}, {0x1C, MBC5, 0, 0, 0},
        {0x1D, MBC5, 1, 0, 0}, {0x1E, MBC5, 1, 1, 0},
    };
    // listed records every type in the table, so the second loop can require that all other byte
    // values 0 to 255 are refused both by decodeCartridgeType and by checkROMImage.
    std::set<int> listed;
    for (const Row& row : rows) {
        listed.insert(row.type);
        CartridgeType type = {};
        ASSERT_TRUE(decodeCartridgeType(row.type, &type)) << std::hex << (int)row.type;
        EXPECT_EQ(type.mbcType, row.mbc) << std::hex << (int)row.type;
        EXPECT_EQ(type.hasRAM, row.ram) << std::hex << (int)row.type;
        EXPECT_EQ(type.hasBattery, row.battery) << std::hex << (int)row.type;
        EXPECT_EQ(type.hasRTC, row.clock) << std::hex << (int)row.type;
        EXPECT_EQ(check(makeROM(0x8000, row.type)), ROMCheckResult::Valid);
    }
    for (int type = 0; type < 256; type++) {
        if (listed.count(type)) continue;
        CartridgeType out = {};
        EXPECT_FALSE(decodeCartridgeType((u8)type, &out)) << type;
        EXPECT_EQ(check(makeROM(0x8000, (u8)type)), ROMCheckResult::UnsupportedType) << type;
    }
}

TEST(ROMChecks, RAMSizes) {
    // RAM-size codes 0 to 5 index this table, where code 4 is 131072 and code 5 is 65536. Every
    // code from 6 up decodes to 0.
    const i64 sizes[] = {0, 2048, 8192, 32768, 131072, 65536};
    for (int value = 0; value < 256; value++) {
        EXPECT_EQ(decodeCartRAMSize((u8)value), value < 6 ? sizes[value] : 0) << value;
    }
}

TEST(ROMChecks, Messages) {
    EXPECT_STREQ(romCheckMessage(ROMCheckResult::TooSmall),
                 "This file is not a valid Game Boy ROM file. File is too small.");
    EXPECT_STREQ(romCheckMessage(ROMCheckResult::HeaderChecksumMismatch),
                 "This file is not a valid Game Boy ROM file. Checksum does not match.");
    EXPECT_STREQ(romCheckMessage(ROMCheckResult::GlobalChecksumMismatch),
                 "This file is not a valid Game Boy ROM file. Global checksum does not match.");
    EXPECT_STREQ(romCheckMessage(ROMCheckResult::UnsupportedType),
                 "This game is not yet supported.");
}

TEST(Title, Rules) {
    struct Case { std::string header; u8 colourFlag; const char* title; i64 length; };
    const Case cases[] = {
        {"TETRIS", 0x00, "TETRIS", 16},
        {"ABCDEFGHIJKLMNOP", 0x00, "ABCDEFGHIJKLMNOP", 16},
        {"ABCDEFGHIJKLMNO", 0x40, "ABCDEFGHIJKLMNO@", 16},
        {"ABCDEFGHIJKLMNO", 0x80, "ABCDEFGHIJKLMNO", 15},
        {"ABCDEFGHIJKLMNO", 0xC0, "ABCDEFGHIJKLMNO", 15},
        {"ABCDE\xFFGH", 0x00, "ABCDE", 16},
        {"ABC\x7F" "DEF", 0x00, "ABC", 16},
        {"ZELDA\x80", 0x00, "ZELDA", 16},
        {"A/B", 0x00, "A_B", 16},
        {"/", 0x00, "_", 16},
        {"../ETC", 0x00, ".._ETC", 16},
        {".", 0x00, "_", 16},
        {"..", 0x00, "__", 16},
        {"...", 0x00, "...", 16},
        {".A", 0x00, ".A", 16},
        {"", 0x00, "_", 16},
        {"\x80XYZ", 0x00, "_", 16},
        {"\xFF", 0x80, "_", 15},
        {"A\x01" "B\tC\x1F", 0x00, "A_B_C_", 16},
        {"\n", 0x00, "_", 16},
        {"MY GAME", 0x00, "MY GAME", 16},
    };
    for (const Case& c : cases) {
        // The image is 0x150 zero bytes with no checksums, because takeTitle reads the raw header
        // bytes without checking them.
        std::vector<u8> rom(0x150, 0);
        memcpy(&rom[0x134], c.header.data(), c.header.size());
        // A zero flag leaves 0x143 as the header string wrote it, so the 16-character title keeps
        // its 'P' there.
        rom[0x143] = c.colourFlag ? c.colourFlag : rom[0x143];
        char title[17];
        // The '#' fill shows that takeTitle writes its own terminator.
        memset(title, '#', sizeof(title));
        // The returned length is the title field width: 15 when 0x143 holds 0x80 or 0xC0, else 16.
        // The title stops at the first byte of 0x7F or above. Control bytes and '/' become '_',
        // and a title of "." or ".." or an empty one becomes underscores: ".." gives "__" while
        // "..." stays.
        EXPECT_EQ(takeTitle(rom.data(), title), c.length) << c.header;
        EXPECT_STREQ(title, c.title) << c.header;
    }
}

using Records = TestRecords;

TEST(SetUpCartridge, DecodesTheHeaderIntoTheMMU) {
    struct Case { u8 type, ramSize; bool ram; i64 size, buffer; u32 mask; };
    // Types without RAM ignore the RAM-size code. RAM types with code 0, 6 or 0xFF get a
    // cartRAMSize of 0 but still an 8192-byte buffer, and no buffer is ever smaller than 8192. The
    // mask is cartRAMSize / 8192 - 1 from 32768 up, e.g. 131072 gives 15.
    const Case cases[] = {
        {0x00, 3, false, 0, 0, 0},           {0x0F, 3, false, 0, 0, 0},
        {0x03, 6, true, 0, 8192, 0},         {0x03, 0, true, 0, 8192, 0},
        {0x1B, 1, true, 2048, 8192, 0},      {0x10, 2, true, 8192, 8192, 0},
        {0x13, 3, true, 32768, 32768, 3},    {0x1E, 5, true, 65536, 65536, 7},
        {0x1A, 4, true, 131072, 131072, 15}, {0x08, 0xFF, true, 0, 8192, 0},
    };
    for (const Case& c : cases) {
        Records r;
        std::vector<u8> rom = makeROM(0x10000, c.type, c.ramSize);
        // used is the advance of generalMemory->top, so it counts every allocation setUpCartridge
        // makes.
        u8* before = generalMemory->top;
        setUpCartridge(rom.data(), (i64)rom.size(), r.mmu, r.programState);
        i64 used = generalMemory->top - before;
        EXPECT_EQ(r.mmu->hasRAM, c.ram);
        EXPECT_EQ(r.mmu->cartRAMSize, c.size) << std::hex << (int)c.type;
        EXPECT_EQ(r.mmu->ramBankMask, c.mask);
        EXPECT_GE(used, c.buffer);
        EXPECT_LT(used, c.buffer + 64) << "one RAM buffer, nothing else";
        if (c.ram) {
            ASSERT_NE(r.mmu->cartRAM, nullptr);
            for (i64 i = 0; i < c.buffer; i++) ASSERT_EQ(r.mmu->cartRAM[i], 0) << i;
        } else {
            EXPECT_EQ(r.mmu->cartRAM, nullptr);
        }
        // The MMU keeps pointers into the caller's vector rather than a copy: romData is
        // rom.data() and romName points at 0x134, so rom must outlive the MMU.
        EXPECT_EQ(r.mmu->romData, rom.data());
        EXPECT_EQ(r.mmu->romSize, 0x10000);
        EXPECT_EQ((u8*)r.mmu->romName, rom.data() + 0x134);
        EXPECT_EQ(r.mmu->romNameLen, 16);
        // The program state gets "GAME", the 16-byte title field with its trailing zero bytes
        // dropped.
        EXPECT_STREQ(r.programState->romName, "GAME");
        EXPECT_EQ(r.mmu->lcd.screen, r.mmu->lcd.screenStorage);
        EXPECT_EQ(r.mmu->lcd.backBuffer, r.mmu->lcd.backBufferStorage);
    }
}

TEST(SetUpMachine, GivesTheRingAndTheRewindSlotsTheirBuffersThenResets) {
    // The machine is set up both with no cart RAM (code 0) and with 32768 bytes of it (code 3), on
    // type 0x02.
    for (u8 ramSize : {0, 3}) {
        Records r;
        std::vector<u8> rom = makeROM(0x8000, 0x02, ramSize);
        setUpCartridge(rom.data(), (i64)rom.size(), r.mmu, r.programState);
        // setUpCartridge has already allocated the live cart RAM, so only the copies setUpMachine
        // makes fall within used.
        i64 ram = r.mmu->cartRAMSize;
        u8* before = generalMemory->top;
        setUpMachine(r.cpu, r.mmu, r.debug, r.programState);
        i64 used = generalMemory->top - before;
        const i64 ringBytes = SOUND_RING_CAPACITY * 4;
        // The bounds fit 61 sound rings of SOUND_RING_CAPACITY 4-byte entries plus 60 copies of
        // cart RAM, with up to 128 bytes of slack per ring.
        EXPECT_GE(used, 61 * ringBytes + 60 * ram);
        EXPECT_LT(used, 61 * ringBytes + 60 * ram + 61 * 2 * 64);

        EXPECT_EQ(r.programState->volume, 50);
        EXPECT_EQ(r.mmu->soundFramesBuffer.len, SOUND_RING_CAPACITY);
        EXPECT_NE(r.mmu->soundFramesBuffer.data, nullptr);
        // Every insert must succeed, so no slot shares a ring or a cart-RAM buffer with another
        // slot or with the live machine.
        std::set<const void*> buffers = {r.mmu->soundFramesBuffer.data, r.mmu->cartRAM};
        for (const SavedState& slot : r.debug->rewindStates) {
            EXPECT_EQ(slot.mmu.soundFramesBuffer.len, SOUND_RING_CAPACITY);
            EXPECT_TRUE(buffers.insert(slot.mmu.soundFramesBuffer.data).second);
            EXPECT_EQ(slot.mmu.cartRAMSize, ram);
            // With no cart RAM the slots have no buffer of their own to compare.
            if (ram > 0) {
                EXPECT_TRUE(buffers.insert(slot.mmu.cartRAM).second);
            }
        }
        // The reset at the end: post-boot machine, its snapshot in slot 0.
        EXPECT_EQ(r.cpu->PC, 0x0100);
        EXPECT_EQ(r.mmu->currentROMBank, 1);
        // The reset takes a single snapshot, leaving one saved state and the rewind index just
        // past slot 0.
        EXPECT_EQ(r.debug->numStatesSaved, 1);
        EXPECT_EQ(r.debug->rewindIndex, 1);
        EXPECT_EQ(r.debug->rewindStates[0].cpu.PC, 0x0100);
        EXPECT_EQ(r.mmu->romBankMask, 3u);
    }
}

}  // namespace
