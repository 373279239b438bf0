#pragma once
// Everything the debugger keeps between frames, and the rewind and
// instruction-recording rings, which the core uses with the window closed too.
#include "core/machine.h"

enum BreakpointType : i32 {
    PC = 0,        // stop when the program counter compares true
    Register = 1,  // stop when a register changes
    Hardware = 2,  // stop on a write to a memory address
};

enum BreakpointOP : i32 {
    Equal = 0,
    LessThan = 1,
    GreaterThan = 2,
};

// Scoped: X11 headers define None as a macro.
enum class BreakpointExpectedValueType : i32 {
    None = 0,
    AnyValue = 1,
    CustomValue = 2,
    BitsAreSet = 3,
    BitsAreCleared = 4,
};

struct Breakpoint {
    BreakpointType type;
    bool isActive;
    bool isDisabled;
    BreakpointOP op;
    union {
        u16 address;
        char registerName[3];
    };
    BreakpointExpectedValueType expectedValueType;
    u16 oldValue;
    u16 newValue;
    u16 expectedValue;
};

struct SavedState {
    CPU cpu;
    MMU mmu;
};

struct TileView {
    bool needsUpdate;
    i32 pixels[64];
    void* texture;  // the platform's texture, also the interface's texture id
};

#define NUM_BREAKPOINTS 16
#define NUM_REWIND_STATES 60
#define NUM_RECORDED_STATES 60
#define NUM_TILES 512

struct GameBoyDebug {
    Breakpoint breakpoints[NUM_BREAKPOINTS];
    Breakpoint* hitBreakpoint;
    bool isDebuggerOpen;
    bool wantsKeyboard;
    bool showDisassembler;
    bool showMemoryViewer;
    bool showSoundDebug;
    bool showOAMDebug;
    bool showBreakpoints;
    bool showBackgroundTiles;
    bool isSquareWave1Disabled;
    bool isSquareWave2Disabled;
    bool isWaveDisabled;
    bool isNoiseDisabled;
    i64 numBreakpoints;
    u16 disassemblyLineAddresses[65536];
    char disassembledInstructions[65536][32];
    char searchText[32];
    bool hasSearchResult;
    bool isSearchTextNotFound;
    i64 searchResultLine;
    i64 numDisassemblyLines;
    bool shouldRefreshDisassembly;
    bool wasPaused;
    i64 rewindIndex;
    i64 numStatesSaved;
    i64 timeSinceLastRewindSave;
    f64 frameTime;
    SavedState rewindStates[NUM_REWIND_STATES];
    SavedState recordedStates[NUM_RECORDED_STATES];
    i32 numInstructionsRecorded;
    i64 recordIndex;
    bool isDebugRecordingEnabled;
    TileView tiles[NUM_TILES];
    char textInput[32];
    char* textInputCursor;
    i32 keyCode;
    bool isKeyDown;
    bool isShiftDown;
    bool isCtrlDown;
    bool isAltDown;
    bool isSuperDown;
    i32 mouseX;
    i32 mouseY;
    i32 mouseWheel;
    bool isLeftMouseDown;
    bool isRightMouseDown;
    bool isMiddleMouseDown;
};
