/*
 * Renders the screen line by line and steps the LCD through its modes. changeLCDMode is called
 * each time the current mode's cycles run out. It subtracts that mode's length and moves from OAM
 * scan to drawing to HBlank on each line, then through VBlank lines until LY wraps. When drawing
 * ends, renderScanline builds the line from background, window and sprites as palette-tagged bytes
 * and resolves them into shades in the back buffer. The back buffer is swapped with the screen on
 * entering VBlank, unless screens are being skipped. The register functions convert between the
 * FF40–FF4B bytes and the LCD's unpacked fields.
 */
#include "core/lcd.h"

#include <cstdio>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Mode lengths in cycles, indexed by LCDMode.
const i32 LCD_MODE_LENGTH[4] = {204, 456, 80, 172};

// STAT bits: the mode in the low two, the LY=LYC flag, then the four interrupt enables.
#define STAT_MODE_BITS 0x03
#define STAT_COINCIDENCE 0x04
#define STAT_HBLANK_INTERRUPT 0x08
#define STAT_VBLANK_INTERRUPT 0x10
#define STAT_OAM_INTERRUPT 0x20
#define STAT_LYC_INTERRUPT 0x40

// Bits of a sprite's attribute byte, the fourth byte of its OAM entry.
#define SPRITE_BEHIND_BACKGROUND 0x80
#define SPRITE_FLIP_Y 0x40
#define SPRITE_FLIP_X 0x20
#define SPRITE_PALETTE_1 0x10

// A line pixel is one byte: palette number (0 background, 1 OBP0, 2 OBP1)
// times 4 plus the colour index, so the final shade is one table look-up and
// the colour index stays at hand for behind-background sprites.
typedef u8 ScanlinePixel;
#define PIXEL_COLOR_INDEX(p) ((p) & 3)
#define PIXEL_SPRITE_PALETTE_0 4
#define PIXEL_SPRITE_PALETTE_1 8

// Tile rows are decoded 8 pixels at a time: each table row holds one bit of
// a plane byte per pixel, leftmost pixel first.
struct TileDecodeTables {
    // spread[b][i] is bit 7-i of b, so spread[0x80] is {1,0,0,0,0,0,0,0}. reverse[b] mirrors the
    // bit order (reverse[0x01] is 0x80), which gives an X flip before decoding.
    u8 spread[256][8];
    u8 reverse[256];
};

// Being constexpr, the tables are built at compile time.
static constexpr TileDecodeTables makeTileDecodeTables() {
    TileDecodeTables t = {};
    for (int b = 0; b < 256; ++b) {
        u8 r = 0;
        for (int i = 0; i < 8; ++i) {
            t.spread[b][i] = (u8)((b >> (7 - i)) & 1);
            if (b & (1 << i)) r |= (u8)(0x80 >> i);
        }
        t.reverse[b] = r;
    }
    return t;
}

static constexpr TileDecodeTables TILE_TABLES = makeTileDecodeTables();

// Colour indices of the 8 pixels of one tile row, as 8 bytes in memory order.
static inline u64 decodeTileRow(u8 low, u8 high) {
    // The round trip through a u64 keeps the bytes in memory order. For example, low 0x80 and high
    // 0xC0 give pixels 3, 2, 0, 0, 0, 0, 0, 0.
    u64 lowBits, highBits;
    memcpy(&lowBits, TILE_TABLES.spread[low], 8);
    memcpy(&highBits, TILE_TABLES.spread[high], 8);
    // Every byte is 0 or 1, so the shift never crosses into a neighbour.
    return lowBits | (highBits << 1);
}

