#pragma once
// LCD mode sequencer, its registers and the scanline renderer.
#include "core/machine.h"

// Cycles of each mode, indexed by LCDMode.
extern const i32 LCD_MODE_LENGTH[4];
// The mode transition once modeClock has reached its mode's length.
u8 changeLCDMode(LCD* lcd);

// Returns interrupt bits to request: bit 0 VBlank, bit 1 LCD STAT. Runs
// after every instruction, so the common case stays inline.
inline u8 stepLCD(LCD* lcd, i32 cycles) {
    if (!lcd->isEnabled) return 0;
    // Unsigned, so that a damaged saved state's clock neither overflows nor,
    // when negative, stalls the LCD: both take the slow path.
    const u32 clock = (u32)lcd->modeClock + (u32)cycles;
    lcd->modeClock = (i32)clock;
    if (clock < (u32)LCD_MODE_LENGTH[(u32)lcd->mode & 3]) return 0;
    return changeLCDMode(lcd);
}
void renderScanline(LCD* lcd);
// FF40-FF45 and FF47-FF4B.
u8 readLCDRegister(u16 address, LCD* lcd);
void writeLCDRegister(u8 value, u16 address, LCD* lcd);

#define LCD_MAX_LINE_SPRITES 10

// A sprite chosen for the current line, copied from OAM.
struct LineSprite {
    u8 x;
    u8 y;
    u8 tileIndex;
    u8 attributes;
    bool sharesX;  // a sprite already listed had the same x when this one took its place
};

// The sprites drawn on line ly, in drawing order; returns how many (0 to 10).
i32 selectLineSprites(const LCD* lcd, LineSprite sprites[LCD_MAX_LINE_SPRITES]);
