#pragma once
// LCD mode sequencer, its registers and the scanline renderer.
#include "core/machine.h"

// Returns interrupt bits to request: bit 0 VBlank, bit 1 LCD STAT.
u8 stepLCD(LCD* lcd, i32 cycles);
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