// Map-addressed tile rows (background and window) decoded into out, 8 pixels
// per tile, starting at map column firstColumn and wrapping after 32 tiles.
static inline void decodeMapRow(const u8* videoRAM, u32 mapRowOffset, u32 firstColumn,
                                i32 numTiles, u32 tileRow, bool isUnsignedTileSet, u8* out) {
    const u8* mapRow = videoRAM + mapRowOffset;
    for (i32 t = 0; t < numTiles; ++t) {
        // Map columns wrap at 32. With firstColumn 30, tile 3 reads column 1.
        u8 index = mapRow[(firstColumn + (u32)t) & 31];
        // The unsigned set puts tile n at 16*n. The signed set counts from 0x1000, so index 0x80
        // lands at 0x0800 and 0x7F at 0x17F0.
        u32 tile = isUnsignedTileSet ? 16u * index : (u32)(0x1000 + 16 * (i32)(i8)index);
        // Each tile row is two plane bytes, so tileRow must stay in 0–7.
        const u8* row = videoRAM + tile + 2 * tileRow;
        u64 pixels = decodeTileRow(row[0], row[1]);
        memcpy(out + 8 * t, &pixels, 8);
    }
}

// The final shades of a line: one table look-up per pixel. Where the
// processor has it, 16 pixels are looked up in one shuffle.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) static void resolveLineSSSE3(const ScanlinePixel* line,
                                                               const u8* shades,
                                                               PaletteColor* out) {
    // The aligned load needs shades on a 16-byte boundary, which renderScanline gives it.
    const __m128i table = _mm_load_si128((const __m128i*)shades);
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < SCREEN_WIDTH; j += 16) {
        // The shuffle indexes the table with each pixel byte's low four bits. Pixel bytes never
        // exceed 11, so the high bit that would zero a lane is never set.
        __m128i bytes = _mm_shuffle_epi8(table, _mm_loadu_si128((const __m128i*)(line + j)));
        // The two unpack stages widen each shade byte to a 32-bit PaletteColor, four per store.
        // The loop covers the line exactly only while SCREEN_WIDTH is a multiple of 16.
        __m128i low = _mm_unpacklo_epi8(bytes, zero);
        __m128i high = _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_si128((__m128i*)(out + j), _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128((__m128i*)(out + j + 4), _mm_unpackhi_epi16(low, zero));
        _mm_storeu_si128((__m128i*)(out + j + 8), _mm_unpacklo_epi16(high, zero));
        _mm_storeu_si128((__m128i*)(out + j + 12), _mm_unpackhi_epi16(high, zero));
    }
}
// The processor is checked once, during static initialisation.
static const bool hasSSSE3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
#endif

static inline void resolveLine(const ScanlinePixel* line, const u8* shades, PaletteColor* out) {
#if defined(__x86_64__)
    if (hasSSSE3) {
        resolveLineSSSE3(line, shades, out);
        return;
    }
#endif
    // Masking with 15 matches the four bits the shuffle uses.
    for (int j = 0; j < SCREEN_WIDTH; ++j) out[j] = (PaletteColor)shades[line[j] & 15];
}

static inline i32 effectiveSpriteHeight(const LCD* lcd) {
    // Any height other than 16 is treated as 8.
    return lcd->spriteHeight == 16 ? 16 : 8;
}

static inline bool hasSpriteWithX(const LineSprite* sprites, i32 count, u8 x) {
    for (i32 i = 0; i < count; ++i) {
        if (sprites[i].x == x) return true;
    }
    return false;
}

// On equal x, the lowest index wins.
static inline i32 firstWithGreatestX(const LineSprite* sprites, i32 count) {
    i32 best = 0;
    for (i32 i = 1; i < count; ++i) {
        if (sprites[i].x > sprites[best].x) best = i;
    }
    return best;
}

