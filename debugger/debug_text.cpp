/*
 * Turns emulator values into the texts and numbers the debugger windows show, and reads
 * hexadecimal form fields into numbers, refusing rather than wrapping ones too large.
 */
#include "debugger/debug_text.h"

// Returns -1 for any character that is not a hexadecimal digit of either case.
static i32 hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

HexFieldResult parseHexField(const char* text, u32 maxValue, u32* value) {
    if (!text || !text[0]) return HexFieldResult::Empty;
    // A 64-bit total cannot wrap, since adding stops at the first digit that passes maxValue,
    // which is at most 16 times a 32-bit value plus 15.
    u64 result = 0;
    bool tooLarge = false;
    for (const char* c = text; *c; c++) {
        i32 digit = hexDigit(*c);
        if (digit < 0) return HexFieldResult::Invalid;
        // Keep reading after an overflow so that a bad character still says Invalid.
        if (!tooLarge) {
            result = result * 16 + (u64)digit;
            // With maxValue 0xFFFF, "10000" reaches 0x1000 after four digits and 0x10000 after the
            // fifth, which is TooLarge.
            if (result > maxValue) tooLarge = true;
        }
    }
    if (tooLarge) return HexFieldResult::TooLarge;
    *value = (u32)result;
    return HexFieldResult::Ok;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

const char* lcdModeName(i32 mode) {
    switch (mode) {
        case VBlank: return "VBlank";
        case ScanOAM: return "ScanOAM";
        case ScanVRAMAndOAM: return "ScanVRAMAndOAM";
        // Any mode not listed, not only HBlank's own value, shows as "HBlank".
        default: return "HBlank";
    }
}

const char* mbcTypeName(i32 mbcType) {
    switch (mbcType) {
        case MBC0: return "MBC0";
        case MBC1: return "MBC1";
        case MBC3: return "MBC3";
        case MBC5: return "MBC5";
        default: return "?";
    }
}

const char* spriteHeightName(i32 spriteHeight) {
    if (spriteHeight == 16) return "Tall";
    if (spriteHeight == 8) return "Short";
    return "Error";
}

f64 clockSpeed(i32 cyclesThisFrame, long long elapsedMicroseconds) {
    if (elapsedMicroseconds <= 0) return 0.0;
    // Cycles divided by seconds, e.g. 70000 cycles in 16000 microseconds give 4375000 per second.
    return (f64)cyclesThisFrame / ((f64)elapsedMicroseconds / 1000000.0);
}

i32 volumeFromSlider(i32 sliderValue) {
    if (sliderValue < 0) sliderValue = 0;
    if (sliderValue > 100) sliderValue = 100;
    // Integer halving, so slider 75 gives volume 37, which the slider then shows as 74.
    return sliderValue / 2;
}

i32 waveVolumePercent(i32 volumeShift) {
    switch (volumeShift) {
        case 1: return 25;
        case 2: return 50;
        case 3: return 100;
        // Shift 0 and any value outside 1..3 give 0 percent.
        default: return 0;
    }
}
