/*
 * Exercises the debugger's view helpers: hex-field parsing, small name and number texts, tile
 * decoding from video RAM, background and sprite lists built on the general memory stack, memory
 * viewer row texts, and the three breakpoint forms with their timed messages. Most tests build a
 * RomOnlyMachine and, where needed, a heap-allocated GameBoyDebug, call one helper and check its
 * outputs field by field. The StackLists fixture records the general memory top before each test
 * and pops back to it afterwards, so lists from the builders cannot pile up across tests. Form
 * tests clear the breakpoint table before each case, so every submit starts from zero slots.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "core/bus.h"
#include "debugger/breakpoints.h"
#include "debugger/breakpoints_window.h"
#include "debugger/debug_text.h"
#include "debugger/memory_views.h"
#include "foundation/buffer.h"
#include "foundation/memory.h"
#include "tests/support.h"

namespace {

using Cond = BreakpointExpectedValueType;

using Machine = RomOnlyMachine;

// ---------------------------------------------------------- hex fields

TEST(HexFields, WholeFieldsOfDigitsWithinTheLimit) {
    // Each case gives the text, the inclusive upper limit, the expected result and the value
    // expected only when the result is Ok.
    struct Case { const char* text; u32 max; HexFieldResult result; u32 value; };
    // Leading zeros are accepted ("0FF" fits 0xFF) while "100" does not; nine or more digits are
    // TooLarge rather than silently overflowing; spaces, a sign or a "0x" prefix make the text
    // Invalid.
    const Case cases[] = {
        {"", 0xFFFF, HexFieldResult::Empty, 0},
        {"0", 0xFFFF, HexFieldResult::Ok, 0},
        {"c0De", 0xFFFF, HexFieldResult::Ok, 0xC0DE},
        {"FFFF", 0xFFFF, HexFieldResult::Ok, 0xFFFF},
        {"12345", 0xFFFF, HexFieldResult::TooLarge, 0},
        {"100000000", 0xFFFF, HexFieldResult::TooLarge, 0},  // would wrap to 0 in 32 bits
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 0xFFFF, HexFieldResult::TooLarge, 0},
        {"100", 0xFF, HexFieldResult::TooLarge, 0},
        {"0FF", 0xFF, HexFieldResult::Ok, 0xFF},
        {"12 ", 0xFFFF, HexFieldResult::Invalid, 0},
        {"-1", 0xFFFF, HexFieldResult::Invalid, 0},
        {"0x10", 0xFFFF, HexFieldResult::Invalid, 0},
        {"FFFFFG", 0xFFFF, HexFieldResult::Invalid, 0},
    };
    for (const Case& c : cases) {
        // Seeding with 0xDEAD lets the next check prove the output is written only on Ok and left
        // untouched for Empty, TooLarge and Invalid.
        u32 value = 0xDEAD;
        EXPECT_EQ(parseHexField(c.text, c.max, &value), c.result) << '"' << c.text << '"';
        EXPECT_EQ(value, c.result == HexFieldResult::Ok ? c.value : 0xDEAD) << '"' << c.text << '"';
    }
}

// ---------------------------------------------------------- small texts

TEST(DebugTexts, NamesAndValues) {
    EXPECT_STREQ(lcdModeName(HBlank), "HBlank");
    EXPECT_STREQ(lcdModeName(VBlank), "VBlank");
    EXPECT_STREQ(lcdModeName(ScanOAM), "ScanOAM");
    EXPECT_STREQ(lcdModeName(ScanVRAMAndOAM), "ScanVRAMAndOAM");
    // An out-of-range mode still gets a name, whereas an unknown MBC type gives "?" and any sprite
    // height other than 8 or 16 gives "Error".
    EXPECT_STREQ(lcdModeName(7), "HBlank");
    EXPECT_STREQ(mbcTypeName(MBC5), "MBC5");
    EXPECT_STREQ(mbcTypeName(4), "?");
    EXPECT_STREQ(spriteHeightName(16), "Tall");
    EXPECT_STREQ(spriteHeightName(8), "Short");
    EXPECT_STREQ(spriteHeightName(9), "Error");
    // Codes 0, 1 and 3 give 0, 25 and 100 percent; code 4 falls outside the table and gives 0.
    EXPECT_EQ(waveVolumePercent(0), 0);
    EXPECT_EQ(waveVolumePercent(1), 25);
    EXPECT_EQ(waveVolumePercent(3), 100);
    EXPECT_EQ(waveVolumePercent(4), 0);
}

TEST(DebugTexts, ClockSpeedWithoutElapsedTimeIsZero) {
    // With zero elapsed time the result is 0 rather than a division by zero; otherwise it is
    // cycles per second with time in microseconds, so 4194304 cycles over 1000000 µs is 4194304
    // Hz.
    EXPECT_EQ(clockSpeed(69904, 0), 0.0);
    EXPECT_EQ(clockSpeed(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(clockSpeed(4194304, 1000000), 4194304.0);
    EXPECT_DOUBLE_EQ(clockSpeed(70000, 16667), 70000.0 / 0.016667);
}

TEST(DebugTexts, TheVolumeSliderStepsByTwoAndStaysInRange) {
    struct Case { i32 slider, volume; };
    // The slider is halved with truncation and clamped to 0..50, e.g. 99 gives 49, 101 and 500
    // give 50, -7 gives 0.
    const Case cases[] = {{0, 0}, {99, 49}, {100, 50}, {101, 50}, {500, 50}, {-7, 0}, {2, 1}};
    for (const Case& c : cases) EXPECT_EQ(volumeFromSlider(c.slider), c.volume) << c.slider;
}

// ---------------------------------------------------------- tile views

TEST(TileViews, RowsComeFromTwoBitPlanes) {
    Machine m;
    // Tiles are 16 bytes each, two bytes per row, so tile 385 starts at byte 6160.
    u8* tile = m.mmu->lcd.videoRAM + 16 * 385;  // a tile over the first map
    // Each pixel is the low-plane bit plus twice the high-plane bit, leftmost from bit 7: 0x3C and
    // 0x7E give x=1 as 0+2=2 and x=2 as 1+2=3; below, 0x81 and 0x01 give x=0 as 1 and x=7 as
    // 1+2=3.
    tile[0] = 0x3C; tile[1] = 0x7E;   // row 0: 0 2 3 3 3 3 2 0
    tile[14] = 0x81; tile[15] = 0x01;  // row 7: 1 0 0 0 0 0 0 3
    TileView view = {};
    // The 64 pixels are stored row by row, so row 7 begins at index 56.
    decodeTile(m.mmu->lcd.videoRAM, 385, &view);
    const i32 row0[8] = {0, 2, 3, 3, 3, 3, 2, 0};
    const i32 row7[8] = {1, 0, 0, 0, 0, 0, 0, 3};
    for (int x = 0; x < 8; x++) {
        EXPECT_EQ(view.pixels[x], row0[x]) << x;
        EXPECT_EQ(view.pixels[56 + x], row7[x]) << x;
    }
    // Rows 1 to 6 come from bytes that were never set and stay 0.
    for (int i = 8; i < 56; i++) EXPECT_EQ(view.pixels[i], 0);
}

TEST(TileViews, OnlyFlaggedTilesAreDecodedAndTheFlagStays) {
    Machine m;
    std::unique_ptr<GameBoyDebug> debug(new GameBoyDebug());
    // With all of video RAM at 0xFF every decoded pixel would be 3, so tile 4 staying 0 shows that
    // unflagged tiles are skipped.
    memset(m.mmu->lcd.videoRAM, 0xFF, sizeof(m.mmu->lcd.videoRAM));
    debug->tiles[3].needsUpdate = true;
    decodeTiles(debug.get(), m.mmu.get());
    // decodeTiles does not clear the flag it acted on.
    EXPECT_TRUE(debug->tiles[3].needsUpdate);
    EXPECT_EQ(debug->tiles[3].pixels[63], 3);
    EXPECT_EQ(debug->tiles[4].pixels[63], 0);
}

TEST(TileViews, TheBusFlagsTheTileItWritesWhileTheDebuggerIsOpen) {
    Machine m;
    std::unique_ptr<GameBoyDebug> debug(new GameBoyDebug());
    // 0x8025 is video RAM byte 0x25, inside tile 2 (0x25 / 16 = 2); while isDebuggerOpen is false
    // the write flags nothing.
    writeByte(1, 0x8025, m.mmu.get(), debug.get());
    EXPECT_FALSE(debug->tiles[2].needsUpdate);
    debug->isDebuggerOpen = true;
    // 0x9FFF is video RAM byte 0x1FFF, the last byte of tile 511.
    writeByte(1, 0x9FFF, m.mmu.get(), debug.get());
    EXPECT_TRUE(debug->tiles[511].needsUpdate);
}

// The list lives on the general stack; the stack is back where it was after.
struct StackLists : testing::Test {
    Machine m;
    u8* mark = nullptr;
    void SetUp() override {
        ensureTestMemory();
        // Taken after ensureTestMemory so the mark is the stack top the test begins with.
        mark = generalMemory->top;
    }
    void TearDown() override {
        // Popping to the mark releases every list the test built; the check confirms the top
        // really returned there.
        popMemory(mark);
        EXPECT_EQ(generalMemory->top, mark);
    }
};

TEST_F(StackLists, BackgroundTilesWrapAroundTheMap) {
    LCD& lcd = m.mmu->lcd;
    // A scroll of 200 starts at tile 200 / 8 = 25 in both directions; 20 columns run to 44 and 18
    // rows to 42, and each wraps modulo 32, so column 32 becomes 0.
    lcd.scx = 200;
    lcd.scy = 200;
    lcd.backgroundTileSet = 1;
    BgTileRef* list = buildBackgroundTileList(&lcd);
    ASSERT_EQ(buf_len(list), (u64)NUM_BACKGROUND_TILE_REFS);
    std::vector<i32> columns, rows;
    // The list is row-major with 20 entries per screen row, which is why rows are sampled at i *
    // 20.
    for (int i = 0; i < 20; i++) columns.push_back(list[i].column);
    for (int i = 0; i < 18; i++) rows.push_back(list[i * 20].row);
    std::vector<i32> expectedColumns, expectedRows;
    for (int c = 25; c < 45; c++) expectedColumns.push_back(c % 32);
    for (int r = 25; r < 43; r++) expectedRows.push_back(r % 32);
    EXPECT_EQ(columns, expectedColumns);
    EXPECT_EQ(rows, expectedRows);
    for (u64 i = 0; i < buf_len(list); i++) {
        // Map 0 begins at video RAM offset 0x1800 with 32 entries per map row.
        EXPECT_EQ(list[i].mapOffset, 0x1800 + 32 * list[i].row + list[i].column);
    }
}

TEST_F(StackLists, BackgroundTileSetZeroReadsSignedTileNumbers) {
    LCD& lcd = m.mmu->lcd;
    // Map 1 begins at 0x1C00; with no scroll, list entry 20 is the next map row at 0x1C20.
    lcd.backgroundTileMap = 1;
    lcd.backgroundTileSet = 0;
    lcd.videoRAM[0x1C00] = 0x80;
    lcd.videoRAM[0x1C01] = 0x7F;
    lcd.videoRAM[0x1C20] = 0x00;
    BgTileRef* list = buildBackgroundTileList(&lcd);
    EXPECT_EQ(list[0].mapOffset, 0x1C00);
    EXPECT_EQ(list[0].tileNumber, 0x80);
    // With tile set 0 the byte is signed and offset from 256: 0x80 (-128) gives 128, 0x7F (127)
    // gives 383 and 0x00 gives 256.
    EXPECT_EQ(list[0].tileIndex, 128);
    EXPECT_EQ(list[1].tileIndex, 383);
    EXPECT_EQ(list[20].row, 1);
    EXPECT_EQ(list[20].tileIndex, 256);

    // Tile set 1 uses the byte unsigned, so 0x80 again gives 128, by the other rule.
    lcd.backgroundTileSet = 1;
    list = buildBackgroundTileList(&lcd);
    EXPECT_EQ(list[0].tileIndex, 0x80);
}

TEST_F(StackLists, OnlySpritesOnScreenAreListed) {
    u8* oam = m.mmu->lcd.oam;
    // OAM entries are 4 bytes with Y first and X second; only entries 5 and 9 should pass, since Y
    // of 0 or 160 and X of 0 or 168 are rejected while Y 1..159 with X 1..167 in these cases are
    // kept.
    const u8 entries[][3] = {  // entry, Y, X
        {0, 0, 50}, {1, 160, 50}, {2, 50, 0}, {3, 50, 168}, {5, 1, 167}, {9, 159, 1},
    };
    for (const auto& e : entries) {
        oam[4 * e[0]] = e[1];
        oam[4 * e[0] + 1] = e[2];
    }
    u64* sprites = buildVisibleSpriteList(&m.mmu->lcd);
    ASSERT_EQ(buf_len(sprites), 2u);
    // The list holds byte offsets into OAM: entry 5 is at 4 * 5 = 0x14 and entry 9 at 0x24.
    EXPECT_EQ(0xFE00 + sprites[0], 0xFE14u);
    EXPECT_EQ(0xFE00 + sprites[1], 0xFE24u);
}

TEST_F(StackLists, NoSpriteOnScreenGivesAnEmptyList) {
    EXPECT_EQ(buf_len(buildVisibleSpriteList(&m.mmu->lcd)), 0u);
}

// -------------------------------------------------------- memory viewer

TEST(MemoryViewer, RowTexts) {
    Machine m;
    const u8 bytes[8] = {0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF, 0x00};
    // Writes go through the bus into work RAM with no debugger attached.
    for (int j = 0; j < 8; j++) writeByte(bytes[j], (u16)(0xC008 + j), m.mmu.get(), nullptr);
    MemoryRowText text;
    // Rows are 8 bytes, so the row number is the address divided by 8.
    formatMemoryRow(0xC008 / 8, m.mmu.get(), &text);
    EXPECT_STREQ(text.address, "C008:");
    // A label is two hex digits, "##", then that byte's own address.
    EXPECT_STREQ(text.byteLabels[0], "1F##C008");
    EXPECT_STREQ(text.byteLabels[6], "FF##C00E");
    // Bytes below 0x20 or above 0x7F show as '.', while 0x20 through 0x7F appear as themselves.
    EXPECT_EQ(std::string(text.characters, 8), std::string(". A~\x7f...", 8));

    // Row 0 reads from ROM through the bus, so the changed first byte appears in its label.
    m.rom[0] = 0xAB;
    formatMemoryRow(0, m.mmu.get(), &text);
    EXPECT_STREQ(text.address, "0000:");
    EXPECT_STREQ(text.byteLabels[0], "AB##0000");
    // The last row starts at 0xFFF8; skipping the two value digits leaves the label's address
    // part.
    formatMemoryRow(NUM_MEMORY_ROWS - 1, m.mmu.get(), &text);
    EXPECT_STREQ(text.address, "FFF8:");
    EXPECT_STREQ(text.byteLabels[7] + 2, "##FFFF");
}

TEST(MemoryViewer, AddressFieldScrollsOnlyWithinTheAddressSpace) {
    struct Case { const char* text; bool scrolls; i32 row; };
    // The row is the address over 8: 0xC00F gives 0x1801 and 0xFFFF gives 8191; text above 0xFFFF
    // or empty does not scroll and the row is not checked.
    const Case cases[] = {{"C00F", true, 0x1801}, {"FFFF", true, 8191}, {"0", true, 0},
                          {"12345", false, 0}, {"100000000", false, 0}, {"", false, 0}};
    for (const Case& c : cases) {
        i32 row = -1;
        EXPECT_EQ(memoryViewerRowForText(c.text, &row), c.scrolls) << c.text;
        if (c.scrolls) {
            EXPECT_EQ(row, c.row) << c.text;
        }
    }
}

// ------------------------------------------------------- breakpoint forms

struct Forms : testing::Test {
    std::unique_ptr<GameBoyDebug> debug{new GameBoyDebug()};
    const Breakpoint& slot(int i) { return debug->breakpoints[i]; }
};

TEST_F(Forms, PCField) {
    PCForm form = {};
    // With no address text nothing is added and no message is set; selector item 2 then gives a
    // GreaterThan breakpoint, and success empties the address text.
    form.indexOfCurrentItem = 1;
    submitPCBreakpointForm(&form, debug.get());
    EXPECT_EQ(debug->numBreakpoints, 0);
    EXPECT_EQ(form.message.errMessage, nullptr);
    strcpy(form.inputAddr, "1a0");
    form.indexOfCurrentItem = 2;
    submitPCBreakpointForm(&form, debug.get());
    EXPECT_STREQ(form.inputAddr, "");
    ASSERT_EQ(debug->numBreakpoints, 1);
    EXPECT_EQ(slot(0).type, PC);
    EXPECT_EQ(slot(0).address, 0x1A0);
    EXPECT_EQ(slot(0).op, GreaterThan);
    EXPECT_EQ(slot(0).expectedValueType, Cond::None);
    EXPECT_EQ(slot(0).expectedValue, 0);
}

TEST_F(Forms, MemoryWriteFormMessagesAndAdds) {
    struct Case {
        const char* address; const char* value; i32 condition;
        const char* message; Cond added; u16 expected; const char* addressAfter; const char* valueAfter;
    };
    // Conditions 0 to 3 select AnyValue, CustomValue, BitsAreSet and BitsAreCleared. The address
    // is checked before the value; AnyValue ignores the value text, leaves it in place and stores
    // 1; the bit conditions reject any zero value while CustomValue accepts 0; on an error both
    // texts stay as entered.
    const Case cases[] = {
        {"", "", 0, "Please enter in an address.", Cond::None, 0, "", ""},
        {"", "12", 2, "Please enter in an address.", Cond::None, 0, "", "12"},
        {"C000", "", 0, nullptr, Cond::AnyValue, 1, "", ""},
        {"C000", "5", 0, nullptr, Cond::AnyValue, 1, "", "5"},
        {"C000", "", 1, "Please enter in a value.", Cond::None, 0, "C000", ""},
        {"C000", "0", 1, nullptr, Cond::CustomValue, 0, "", ""},
        {"ff41", "3f", 1, nullptr, Cond::CustomValue, 0x3F, "", ""},
        {"C000", "0", 2, "Value must not be 0.", Cond::None, 0, "C000", "0"},
        {"C000", "00", 3, "Value must not be 0.", Cond::None, 0, "C000", "00"},
        {"C000", "80", 2, nullptr, Cond::BitsAreSet, 0x80, "", ""},
        {"C000", "1", 3, nullptr, Cond::BitsAreCleared, 0x01, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << " / " << c.value << " / " << c.condition);
        // Resetting per case keeps each new breakpoint in slot 0.
        clearAllBreakpoints(debug.get());
        MemoryWriteForm form = {};
        strcpy(form.inputAddr, c.address);
        strcpy(form.inputExpectedValue, c.value);
        form.indexOfHWBreakpointType = c.condition;
        submitMemoryWriteForm(&form, debug.get());
        if (c.message) EXPECT_STREQ(form.message.errMessage, c.message);
        else EXPECT_EQ(form.message.errMessage, nullptr);
        EXPECT_STREQ(form.inputAddr, c.addressAfter);
        EXPECT_STREQ(form.inputExpectedValue, c.valueAfter);
        if (c.added == Cond::None) {
            EXPECT_EQ(debug->numBreakpoints, 0);
            continue;
        }
        ASSERT_EQ(debug->numBreakpoints, 1);
        EXPECT_EQ(slot(0).type, Hardware);
        EXPECT_EQ(slot(0).op, Equal);
        EXPECT_EQ(slot(0).expectedValueType, c.added);
        EXPECT_EQ(slot(0).expectedValue, c.expected);
        u32 address = 0;
        // The case's address is parsed with the same parser so slot 0 can be compared against it.
        parseHexField(c.address, 0xFFFF, &address);
        EXPECT_EQ(slot(0).address, address);
    }
}

TEST_F(Forms, RegisterFormMessagesAndAdds) {
    struct Case {
        i32 reg; const char* value; i32 condition;
        const char* message; Cond added; u16 expected; const char* valueAfter;
    };
    // The register index picks the name copied from registers[]; the value rules match the
    // memory-write form, but an AnyValue breakpoint here stores 0.
    const Case cases[] = {
        {0, "", 0, nullptr, Cond::AnyValue, 0, ""},
        {8, "7", 0, nullptr, Cond::AnyValue, 0, "7"},  // the value text is left as it was
        {13, "", 1, "Please enter in a value.", Cond::None, 0, ""},
        {12, "0", 1, nullptr, Cond::CustomValue, 0, ""},
        {11, "fe", 1, nullptr, Cond::CustomValue, 0xFE, ""},
        {5, "0", 2, "Value must not be 0.", Cond::None, 0, "0"},
        {5, "80", 2, nullptr, Cond::BitsAreSet, 0x80, ""},
        {9, "", 3, "Please enter in a value.", Cond::None, 0, ""},
        {9, "3", 3, nullptr, Cond::BitsAreCleared, 0x03, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reg << " / " << c.value << " / " << c.condition);
        clearAllBreakpoints(debug.get());
        RegisterForm form = {};
        form.currentRegisterIndex = c.reg;
        strcpy(form.inputExpectedValue, c.value);
        form.indexOfRegisterBreakpointType = c.condition;
        submitRegisterForm(&form, debug.get());
        if (c.message) EXPECT_STREQ(form.message.errMessage, c.message);
        else EXPECT_EQ(form.message.errMessage, nullptr);
        EXPECT_STREQ(form.inputExpectedValue, c.valueAfter);
        if (c.added == Cond::None) {
            EXPECT_EQ(debug->numBreakpoints, 0);
            continue;
        }
        ASSERT_EQ(debug->numBreakpoints, 1);
        EXPECT_EQ(slot(0).type, Register);
        EXPECT_EQ(slot(0).op, Equal);
        EXPECT_STREQ(slot(0).registerName, registers[c.reg]);
        EXPECT_EQ(slot(0).expectedValueType, c.added);
        EXPECT_EQ(slot(0).expectedValue, c.expected);
    }
}

TEST_F(Forms, WithEverySlotInUseTheFormsKeepTheirTextsAndSaySo) {
    // Sixteen slots fill the table.
    for (int i = 0; i < 16; i++) addBreakpoint(debug.get(), 0, nullptr, PC, Cond::None, Equal, 0);
    const char* full = "All 16 breakpoints are in use!";

    PCForm pc = {};
    strcpy(pc.inputAddr, "150");
    submitPCBreakpointForm(&pc, debug.get());
    EXPECT_STREQ(pc.inputAddr, "150");
    EXPECT_STREQ(pc.message.errMessage, full);

    // Both a condition needing no value and one needing a value must report the full table while
    // keeping the texts.
    for (i32 condition : {0, 1}) {
        SCOPED_TRACE(condition);
        MemoryWriteForm memoryWrite = {};
        strcpy(memoryWrite.inputAddr, "C000");
        strcpy(memoryWrite.inputExpectedValue, "12");
        memoryWrite.indexOfHWBreakpointType = condition;
        submitMemoryWriteForm(&memoryWrite, debug.get());
        EXPECT_STREQ(memoryWrite.inputAddr, "C000");
        EXPECT_STREQ(memoryWrite.inputExpectedValue, "12");
        EXPECT_STREQ(memoryWrite.message.errMessage, full);

        RegisterForm reg = {};
        strcpy(reg.inputExpectedValue, "12");
        reg.indexOfRegisterBreakpointType = condition;
        submitRegisterForm(&reg, debug.get());
        EXPECT_STREQ(reg.inputExpectedValue, "12");
        EXPECT_STREQ(reg.message.errMessage, full);
    }

    // A value that fails its check says that first.
    MemoryWriteForm zero = {};
    strcpy(zero.inputAddr, "C000");
    strcpy(zero.inputExpectedValue, "0");
    zero.indexOfHWBreakpointType = 2;
    submitMemoryWriteForm(&zero, debug.get());
    EXPECT_STREQ(zero.message.errMessage, "Value must not be 0.");
    // The rejected value adds nothing to the full table.
    EXPECT_EQ(debug->numBreakpoints, 16);
}

TEST(FormMessages, ShownForTwoSecondsFromTheFirstMessage) {
    FormMessage message = {};
    // Elapsed time is in microseconds; with no message, update returns nullptr and does not
    // accumulate time.
    EXPECT_EQ(updateFormMessage(&message, 16667), nullptr);
    EXPECT_EQ(message.timeShownTheErrorMessage, 0);  // no message, no time

    showFormMessage(&message, "Please enter in an address.");
    EXPECT_STREQ(updateFormMessage(&message, 1500000), "Please enter in an address.");
    // 1.5 s has passed, so the replacing message has only 0.5 s left.
    showFormMessage(&message, "Please enter in a value.");  // the timer keeps running
    EXPECT_STREQ(updateFormMessage(&message, 500000), "Please enter in a value.");  // exactly 2 s
    // Passing 2 s returns the message one last time, then clears both it and the timer.
    EXPECT_STREQ(updateFormMessage(&message, 1), "Please enter in a value.");  // shown once more
    EXPECT_EQ(message.errMessage, nullptr);
    EXPECT_EQ(message.timeShownTheErrorMessage, 0);
    EXPECT_EQ(updateFormMessage(&message, 16667), nullptr);

    showFormMessage(&message, "Value must not be 0.");  // a fresh message gets its full time
    // After clearing, a new message lasts the full 2 s, so 1999999 µs still shows it.
    EXPECT_STREQ(updateFormMessage(&message, 1999999), "Value must not be 0.");
    EXPECT_NE(message.errMessage, nullptr);
}

}  // namespace