i32 selectLineSprites(const LCD* lcd, LineSprite* sprites) {
    const i32 height = effectiveSpriteHeight(lcd);
    const i32 lineFromTop = (i32)lcd->ly + 16;
    i32 numCovering = 0;
    i32 numListed = 0;
    i32 candidate = 0;
    // Sprites are scanned in OAM order.
    for (i32 i = 0; i < 40; ++i) {
        const u8* entry = lcd->oam + 4 * i;
        // The unsigned compare also rejects sprites below the line. With ly 0 and height 8, y 16
        // covers the line, while y 20 gives -4, which wraps to a huge value and is skipped.
        if ((u32)(lineFromTop - (i32)entry[0]) >= (u32)height) continue;
        const u8 x = entry[1];
        // With x 0 or x of 168 and up, none of the sprite's columns fall on the screen.
        const bool isListable = x >= 1 && x <= 167;
        // The first LCD_MAX_LINE_SPRITES covering sprites fill the count. Off-screen ones use up a
        // slot but are not listed.
        if (numCovering < LCD_MAX_LINE_SPRITES) {
            ++numCovering;
            if (!isListable) continue;
            LineSprite* s = &sprites[numListed];
            // sharesX marks a sprite whose x an earlier listed sprite already has.
            s->sharesX = hasSpriteWithX(sprites, numListed, x);
            s->x = x;
            s->y = entry[0];
            s->tileIndex = entry[2];
            s->attributes = entry[3];
            // candidate tracks the first listed sprite with the greatest x.
            if (numListed == 0 || x > sprites[candidate].x) candidate = numListed;
            ++numListed;
            continue;
        }
        // Once the count is full, a later on-screen sprite can only replace a listed one.
        if (!isListable || numListed == 0) continue;
        i32 place = -1;
        // A listed sprite that shares its x is replaced first.
        for (i32 k = 0; k < numListed; ++k) {
            if (sprites[k].sharesX) {
                place = k;
                break;
            }
        }
        // Otherwise the new sprite replaces the greatest-x candidate, but only with a strictly
        // smaller x. For example, a candidate at 100 gives way to x 40, but not to x 100.
        if (place < 0) {
            if (x >= sprites[candidate].x) continue;
            place = candidate;
        }
        LineSprite* s = &sprites[place];
        s->sharesX = hasSpriteWithX(sprites, numListed, x);
        s->x = x;
        s->y = entry[0];
        s->tileIndex = entry[2];
        s->attributes = entry[3];
        // The replacement may have removed the greatest x, so the candidate is searched again.
        candidate = firstWithGreatestX(sprites, numListed);
    }
    return numListed;
}

static void drawSprites(const LCD* lcd, ScanlinePixel* line) {
    LineSprite sprites[LCD_MAX_LINE_SPRITES];
    const i32 count = selectLineSprites(lcd, sprites);
    const i32 height = effectiveSpriteHeight(lcd);
    // Sprites are drawn in list order, so a later one overwrites an earlier one where both are
    // opaque.
    for (i32 i = 0; i < count; ++i) {
        const LineSprite* s = &sprites[i];
        const u8 attributes = s->attributes;
        // Selection guarantees this row is in 0 to height-1.
        i32 row = (i32)lcd->ly + 16 - (i32)s->y;
        // For example, at height 16, row 3 flipped reads row 12.
        if (attributes & SPRITE_FLIP_Y) row = height - 1 - row;
        // A 16-high pair starts at the even tile; rows 8-15 run on into the
        // odd one, which also covers the flipped case.
        u32 tile = height == 16 ? (s->tileIndex & 0xFEu) : s->tileIndex;
        // Sprite tiles always use the unsigned addressing from the start of videoRAM.
        const u8* data = lcd->videoRAM + 16 * tile + 2 * row;
        u8 low = data[0], high = data[1];
        if (attributes & SPRITE_FLIP_X) {
            low = TILE_TABLES.reverse[low];
            high = TILE_TABLES.reverse[high];
        }
        u8 pixels[8];
        u64 decoded = decodeTileRow(low, high);
        memcpy(pixels, &decoded, 8);

        const u8 palette = (attributes & SPRITE_PALETTE_1) ? PIXEL_SPRITE_PALETTE_1
                                                            : PIXEL_SPRITE_PALETTE_0;
        // A sprite covers columns x-8 to x-1, clipped to the screen. With x 4, columns 0–3 show
        // pixels 4–7.
        const i32 left = (i32)s->x - 8;
        const i32 first = left < 0 ? 0 : left;
        const i32 end = s->x < SCREEN_WIDTH ? s->x : SCREEN_WIDTH;
        const bool isBehind = (attributes & SPRITE_BEHIND_BACKGROUND) != 0;
        for (i32 column = first; column < end; ++column) {
            const u8 colorIndex = pixels[column - left];
            // Colour index 0 is transparent in a sprite.
            if (colorIndex == 0) continue;
            // The index checked may belong to an earlier sprite, so a behind-background sprite
            // also stays under opaque sprite pixels.
            if (isBehind && PIXEL_COLOR_INDEX(line[column]) != 0) continue;
            line[column] = (ScanlinePixel)(palette | colorIndex);
        }
    }
}

