#pragma once
// Names and media-library codes of the keys and gamepad buttons that a
// config.txt value can name by a word.
#include "foundation/types.h"

enum class MovementKeyMapping : i32 {
    Enter = 0,
    Backspace,
    Tab,
    SpaceBar,
    Up,
    Down,
    Left,
    Right,
    Count
};

enum class GamepadMapping : i32 {
    A = 0,
    B,
    X,
    Y,
    Start,
    Back,
    LeftBumper,
    RightBumper,
    LeftTrigger,
    RightTrigger,
    Up,
    Down,
    Left,
    Right,
    Guide,
    Count
};

#define NUM_MOVEMENT_KEY_MAPPINGS ((i32)MovementKeyMapping::Count)
#define NUM_GAMEPAD_MAPPINGS ((i32)GamepadMapping::Count)

// The triggers are axes to the media library; the main loop reports them as
// these two button codes.
#define GAMEPAD_LEFT_TRIGGER_CODE (-2)
#define GAMEPAD_RIGHT_TRIGGER_CODE (-3)

// Spelling in config.txt, indexed by the enumerator.
extern const char* const movementKeyMappingNames[NUM_MOVEMENT_KEY_MAPPINGS];
extern const char* const gamepadMappingNames[NUM_GAMEPAD_MAPPINGS];

// Media-library key code or controller button code, indexed by the enumerator.
extern const i32 movementKeyMappingToSDLKeyCode[NUM_MOVEMENT_KEY_MAPPINGS];
extern const i32 gamepadMappingToSDLButton[NUM_GAMEPAD_MAPPINGS];

// Texts of the controls dialog, indexed by the enumerator.
extern const char* const movementKeyMappingToString[NUM_MOVEMENT_KEY_MAPPINGS];
extern const char* const gamepadMappingToString[NUM_GAMEPAD_MAPPINGS];

// Index of the name matching text[0..length) with letter case ignored, or -1.
i32 findNameIgnoringCase(const char* const* names, i32 count, const char* text, i64 length);

// Dialog text of a controller button code or of a named key code; null when
// the code has none.
const char* gamepadButtonName(i32 code);
const char* namedKeyName(i32 keyCode);
