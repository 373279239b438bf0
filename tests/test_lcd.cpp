/*
 * Tests the LCD against cycle counts, register rules and a per-pixel model. stepLCD advances the
 * mode sequencer by a number of cycles and returns interrupt request bits, bit 0 for VBlank and
 * bit 1 for STAT. renderScanline composes line ly into backBuffer, which becomes screen when
 * VBlank starts. writeLCDRegister also sets the fields renderScanline reads, such as the palettes
 * and sprite height. A reference composer here builds on selectLineSprites and is compared with
 * renderScanline on random scenes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/lcd.h"

namespace {

// Bus addresses of the LCD registers, in the form writeLCDRegister and readLCDRegister take them.
const u16 LCDC = 0xFF40, STAT = 0xFF41, SCY = 0xFF42, SCX = 0xFF43, LY = 0xFF44, LYC = 0xFF45,
          BGP = 0xFF47, OBP0 = 0xFF48, OBP1 = 0xFF49, WY = 0xFF4A, WX = 0xFF4B;

// An LCD switched on at line 0, start of mode 2, identity palettes, unsigned
// tile set, background and sprites on; video RAM and OAM are filled directly.
struct LcdTest : ::testing::Test {
    // Owned on the heap; lcd is a plain alias for use in the fixture code.
    std::unique_ptr<LCD> owner{new LCD()};
    LCD* lcd = owner.get();

    // Also called again inside looped tests to reset registers. It leaves ly, modeClock, video RAM
    // and OAM as they are, so those tests set what they need themselves.
    void SetUp() override {
        lcd->screen = lcd->screenStorage;
        lcd->backBuffer = lcd->backBufferStorage;
        writeLCDRegister(0x93, LCDC, lcd);
        for (u16 p : {BGP, OBP0, OBP1}) writeLCDRegister(0xE4, p, lcd);
        // The mode and the low two STAT bits are set together; run checks after every step that
        // they agree.
        lcd->mode = ScanOAM;
        lcd->stat = 0x02;
    }

    // Bus address of a tile row; colour k of pixel i (i = 0 leftmost).
    void setTileRow(u16 tileAddress, int row, const int (&pixels)[8]) {
        // A tile row is two bit planes: the first byte holds each pixel's low bit and the second
        // its high bit, with pixel 0 in bit 7. A row of colour 3 followed by seven 0s gives 0x80
        // in both bytes.
        u8 low = 0, high = 0;
        for (int i = 0; i < 8; ++i) {
            low |= (u8)((pixels[i] & 1) << (7 - i));
            high |= (u8)(((pixels[i] >> 1) & 1) << (7 - i));
        }
        // Each tile is 16 bytes of eight two-byte rows, stored in videoRAM at its bus address
        // minus 0x8000.
        lcd->videoRAM[tileAddress - 0x8000 + 2 * row] = low;
        lcd->videoRAM[tileAddress - 0x8000 + 2 * row + 1] = high;
    }
    void fillTile(u16 tileAddress, int color) {
        for (int row = 0; row < 8; ++row) {
            int c[8] = {color, color, color, color, color, color, color, color};
            setTileRow(tileAddress, row, c);
        }
    }
    // A tile map is 32 by 32 one-byte tile numbers, 1,024 bytes.
    void fillMap(u16 mapAddress, u8 tile) { memset(lcd->videoRAM + (mapAddress - 0x8000), tile, 1024); }
    void setMap(u16 mapAddress, int column, int row, u8 tile) {
        lcd->videoRAM[mapAddress - 0x8000 + 32 * row + column] = tile;
    }
    void putSprite(int i, u8 y, u8 x, u8 tile, u8 attributes = 0) {
        // Each OAM entry is four bytes: y, x, tile number, attributes.
        u8* e = lcd->oam + 4 * i;
        e[0] = y, e[1] = x, e[2] = tile, e[3] = attributes;
    }
    // Sets ly directly, so the line is composed without running the sequencer; the row lands at
    // row ly of backBuffer.
    const PaletteColor* renderLine(u8 ly) {
        lcd->ly = ly;
        renderScanline(lcd);
        return lcd->backBuffer + ly * SCREEN_WIDTH;
    }
    // Runs `cycles` in instruction-sized chunks of 4 to 24; returns the OR of
    // all requests and counts each bit.
    u8 run(i64 cycles, int* vblanks = nullptr, int* stats = nullptr) {
        // A fixed rotation of chunk sizes, with the last chunk cut so that exactly the requested
        // cycles run.
        static const int chunks[] = {4, 8, 12, 16, 20, 24, 8, 4};
        u8 all = 0;
        for (i64 done = 0, k = 0; done < cycles; ++k) {
            i32 c = chunks[k % 8];
            if (done + c > cycles) c = (i32)(cycles - done);
            u8 bits = stepLCD(lcd, c);
            // Checked after every step: the low STAT bits always match the mode.
            EXPECT_EQ(lcd->stat & 3, (int)lcd->mode);
            if (vblanks && (bits & 1)) ++*vblanks;
            if (stats && (bits & 2)) ++*stats;
            all |= bits;
            done += c;
        }
        return all;
    }
    void fillBothFrames(PaletteColor shade) {
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) {
            lcd->screenStorage[i] = shade;
            lcd->backBufferStorage[i] = shade;
        }
    }
    static int countShade(const PaletteColor* frame, PaletteColor shade) {
        int n = 0;
        for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) n += frame[i] == shade;
        return n;
    }
};

// ---- Mode sequencer ----------------------------------------------------

TEST_F(LcdTest, OneFrameIs70224CyclesWithOneVBlankAtLine144) {
    fillBothFrames(Black);  // all-zero video RAM composes white
    // The first screen pointer is kept to show that VBlank swaps screen and backBuffer.
    PaletteColor* firstScreen = lcd->screen;
    int vblanks = 0;
    static const int chunks[] = {4, 8, 12, 16, 20, 24};
    i64 done = 0;
    // 154 lines of 456 cycles make the 70,224-cycle frame, and the loop ends exactly on it.
    for (int k = 0; done < CYCLES_PER_FRAME; ++k) {
        i32 c = chunks[k % 6];
        if (done + c > CYCLES_PER_FRAME) c = (i32)(CYCLES_PER_FRAME - done);
        u8 bits = stepLCD(lcd, c);
        done += c;
        if (bits & INTERRUPT_VBLANK) {
            ++vblanks;
            EXPECT_EQ(lcd->ly, 144);
            EXPECT_EQ(lcd->mode, VBlank);
            EXPECT_NE(lcd->screen, firstScreen);
        }
    }
    EXPECT_EQ(vblanks, 1);
    EXPECT_EQ(lcd->ly, 0);
    EXPECT_EQ(lcd->mode, ScanOAM);
    EXPECT_EQ(lcd->modeClock, 0);
    EXPECT_EQ(countShade(lcd->screen, White), SCREEN_WIDTH * SCREEN_HEIGHT);
    EXPECT_NE(lcd->screen, lcd->backBuffer);
}

TEST_F(LcdTest, StatInterruptSourcesOverOneFrame) {
    struct Case { u8 stat; u8 lyc; int statRequests; };
    const Case cases[] = {
        {0x08, 200, 144},  // entering HBlank on every visible line
        {0x10, 200, 1},    // entering VBlank
        {0x20, 200, 144},  // entering mode 2, including the wrap to line 0
        {0x40, 5, 1},   {0x40, 0, 1}, {0x40, 153, 1}, {0x40, 200, 0},
        {0x00, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stat " << (int)c.stat << " lyc " << (int)c.lyc);
        SetUp();
        lcd->ly = 0;
        lcd->modeClock = 0;
        lcd->stat = (u8)(c.stat | 0x02);
        lcd->lyc = c.lyc;
        int vblanks = 0, stats = 0;
        run(CYCLES_PER_FRAME, &vblanks, &stats);
        EXPECT_EQ(vblanks, 1);
        EXPECT_EQ(stats, c.statRequests);
    }
}

TEST_F(LcdTest, LycZeroMatchesAtTheWrapInTheCallThatEntersMode2) {
    for (u8 enables : {0x40, 0x60}) {
        SetUp();
        lcd->lyc = 0;
        lcd->stat = (u8)(enables | 0x02);
        run(153 * 456);
        ASSERT_EQ(lcd->ly, 153);
        ASSERT_EQ(lcd->mode, VBlank);
        EXPECT_EQ(lcd->stat & 4, 0);
        u8 bits = 0;
        while (lcd->ly == 153) bits = stepLCD(lcd, 4);
        // The step returns just the STAT bit, even in the 0x60 case where the mode-2 source is
        // also on.
        EXPECT_EQ(bits, INTERRUPT_LCD_STAT);
        EXPECT_EQ(lcd->ly, 0);
        EXPECT_EQ(lcd->mode, ScanOAM);
        // 6 is the coincidence bit 4 plus mode 2.
        EXPECT_EQ(lcd->stat & 7, 6);
    }
}

TEST_F(LcdTest, CoincidenceIsCheckedOnlyWhenLyChanges) {
    run(5 * 456 + 100);
    ASSERT_EQ(lcd->ly, 5);
    writeLCDRegister(5, LYC, lcd);
    EXPECT_EQ(lcd->stat & 4, 0);
    run(CYCLES_PER_FRAME - 100);  // back to the start of line 5
    EXPECT_EQ(lcd->ly, 5);
    EXPECT_EQ(lcd->stat & 4, 4);
    writeLCDRegister(9, LYC, lcd);
    EXPECT_EQ(lcd->stat & 4, 4);
    run(456);
    EXPECT_EQ(lcd->stat & 4, 0);
}

// ---- Registers ---------------------------------------------------------

TEST_F(LcdTest, StatWriteKeepsModeAndCoincidenceBits) {
    // STAT reads back as the upper five written bits over the lower three bits it had. For
    // example, 0xFF over 0x06 gives 0xF8 | 0x06 = 0xFE, and 0x07 over 0xFB gives 0x00 | 0x03 =
    // 0x03.
    struct Case { u8 before; u8 written; u8 read; };
    const Case cases[] = {{0x06, 0xFF, 0xFE}, {0x06, 0x00, 0x06}, {0x01, 0xA8, 0xA9}, {0xFB, 0x07, 0x03}};
    for (const Case& c : cases) {
        lcd->stat = c.before;
        writeLCDRegister(c.written, STAT, lcd);
        EXPECT_EQ(readLCDRegister(STAT, lcd), c.read) << (int)c.written;
    }
}

TEST_F(LcdTest, LcdcWriteWhileRunningResetsCoincidenceUntilNextLine) {
    lcd->lyc = 3;
    run(3 * 456 + 10);
    ASSERT_EQ(lcd->mode, ScanOAM);
    ASSERT_EQ(lcd->stat & 7, 6);
    writeLCDRegister(0x91, LCDC, lcd);
    EXPECT_EQ(readLCDRegister(STAT, lcd) & 7, 2);
    EXPECT_EQ(lcd->ly, 3);
    EXPECT_EQ(lcd->modeClock, 10);
    run(100);
    EXPECT_EQ(readLCDRegister(STAT, lcd) & 7, 3);
}

// Any LCDC value reads back exactly as written.
TEST_F(LcdTest, LcdcAndPlainRegistersRoundTrip) {
    for (u8 v : {0x00, 0xFF, 0x91, 0x6A, 0x14, 0x84}) {
        writeLCDRegister(v, LCDC, lcd);
        EXPECT_EQ(readLCDRegister(LCDC, lcd), v);
    }
    // The fields the renderer uses are unpacked from LCDC on each write, as these two values show.
    writeLCDRegister(0x04, LCDC, lcd);
    EXPECT_EQ(lcd->spriteHeight, 16);
    writeLCDRegister(0x5A, LCDC, lcd);
    EXPECT_EQ(lcd->spriteHeight, 8);
    EXPECT_EQ(lcd->windowTileMap, 1);
    EXPECT_EQ(lcd->backgroundTileSet, 1);
    EXPECT_EQ(lcd->backgroundTileMap, 1);
    EXPECT_TRUE(lcd->isOAMEnabled);
    EXPECT_FALSE(lcd->isBackgroundEnabled);
    EXPECT_FALSE(lcd->isWindowEnabled);

    for (u16 r : {SCY, SCX, LYC, WY, WX}) {
        for (u8 v : {0x00, 0x5C, 0xFF}) {
            writeLCDRegister(v, r, lcd);
            EXPECT_EQ(readLCDRegister(r, lcd), v) << std::hex << r;
        }
    }
    // Writing LY sets it to 0 whatever the value, without touching the mode or its clock.
    lcd->ly = 77;
    lcd->mode = ScanVRAMAndOAM;
    lcd->modeClock = 33;
    writeLCDRegister(0x42, LY, lcd);
    EXPECT_EQ(readLCDRegister(LY, lcd), 0);
    EXPECT_EQ(lcd->mode, ScanVRAMAndOAM);
    EXPECT_EQ(lcd->modeClock, 33);
}

// Palette entry k is bits 2k and 2k + 1, so 0xE4 gives 0, 1, 2, 3 and 0x1B gives 3, 2, 1, 0.
TEST_F(LcdTest, PaletteRegistersRoundTrip) {
    struct Target { u16 address; PaletteColor* entries; };
    const Target targets[] = {{BGP, lcd->backgroundPalette},
                              {OBP0, lcd->spritePalette0},
                              {OBP1, lcd->spritePalette1}};
    for (const Target& t : targets) {
        for (u8 v : {0x00, 0xE4, 0x1B, 0xFF, 0x9C}) {
            writeLCDRegister(v, t.address, lcd);
            EXPECT_EQ(readLCDRegister(t.address, lcd), v);
            for (int k = 0; k < 4; ++k) EXPECT_EQ((int)t.entries[k], (v >> (2 * k)) & 3);
        }
    }
    writeLCDRegister(0x1B, BGP, lcd);
    EXPECT_EQ(readLCDRegister(OBP0, lcd), 0x9C);  // palettes are independent
}

TEST_F(LcdTest, LcdOffStopsEverythingAndRestartsInHBlankOfLine0) {
    run(50 * 456 + 100);
    lcd->stat |= 0x78;
    writeLCDRegister(0x13, LCDC, lcd);
    EXPECT_EQ(lcd->ly, 0);
    EXPECT_EQ(lcd->mode, HBlank);
    EXPECT_EQ(lcd->modeClock, 0);
    EXPECT_EQ(readLCDRegister(STAT, lcd), 0x78);
    PaletteColor* screen = lcd->screen;
    EXPECT_EQ(run(3 * CYCLES_PER_FRAME), 0);
    // Both buffers go black after the off period, so any line the first frame does not compose
    // stays visible.
    fillBothFrames(Black);
    EXPECT_EQ(lcd->ly, 0);
    EXPECT_EQ(lcd->modeClock, 0);
    EXPECT_EQ(lcd->screen, screen);

    lcd->stat = 0;
    writeLCDRegister(0x93, LCDC, lcd);
    EXPECT_EQ(lcd->mode, HBlank);
    run(200);
    EXPECT_EQ(lcd->ly, 0);
    run(4);
    EXPECT_EQ(lcd->ly, 1);
    EXPECT_EQ(lcd->mode, ScanOAM);
    run(143 * 456);  // into line 144
    ASSERT_EQ(lcd->ly, 144);
    ASSERT_NE(lcd->screen, screen);
    // Line 0 of the first frame is left as the back buffer held it.
    EXPECT_EQ(countShade(lcd->screen, Black), SCREEN_WIDTH);
    EXPECT_EQ(lcd->screen[0], Black);
    EXPECT_EQ(lcd->screen[SCREEN_WIDTH], White);
}

// With numScreensToSkip at 2, two frames pass without composing or swapping, counting down by one
// each frame; only the third frame composes and swaps.
TEST_F(LcdTest, SkippedScreensComposeNothingAndKeepTheScreen) {
    fillBothFrames(Black);
    lcd->numScreensToSkip = 2;
    PaletteColor* screen = lcd->screen;
    int screenChanges = 0;
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < CYCLES_PER_FRAME / 4; ++i) {
            PaletteColor* before = lcd->screen;
            stepLCD(lcd, 4);
            screenChanges += lcd->screen != before;
        }
        if (frame < 2) {
            EXPECT_EQ(lcd->screen, screen);
            EXPECT_EQ(countShade(lcd->backBuffer, Black), SCREEN_WIDTH * SCREEN_HEIGHT);
            EXPECT_EQ(lcd->numScreensToSkip, 1 - frame);
        }
    }
    EXPECT_EQ(screenChanges, 1);
    EXPECT_NE(lcd->screen, screen);
    EXPECT_EQ(countShade(lcd->screen, White), SCREEN_WIDTH * SCREEN_HEIGHT);
}

// ---- Sprite selection --------------------------------------------------

TEST_F(LcdTest, SpriteSelection) {
    // Each case fills OAM entry i with tile i, sets the sprite height and ly, and compares the
    // list from selectLineSprites entry by entry. In these cases no more than ten sprites are
    // listed, sprites at x 0 use up slots without being listed, and sharesX is set only when an
    // earlier listed sprite has the same x.
    struct Sprite { int y, x; };
    struct Case {
        const char* name;
        int height, ly;
        std::vector<Sprite> oam;           // OAM entry i gets tile i
        std::vector<int> tiles;            // listed sprites, in order
        std::vector<bool> sharesX;
    };
    auto same = [](int n, Sprite s) { return std::vector<Sprite>((size_t)n, s); };
    auto concat = [](std::vector<Sprite> a, const std::vector<Sprite>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<Sprite> tenSpread;
    for (int i = 0; i < 10; ++i) tenSpread.push_back({16, 10 * (i + 1)});
    std::vector<Sprite> nineSpread(tenSpread.begin(), tenSpread.end() - 1);

    // A sprite covers ly when y - 16 <= ly < y - 16 + height. At ly 20 and height 8, y 29 (rows 13
    // to 20) and y 36 (rows 20 to 27) are listed, while y 28 and 37 are not. At height 16, y 21
    // and y 36 are listed.
    const Case cases[] = {
        {"eleven at x 8", 8, 0, same(11, {16, 8}),
         {0, 10, 2, 3, 4, 5, 6, 7, 8, 9}, {false, true, true, true, true, true, true, true, true, true}},
        {"ten at x 0 hide the rest", 8, 0, concat(same(10, {16, 0}), same(5, {16, 50})), {}, {}},
        {"candidate and sharesX replacement", 8, 0,
         concat(tenSpread, {{16, 50}, {16, 120}, {16, 130}, {16, 5}}),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 13}, std::vector<bool>(10, false)},
        {"equal to the candidate's x is dropped", 8, 0, concat(tenSpread, {{16, 100}}),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<bool>(10, false)},
        {"x 168 counts, list never grows", 8, 0,
         concat(nineSpread, {{16, 168}, {16, 95}, {16, 1}}),
         {0, 1, 2, 3, 4, 5, 6, 7, 11}, std::vector<bool>(9, false)},
        {"8-high coverage", 8, 20, {{28, 30}, {29, 30}, {36, 40}, {37, 50}, {0, 60}},
         {1, 2}, {false, false}},
        {"16-high coverage", 16, 20, {{20, 30}, {21, 30}, {36, 40}, {37, 50}},
         {1, 2}, {false, false}},
        {"sharesX only against listed sprites", 8, 0, {{16, 0}, {16, 9}, {16, 9}, {16, 12}},
         {1, 2, 3}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memset(lcd->oam, 0, sizeof(lcd->oam));
        // Tile i marks OAM entry i, so tileIndex leads back to the source entry for the x and y
        // checks.
        for (size_t i = 0; i < c.oam.size(); ++i) putSprite((int)i, (u8)c.oam[i].y, (u8)c.oam[i].x, (u8)i);
        lcd->spriteHeight = c.height;
        lcd->ly = (u8)c.ly;
        LineSprite list[LCD_MAX_LINE_SPRITES];
        i32 n = selectLineSprites(lcd, list);
        ASSERT_EQ(n, (i32)c.tiles.size());
        for (i32 i = 0; i < n; ++i) {
            EXPECT_EQ(list[i].tileIndex, c.tiles[i]) << "entry " << i;
            EXPECT_EQ(list[i].sharesX, c.sharesX[i]) << "entry " << i;
            const Sprite& s = c.oam[list[i].tileIndex];
            EXPECT_EQ(list[i].x, s.x);
            EXPECT_EQ(list[i].y, s.y);
        }
    }
}

// ---- Line composition --------------------------------------------------

TEST_F(LcdTest, WindowPositions) {
    // Background: tile 0, colour 0. Window map at 9C00: row 0 is tile 2
    // (colour 2, pixel 7 colour 3) then tile 1 (colour 1); row 1 is tile 3
    // (colour 3, its row 1 colour 1); the other rows tile 1.
    writeLCDRegister(0xF3, LCDC, lcd);
    // Tile 1 at 0x8010 is colour 1 throughout, and each row of tile 2 ends in colour 3, so the
    // window's eighth column can be told apart.
    fillTile(0x8010, 1);
    for (int row = 0; row < 8; ++row) setTileRow(0x8020, row, {2, 2, 2, 2, 2, 2, 2, 3});
    fillTile(0x8030, 3);
    setTileRow(0x8030, 1, {1, 1, 1, 1, 1, 1, 1, 1});
    fillMap(0x9C00, 1);
    setMap(0x9C00, 0, 0, 2);
    for (int col = 0; col < 32; ++col) setMap(0x9C00, col, 1, 3);

    struct Case { u8 wx, wy, ly; int column; int shade; };
    const Case cases[] = {
        {7, 0, 0, 0, 2}, {7, 0, 0, 7, 3}, {7, 0, 0, 8, 1}, {7, 0, 0, 159, 1},
        {0, 0, 0, 0, 3}, {0, 0, 0, 1, 1},           // the eighth window column at screen 0
        {6, 0, 0, 0, 2}, {6, 0, 0, 6, 3},
        {167, 0, 0, 0, 0}, {167, 0, 0, 159, 0},     // hidden
        {166, 0, 0, 158, 0}, {166, 0, 0, 159, 2},   // one column showing
        {50, 0, 0, 42, 0}, {50, 0, 0, 43, 2},
        {7, 10, 9, 0, 0},                            // above wy
        {7, 10, 10, 0, 2}, {7, 10, 18, 0, 3}, {7, 10, 19, 0, 1}, {7, 10, 26, 0, 1},
        {7, 143, 143, 0, 2}, {7, 144, 143, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wx " << (int)c.wx << " wy " << (int)c.wy << " ly "
                                        << (int)c.ly << " column " << c.column);
        lcd->wx = c.wx;
        lcd->wy = c.wy;
        EXPECT_EQ((int)renderLine(c.ly)[c.column], c.shade);
    }

    // The window's line is ly - wy even after lines with the window off.
    lcd->wx = 7;
    lcd->wy = 10;
    lcd->isWindowEnabled = false;
    for (u8 ly = 10; ly < 18; ++ly) renderLine(ly);
    lcd->isWindowEnabled = true;
    EXPECT_EQ((int)renderLine(18)[0], 3);

    // Window colour 0 replaces the background whatever its colour.
    fillTile(0x8050, 2);
    fillMap(0x9800, 5);
    setMap(0x9C00, 0, 1, 0);
    EXPECT_EQ((int)renderLine(18)[0], 0);
    EXPECT_EQ((int)renderLine(18)[8], 3);
    EXPECT_EQ((int)renderLine(9)[0], 2);
}

// 0xE7 puts 3 in BGP entry 0, which every pixel of the disabled background shows. The window from
// wx 87 starts at screen 80 with colour 1, and the sprite at x 20 covers columns 12 to 19 with
// colour 2.
TEST_F(LcdTest, BackgroundDisabledShowsPaletteEntryZero) {
    fillTile(0x8000, 2);
    fillTile(0x8010, 1);
    fillMap(0x9800, 0);
    fillMap(0x9C00, 1);
    fillTile(0x8020, 2);
    writeLCDRegister(0xE7, BGP, lcd);  // BGP[0] = 3
    writeLCDRegister(0xF2, LCDC, lcd); // window at 9C00 on, background off, sprites on
    lcd->wx = 87;
    lcd->wy = 0;
    putSprite(0, 16, 20, 2);
    const PaletteColor* line = renderLine(0);
    for (int j = 0; j < SCREEN_WIDTH; ++j) {
        int expected = j >= 12 && j < 20 ? 2 : j >= 80 ? 1 : 3;
        EXPECT_EQ((int)line[j], expected) << j;
    }
}

// In 16-high mode, sprite tile 5 uses tile 4 (0x8040) for rows 0 to 7 and tile 5 (0x8050) for rows
// 8 to 15. Tile 4's first row is colour 3 and its other rows 1; tile 5 is colour 2. A vertical
// flip (0x40) reverses all 16 rows, so ly 15 shows tile 4's first row.
TEST_F(LcdTest, SixteenHighSpritesUseTheTilePair) {
    writeLCDRegister(0x97, LCDC, lcd);
    fillTile(0x8040, 1);
    setTileRow(0x8040, 0, {3, 3, 3, 3, 3, 3, 3, 3});
    fillTile(0x8050, 2);
    putSprite(0, 16, 8, 0x05);
    struct Case { u8 attributes; u8 ly; int shade; };
    const Case cases[] = {
        {0x00, 0, 3}, {0x00, 1, 1}, {0x00, 7, 1}, {0x00, 8, 2}, {0x00, 15, 2},
        {0x40, 0, 2}, {0x40, 7, 2}, {0x40, 8, 1}, {0x40, 14, 1}, {0x40, 15, 3},
    };
    for (const Case& c : cases) {
        lcd->oam[3] = c.attributes;
        EXPECT_EQ((int)renderLine(c.ly)[0], c.shade) << "attr " << (int)c.attributes << " ly " << (int)c.ly;
    }
    // ly 16 is below the sprite, so background colour 0 shows.
    EXPECT_EQ((int)renderLine(16)[0], 0);
}

// Sprite 1 is behind the background (0x80), so it shows only where the pixel below has colour 0.
// It does not show in columns 4 to 7, where sprite 0 already put colour 2, but does in 8 to 11.
// Sprite 2 is hidden by background colour 1 in columns 16 to 23.
TEST_F(LcdTest, BehindBackgroundSpriteHidesOverEarlierSprite) {
    fillTile(0x8000, 0);
    fillTile(0x8010, 1);
    fillMap(0x9800, 0);
    setMap(0x9800, 2, 0, 1);  // columns 16-23: background colour 1
    fillTile(0x8020, 2);
    fillTile(0x8030, 3);
    putSprite(0, 16, 8, 2);           // columns 0-7, colour 2
    putSprite(1, 16, 12, 3, 0x80);    // columns 4-11, behind
    putSprite(2, 16, 24, 3, 0x80);    // columns 16-23, behind
    const PaletteColor* line = renderLine(0);
    for (int j = 0; j < 24; ++j) {
        int expected = j < 8 ? 2 : j < 12 ? 3 : j < 16 ? 0 : 1;
        EXPECT_EQ((int)line[j], expected) << j;
    }
}

// Sprite y 14 puts ly 0 on row 2 of the tile, which reads 1, 2, 3, 0, 0, 0, 0, 2 from the left. A
// sprite covers screen x - 8 to x - 1, clipped to the screen, so x 1 shows only its last pixel, at
// 0, and x 167 only its first, at 159. X flip (0x20) reverses the row. 0x10 picks OBP1, set to
// 0x1B, which turns colours 1, 2, 3 into shades 2, 1, 0.
TEST_F(LcdTest, SpritesAtTheEdgesAndWithFlips) {
    fillMap(0x9800, 0);
    setTileRow(0x8010, 2, {1, 2, 3, 0, 0, 0, 0, 2});
    writeLCDRegister(0x1B, OBP1, lcd);  // reversed shades
    struct Case { u8 x; u8 attributes; std::vector<std::pair<int, int>> columnShades; };
    const Case cases[] = {
        {1, 0x00, {{0, 2}, {1, 0}}},
        {3, 0x00, {{0, 0}, {1, 0}, {2, 2}, {3, 0}}},
        {3, 0x20, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {160, 0x00, {{152, 1}, {153, 2}, {154, 3}, {159, 2}}},
        {167, 0x00, {{158, 0}, {159, 1}}},
        {167, 0x20, {{159, 2}}},
        {20, 0x10, {{12, 2}, {13, 1}, {14, 0}, {19, 1}}},
        {0, 0x00, {{0, 0}}},
    };
    for (const Case& c : cases) {
        putSprite(0, 14, c.x, 1, c.attributes);  // line 0 is row 2
        const PaletteColor* line = renderLine(0);
        for (auto& cs : c.columnShades)
            EXPECT_EQ((int)line[cs.first], cs.second) << "x " << (int)c.x << " column " << cs.first;
    }
    putSprite(0, 14, 20, 1, 0x40);  // vertical flip: row 5, blank
    EXPECT_EQ((int)renderLine(0)[12], 0);
    writeLCDRegister(0x91, LCDC, lcd);  // sprites off
    putSprite(0, 14, 20, 1);
    EXPECT_EQ((int)renderLine(0)[12], 0);
}

// A literal per-pixel composition to check the renderer against.
struct ReferencePixel { const PaletteColor* palette; int colorIndex; };

// A pixel's colour takes bit 0 from the low plane and bit 1 from the high plane, with bit 7 the
// leftmost pixel.
int referenceTilePixel(const LCD* lcd, u16 tileAddress, int row, int bit) {
    u8 low = lcd->videoRAM[tileAddress - 0x8000 + 2 * row];
    u8 high = lcd->videoRAM[tileAddress - 0x8000 + 2 * row + 1];
    return ((low >> bit) & 1) | (((high >> bit) & 1) << 1);
}

u16 referenceMapTile(const LCD* lcd, u16 map, int tileRow, int tileColumn) {
    u8 index = lcd->videoRAM[map - 0x8000 + 32 * tileRow + tileColumn];
    // Tile set 1 indexes from 0x8000, unsigned; set 0 indexes from 0x9000, signed, so tile number
    // 0x80 is -128 and lands at 0x8800.
    return lcd->backgroundTileSet ? (u16)(0x8000 + 16 * index) : (u16)(0x9000 + 16 * (i8)index);
}

// Draws the line pixel by pixel in three layers: the background, the window over it, then the
// listed sprites in list order. Each sprite pixel overwrites unless it is transparent or is behind
// a non-zero colour. Each pixel keeps a palette and a colour index, and only the last step turns
// them into shades.
void referenceLine(const LCD* lcd, PaletteColor* out) {
    const int ly = lcd->ly;
    ReferencePixel px[SCREEN_WIDTH];
    for (int j = 0; j < SCREEN_WIDTH; ++j) {
        // The default is background palette entry 0, which is what a disabled background shows.
        px[j] = {lcd->backgroundPalette, 0};
        if (lcd->isBackgroundEnabled) {
            // Scroll coordinates wrap at 256, the width and height of a tile map in pixels.
            int y = (ly + lcd->scy) % 256, bx = (lcd->scx + j) % 256;
            u16 map = lcd->backgroundTileMap ? 0x9C00 : 0x9800;
            px[j].colorIndex = referenceTilePixel(lcd, referenceMapTile(lcd, map, y / 8, bx / 8), y % 8, 7 - bx % 8);
        }
    }
    // wx 167 or more would put the first window column at screen 160 or beyond.
    if (lcd->isWindowEnabled && ly >= lcd->wy && lcd->wx <= 166) {
        int wl = ly - lcd->wy;
        u16 map = lcd->windowTileMap ? 0x9C00 : 0x9800;
        for (int k = 0; k < 256; ++k) {
            int s = lcd->wx - 7 + k;
            if (s < 0 || s >= SCREEN_WIDTH) continue;
            px[s].colorIndex = referenceTilePixel(lcd, referenceMapTile(lcd, map, wl / 8, k / 8), wl % 8, 7 - k % 8);
        }
    }
    if (lcd->isOAMEnabled) {
        LineSprite list[LCD_MAX_LINE_SPRITES];
        int n = selectLineSprites(lcd, list);
        for (int i = 0; i < n; ++i) {
            const LineSprite& sp = list[i];
            // The row within the sprite, counted from its top at y - 16.
            int r = ly - (sp.y - 16);
            bool flipY = sp.attributes & 0x40;
            int tile, row;
            if (lcd->spriteHeight == 8) {
                tile = sp.tileIndex;
                row = flipY ? 7 - r : r;
            } else {
                // Flipping swaps which tile of the pair each half uses, as well as the row within
                // it: r 0 flipped is row 7 of the odd tile.
                bool upper = (r < 8) != flipY;
                tile = upper ? (sp.tileIndex & 0xFE) : (sp.tileIndex | 1);
                row = flipY ? 7 - r % 8 : r % 8;
            }
            const PaletteColor* pal = (sp.attributes & 0x10) ? lcd->spritePalette1 : lcd->spritePalette0;
            // The sprite spans columns x - 8 to x - 1, clipped to 0 to 159, so x 0 and x 168 or
            // more draw nothing.
            for (int s = std::max(sp.x - 8, 0); s < std::min((int)sp.x, 160); ++s) {
                int c = s - (sp.x - 8);
                int bit = (sp.attributes & 0x20) ? c : 7 - c;
                int ci = referenceTilePixel(lcd, (u16)(0x8000 + 16 * tile), row, bit);
                if (ci == 0) continue;
                // The behind flag tests the colour index already at the pixel, which may come from
                // an earlier sprite and not only the background.
                if ((sp.attributes & 0x80) && px[s].colorIndex != 0) continue;
                px[s] = {pal, ci};
            }
        }
    }
    for (int j = 0; j < SCREEN_WIDTH; ++j) out[j] = px[j].palette[px[j].colorIndex];
}

TEST_F(LcdTest, RandomScenesMatchPerPixelComposition) {
    // A fixed seed, so every run draws the same 300 scenes.
    std::mt19937 rng(1234);
    auto byte = [&] { return (u8)(rng() & 0xFF); };
    const u8 edgeX[] = {0, 1, 2, 7, 8, 9, 100, 159, 160, 161, 166, 167, 168, 200};
    for (int scene = 0; scene < 300; ++scene) {
        for (u8& b : lcd->videoRAM) b = byte();
        for (int i = 0; i < 40; ++i) {
            // Crowd the sprites into a band so many lines hold more than ten.
            u8 y = (u8)(rng() % 4 == 0 ? byte() : 16 + rng() % 40);
            // A third of the time x is one of the edge values, some of the rest a multiple of 8 up
            // to 160, and otherwise any byte, so shared x values and clipped sprites are common.
            u8 x = (u8)(rng() % 3 == 0 ? edgeX[rng() % ARRAY_COUNT(edgeX)] : rng() % 3 == 0 ? 8 * (rng() % 21) : byte());
            putSprite(i, y, x, byte(), byte());
        }
        // The top LCDC bit stays set so the display is on; the other bits vary.
        writeLCDRegister(byte() | 0x80, LCDC, lcd);
        for (u16 r : {SCY, SCX, BGP, OBP0, OBP1}) writeLCDRegister(byte(), r, lcd);
        // WX is under 170 three times in four, around the 166 where the window leaves the screen;
        // WY is always under 150.
        writeLCDRegister((u8)(rng() % 4 == 0 ? byte() : rng() % 170), WX, lcd);
        writeLCDRegister((u8)(rng() % 150), WY, lcd);
        for (int ly = 0; ly < SCREEN_HEIGHT; ++ly) {
            PaletteColor expected[SCREEN_WIDTH];
            lcd->ly = (u8)ly;
            // The reference reads the same ly that renderLine then composes.
            referenceLine(lcd, expected);
            const PaletteColor* line = renderLine((u8)ly);
            ASSERT_EQ(0, memcmp(expected, line, sizeof(expected)))
                << "scene " << scene << " line " << ly << " LCDC " << std::hex
                << (int)readLCDRegister(LCDC, lcd);
        }
    }
}

// ---- Damaged saved states ----------------------------------------------

TEST_F(LcdTest, WrongTileMapIsReportedAndUsesTheFirstMap) {
    // backgroundTileMap 2 is neither map. Each composed line with the background on prints one
    // error and reads the 0x9800 map, tile 1 of colour 3. With the background off, nothing is
    // printed and the line shows palette entry 0.
    fillTile(0x8010, 3);
    fillMap(0x9800, 1);
    fillMap(0x9C00, 0);
    lcd->backgroundTileMap = 2;
    testing::internal::CaptureStderr();
    renderLine(0);
    renderLine(1);
    lcd->isBackgroundEnabled = false;
    renderLine(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Wrong tile map\nERROR: Wrong tile map\n");
    EXPECT_EQ((int)lcd->backBuffer[0], 3);
    EXPECT_EQ((int)lcd->backBuffer[2 * SCREEN_WIDTH], 0);
}

// Each case puts out-of-range values into the LCD fields, as a damaged saved state could. It
// checks that composing and stepping stay inside the back buffer and that the sequencer returns to
// valid values within three frames.
TEST_F(LcdTest, DamagedStateNeverWritesOutsideTheBackBuffer) {
    struct Case { int ly; int mode; i32 modeClock; u8 map, set, windowMap; i32 spriteHeight; };
    const Case cases[] = {
        {144, ScanVRAMAndOAM, 171, 0, 1, 0, 8},
        {200, ScanVRAMAndOAM, 171, 0, 0, 1, 8},
        {255, HBlank, 0, 1, 1, 1, 16},
        {153, ScanVRAMAndOAM, 0, 0, 0, 0, 1000},
        {100, VBlank, 455, 7, 9, 200, -5},
        {143, 7, 50, 0, 1, 0, 0},
        {10, -3, INT_MAX - 2, 0, 1, 0, 16},
        {10, ScanOAM, INT_MAX - 2, 0, 1, 0, 16},
        {20, HBlank, -1000000, 0, 1, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ly " << c.ly << " mode " << c.mode);
        SetUp();
        lcd->isWindowEnabled = true;
        lcd->wx = 0;
        for (int i = 0; i < 40; ++i) putSprite(i, (u8)(i * 7), (u8)(i * 5), (u8)(255 - i), (u8)(i * 16));
        // Every map entry and tile byte is 0xFF, so every pixel drawn has colour 3 and stands out
        // against the LightGray fill.
        for (u8& b : lcd->videoRAM) b = 0xFF;
        // The back buffer is the first storage, so a row past 143 would land in
        // the second one.
        lcd->backBuffer = lcd->screenStorage;
        lcd->screen = lcd->backBufferStorage;
        fillBothFrames(LightGray);
        lcd->ly = (u8)c.ly;
        lcd->mode = (LCDMode)c.mode;
        lcd->modeClock = c.modeClock;
        lcd->backgroundTileMap = c.map;
        lcd->backgroundTileSet = c.set;
        lcd->windowTileMap = c.windowMap;
        lcd->spriteHeight = c.spriteHeight;
        testing::internal::CaptureStderr();
        // Composing a line at 144 or beyond must leave the other storage untouched.
        if (c.ly >= SCREEN_HEIGHT) {
            renderScanline(lcd);
            EXPECT_EQ(countShade(lcd->screenStorage, LightGray), SCREEN_WIDTH * SCREEN_HEIGHT);
        }
        for (int i = 0; i < 10; ++i) stepLCD(lcd, 4);
        // The storage now used as the screen stays untouched over the first 40 cycles as well.
        EXPECT_EQ(countShade(lcd->backBufferStorage, LightGray), SCREEN_WIDTH * SCREEN_HEIGHT);
        // Within a few frames the LCD is back on the normal sequence.
        int vblanks = 0;
        for (int i = 0; i < 3 * CYCLES_PER_FRAME / 4; ++i) vblanks += stepLCD(lcd, 4) & 1;
        // The captured output is dropped, since the damaged tile maps may print errors.
        testing::internal::GetCapturedStderr();
        EXPECT_GE(vblanks, 1);
        // After recovery, ly, mode, STAT and modeClock are all back in their normal ranges.
        EXPECT_LE(lcd->ly, 153);
        EXPECT_GE((int)lcd->mode, 0);
        EXPECT_LE((int)lcd->mode, 3);
        EXPECT_EQ(lcd->stat & 3, (int)lcd->mode);
        EXPECT_GE(lcd->modeClock, 0);
        EXPECT_LT(lcd->modeClock, 456);
    }
}

}  // namespace
