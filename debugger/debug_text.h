#pragma once
// Texts and values the debugger windows show, kept apart from the drawing so
// they can be checked without a window.
#include "core/machine.h"

enum class HexFieldResult {
    Ok,
    Empty,     // nothing typed
    Invalid,   // a character that is not a hexadecimal digit
    TooLarge,  // above the field's largest value
};

// Reads a whole field of hexadecimal digits. Values above maxValue are
// refused rather than wrapped; *value is written only for Ok.
HexFieldResult parseHexField(const char* text, u32 maxValue, u32* value);

const char* boolText(bool value);
const char* lcdModeName(i32 mode);
const char* mbcTypeName(i32 mbcType);
const char* spriteHeightName(i32 spriteHeight);
// Cycles per second of the last frame; 0 when no time passed.
f64 clockSpeed(i32 cyclesThisFrame, long long elapsedMicroseconds);
// The "Volume" slider shows twice the volume; a typed value outside the
// slider's range is held to it.
i32 volumeFromSlider(i32 sliderValue);
// Channel 3's output level in percent.
i32 waveVolumePercent(i32 volumeShift);