void renderScanline(LCD* lcd) {
    const u32 ly = lcd->ly;
    // Only a damaged saved state can get here past the last row.
    if (ly >= SCREEN_HEIGHT) return;

    // Bit value 1 selects unsigned tile addressing, and 0 the signed one around offset 0x1000.
    const bool isUnsignedTileSet = lcd->backgroundTileSet == 1;
    ScanlinePixel line[SCREEN_WIDTH];
    // 21 tiles cover 160 pixels at any fine scroll.
    u8 decoded[21 * 8];

    if (lcd->isBackgroundEnabled) {
        // The two tile maps sit at videoRAM offsets 0x1800 and 0x1C00.
        u32 map = 0x1800;
        if (lcd->backgroundTileMap == 1) {
            map = 0x1C00;
        } else if (lcd->backgroundTileMap != 0) {
            fputs("ERROR: Wrong tile map\n", stderr);
        }
        // The background wraps at 256 lines. With ly 100 and scy 200, y is 44, which is map row 5,
        // tile row 4.
        const u32 y = (ly + lcd->scy) & 0xFF;
        decodeMapRow(lcd->videoRAM, map + 32 * (y >> 3), lcd->scx >> 3, 21, y & 7,
                     isUnsignedTileSet, decoded);
        // The fine scroll drops the leading pixels of the first tile. With scx 13, decoding starts
        // at map column 1 and skips 5 pixels.
        memcpy(line, decoded + (lcd->scx & 7), SCREEN_WIDTH);
    } else {
        // With the background off, every pixel is background colour 0, so behind-background
        // sprites show everywhere.
        memset(line, 0, sizeof(line));
    }

    // The window starts at wx-7. Values up to 166 leave it at least one column.
    if (lcd->isWindowEnabled && ly >= lcd->wy && lcd->wx <= 166) {
        // The window's row is simply ly - wy.
        const u32 windowLine = ly - lcd->wy;
        const u32 map = lcd->windowTileMap == 1 ? 0x1C00 : 0x1800;
        const i32 left = (i32)lcd->wx - 7;
        const i32 firstColumn = left < 0 ? 0 : left;
        // With wx below 7, the window's first 7-wx pixels are cut. With wx 3 this gives a start at
        // column 0, skipped pixels 4 and 21 tiles, the most decoded can hold.
        const i32 firstWindowColumn = firstColumn - left;
        const i32 numPixels = SCREEN_WIDTH - firstColumn;
        const i32 numTiles = (firstWindowColumn + numPixels + 7) / 8;
        decodeMapRow(lcd->videoRAM, map + 32 * (windowLine >> 3), 0, numTiles, windowLine & 7,
                     isUnsignedTileSet, decoded);
        memcpy(line + firstColumn, decoded + firstWindowColumn, (size_t)numPixels);
    }

    if (lcd->isOAMEnabled) drawSprites(lcd, line);

    // The table is indexed by pixel byte: 0–3 background, 4–7 OBP0, 8–11 OBP1. Entries 12–15 stay
    // 0.
    alignas(16) u8 shades[16] = {};
    for (int k = 0; k < 4; ++k) {
        shades[k] = (u8)(lcd->backgroundPalette[k] & 3);
        shades[PIXEL_SPRITE_PALETTE_0 + k] = (u8)(lcd->spritePalette0[k] & 3);
        shades[PIXEL_SPRITE_PALETTE_1 + k] = (u8)(lcd->spritePalette1[k] & 3);
    }
    resolveLine(line, shades, lcd->backBuffer + ly * SCREEN_WIDTH);
}

