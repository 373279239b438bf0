/*
 * Parallel tables for named keys and gamepad buttons, each indexed by the MovementKeyMapping or
 * GamepadMapping enumerator, so index i in a name table, a code table and a text table all
 * describe the same control. Config parsing goes from a name to an index with
 * findNameIgnoringCase. The dialog goes the other way, from a media-library code to its text, by
 * linear search.
 */
#include "config/key_names.h"

const char* const movementKeyMappingNames[NUM_MOVEMENT_KEY_MAPPINGS] = {
    "Enter", "Backspace", "Tab", "SpaceBar", "Up", "Down", "Left", "Right",
};

const char* const gamepadMappingNames[NUM_GAMEPAD_MAPPINGS] = {
    "A",  "B",    "X",    "Y",     "Start", "Back", "LeftBumper", "RightBumper", "LeftTrigger",
    "RightTrigger", "Up", "Down", "Left", "Right", "Guide",
};

const i32 movementKeyMappingToSDLKeyCode[NUM_MOVEMENT_KEY_MAPPINGS] = {
    13, 8, 9, 32, 0x40000052, 0x40000051, 0x40000050, 0x4000004F,
};

const i32 gamepadMappingToSDLButton[NUM_GAMEPAD_MAPPINGS] = {
    0, 1, 2, 3, 6, 4, 9, 10, GAMEPAD_LEFT_TRIGGER_CODE, GAMEPAD_RIGHT_TRIGGER_CODE, 11, 12, 13, 14, 5,
};

const char* const movementKeyMappingToString[NUM_MOVEMENT_KEY_MAPPINGS] = {
    "Enter", "Backspace", "Tab", "Space Bar", "Up Arrow", "Down Arrow", "Left Arrow", "Right Arrow",
};

const char* const gamepadMappingToString[NUM_GAMEPAD_MAPPINGS] = {
    "A Button",     "B Button",     "X Button",      "Y Button", "Start Button",
    "Back Button",  "Left Bumper",  "Right Bumper",  "Left Trigger", "Right Trigger",
    "D-Pad Up",     "D-Pad Down",   "D-Pad Left",    "D-Pad Right", "Guide Button",
};

static char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

i32 findNameIgnoringCase(const char* const* names, i32 count, const char* text, i64 length) {
    for (i32 i = 0; i < count; i++) {
        const char* name = names[i];
        i64 n = 0;
        while (n < length && name[n] && lowerAscii(name[n]) == lowerAscii(text[n])) n++;
        if (n == length && name[n] == 0) return i;
    }
    return -1;
}

const char* gamepadButtonName(i32 code) {
    for (i32 i = 0; i < NUM_GAMEPAD_MAPPINGS; i++) {
        // The first match wins. The trigger pseudo-codes are in the table, so -2 and -3 get names
        // too.
        if (gamepadMappingToSDLButton[i] == code) return gamepadMappingToString[i];
    }
    return nullptr;
}

const char* namedKeyName(i32 keyCode) {
    for (i32 i = 0; i < NUM_MOVEMENT_KEY_MAPPINGS; i++) {
        if (movementKeyMappingToSDLKeyCode[i] == keyCode) return movementKeyMappingToString[i];
    }
    return nullptr;
}
