#pragma once
// The input record shared by the host, the core and the debugger: held flags
// per emulator action and the three code-to-action maps.
#include "foundation/types.h"

#define NUM_INPUT_ACTIONS 18
#define NUM_INPUT_BUCKETS 64

struct InputMapping {
    i32 code;
    i32 action;
};

struct InputState {
    bool saveStateRequested;
    bool loadStateRequested;
    bool escapeDown;
    bool enterDown;
    bool actionsDown[NUM_INPUT_ACTIONS];
    i32 stateSlot;
    i16 leftStickX;
    i16 leftStickY;
    i32 mouseX;
    i32 mouseY;
};

struct Input {
    enum Action : i32 {
        Left = 0,
        Right,
        Up,
        Down,
        A,
        B,
        Start,
        Select,
        Rewind,
        DebuggerContinue,
        DebuggerStep,
        Mute,
        Pause,
        Reset,
        ShowDebugger,
        ShowHomePath,
        FullScreen,
        ShowControls,
        NumActions
    };

    // Growable heap arrays (foundation/buffer.h); all zeros is an empty map.
    struct CodeToActionMap {
        InputMapping* allMappings;
        InputMapping* buckets[NUM_INPUT_BUCKETS];
    };

    InputState currentInput;
    InputState previousInput;
    CodeToActionMap keyMap;
    CodeToActionMap commandKeyMap;
    CodeToActionMap gamepadMap;
};
static_assert(Input::NumActions == NUM_INPUT_ACTIONS, "one held flag per action");
// The map operations live with the configuration (config/input_map.h).