// Advances LY and updates the coincidence flag. It returns the STAT interrupt bit when LY now
// equals LYC and that interrupt is enabled.
static inline u8 advanceLine(LCD* lcd) {
    // Past 153 only from a damaged saved state: start the frame over.
    lcd->ly = lcd->ly >= 153 ? 0 : (u8)(lcd->ly + 1);
    if (lcd->ly == lcd->lyc) {
        lcd->stat |= STAT_COINCIDENCE;
        return (lcd->stat & STAT_LYC_INTERRUPT) ? INTERRUPT_LCD_STAT : 0;
    }
    lcd->stat &= (u8)~STAT_COINCIDENCE;
    return 0;
}

static inline void setMode(LCD* lcd, LCDMode mode) {
    lcd->mode = mode;
    // The mode value goes straight into the STAT mode bits, so each LCDMode must equal its STAT
    // mode number.
    lcd->stat = (u8)((lcd->stat & ~STAT_MODE_BITS) | mode);
}

// Subtracting the mode's length, rather than zeroing the clock, keeps any overshoot. For example,
// 84 cycles in OAM scan leave 4 already spent in drawing.
u8 changeLCDMode(LCD* lcd) {
    // A running LCD never carries more than one instruction's cycles past a
    // mode's end; a clock far outside that comes from a damaged saved state
    // and ends the current mode now.
    if ((u32)lcd->modeClock >= 4096) lcd->modeClock = LCD_MODE_LENGTH[(u32)lcd->mode & 3];
    u8 interrupts = 0;
    switch (lcd->mode) {
        case ScanOAM:
            lcd->modeClock -= 80;
            setMode(lcd, ScanVRAMAndOAM);
            break;
        case ScanVRAMAndOAM:
            lcd->modeClock -= 172;
            // The line is drawn with the registers as they stand when drawing ends.
            if (lcd->numScreensToSkip <= 0) renderScanline(lcd);
            setMode(lcd, HBlank);
            if (lcd->stat & STAT_HBLANK_INTERRUPT) interrupts |= INTERRUPT_LCD_STAT;
            break;
        case HBlank:
            lcd->modeClock -= 204;
            interrupts |= advanceLine(lcd);
            if (lcd->ly == SCREEN_HEIGHT) {
                setMode(lcd, VBlank);
                interrupts |= INTERRUPT_VBLANK;
                if (lcd->stat & STAT_VBLANK_INTERRUPT) interrupts |= INTERRUPT_LCD_STAT;
                // A skipped screen leaves both buffers in place. Otherwise the finished back
                // buffer becomes the screen, and the old screen is drawn into next.
                if (lcd->numScreensToSkip > 0) {
                    --lcd->numScreensToSkip;
                } else {
                    PaletteColor* finished = lcd->backBuffer;
                    lcd->backBuffer = lcd->screen;
                    lcd->screen = finished;
                }
            } else {
                setMode(lcd, ScanOAM);
                if (lcd->stat & STAT_OAM_INTERRUPT) interrupts |= INTERRUPT_LCD_STAT;
            }
            break;
        case VBlank:
            lcd->modeClock -= 456;
            interrupts |= advanceLine(lcd);
            if (lcd->ly == 0) {
                setMode(lcd, ScanOAM);
                if (lcd->stat & STAT_OAM_INTERRUPT) interrupts |= INTERRUPT_LCD_STAT;
            }
            break;
        default:
            // Unknown mode from a damaged saved state: restart the line's blank.
            lcd->modeClock = 0;
            setMode(lcd, HBlank);
            break;
    }
    return interrupts;
}

// Packs the four 2-bit shades with colour 0 in the low bits. For example, {0,1,2,3} gives 0xE4.
static inline u8 composePalette(const PaletteColor* palette) {
    return (u8)((palette[0] & 3) | (palette[1] & 3) << 2 | (palette[2] & 3) << 4 |
                (palette[3] & 3) << 6);
}

static inline void decodePalette(u8 value, PaletteColor* palette) {
    for (int k = 0; k < 4; ++k) palette[k] = (PaletteColor)((value >> (2 * k)) & 3);
}

u8 readLCDRegister(u16 address, LCD* lcd) {
    switch (address) {
        case 0xFF40:
            // LCDC is rebuilt bit by bit from the unpacked fields.
            return (u8)((lcd->isEnabled ? 0x80 : 0) | (lcd->windowTileMap == 1 ? 0x40 : 0) |
                        (lcd->isWindowEnabled ? 0x20 : 0) |
                        (lcd->backgroundTileSet == 1 ? 0x10 : 0) |
                        (lcd->backgroundTileMap == 1 ? 0x08 : 0) |
                        (lcd->spriteHeight == 16 ? 0x04 : 0) | (lcd->isOAMEnabled ? 0x02 : 0) |
                        (lcd->isBackgroundEnabled ? 0x01 : 0));
        case 0xFF41: return lcd->stat;
        case 0xFF42: return lcd->scy;
        case 0xFF43: return lcd->scx;
        case 0xFF44: return lcd->ly;
        case 0xFF45: return lcd->lyc;
        case 0xFF47: return composePalette(lcd->backgroundPalette);
        case 0xFF48: return composePalette(lcd->spritePalette0);
        case 0xFF49: return composePalette(lcd->spritePalette1);
        case 0xFF4A: return lcd->wy;
        case 0xFF4B: return lcd->wx;
        // Addresses not handled here read as 0xFF.
        default: return 0xFF;
    }
}

void writeLCDRegister(u8 value, u16 address, LCD* lcd) {
    switch (address) {
        case 0xFF40:
            lcd->isEnabled = (value & 0x80) != 0;
            if (lcd->isEnabled) {
                lcd->stat = (u8)((lcd->stat & ~0x07) | ((u32)lcd->mode & STAT_MODE_BITS));
            } else {
                lcd->stat &= (u8)~0x07;
                lcd->mode = HBlank;
                lcd->modeClock = 0;
                lcd->ly = 0;
            }
            lcd->windowTileMap = (value >> 6) & 1;
            lcd->isWindowEnabled = (value & 0x20) != 0;
            lcd->backgroundTileSet = (value >> 4) & 1;
            lcd->backgroundTileMap = (value >> 3) & 1;
            lcd->spriteHeight = (value & 0x04) ? 16 : 8;
            lcd->isOAMEnabled = (value & 0x02) != 0;
            lcd->isBackgroundEnabled = (value & 0x01) != 0;
            break;
        // The low three STAT bits, mode and coincidence, cannot be written.
        case 0xFF41: lcd->stat = (u8)((value & 0xF8) | (lcd->stat & 0x07)); break;
        case 0xFF42: lcd->scy = value; break;
        case 0xFF43: lcd->scx = value; break;
        // Any write resets LY to 0, whatever the value.
        case 0xFF44: lcd->ly = 0; break;
        case 0xFF45: lcd->lyc = value; break;
        case 0xFF47: decodePalette(value, lcd->backgroundPalette); break;
        case 0xFF48: decodePalette(value, lcd->spritePalette0); break;
        case 0xFF49: decodePalette(value, lcd->spritePalette1); break;
        case 0xFF4A: lcd->wy = value; break;
        case 0xFF4B: lcd->wx = value; break;
        default: break;
    }
}
