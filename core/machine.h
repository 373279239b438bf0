/*
 * Defines the plain records of the emulated machine: the CPU registers and cycle counters, and an
 * MMU that holds, by value, the LCD with its video memory and both frame buffers, the joypad, the
 * clock and the four sound channel records, next to the cartridge, timer and interrupt state. The
 * MMU reaches the ROM image, cartridge RAM, battery file and sound ring only through pointers to
 * storage outside it, so a byte copy shares those buffers. Reset, rewind and state loading
 * therefore save and put back those pointers by hand around each copy.
 */
#pragma once
// The plain records that hold the whole emulated machine. They are trivially
// copyable: rewind slots, instruction recording and the roll-back of a failed
// state load copy them byte for byte.
#include <cstddef>
#include <type_traits>
#include "foundation/types.h"

struct MemoryMappedFileHandle;

// The values are the mode numbers: stepLCD indexes LCD_MODE_LENGTH with mode & 3, and a loaded
// state above ScanVRAMAndOAM is rejected.
enum LCDMode : i32 {
    HBlank = 0,
    VBlank = 1,
    ScanOAM = 2,
    ScanVRAMAndOAM = 3,
};

// Numbered 0 to 3 in order, not by the controller's own number, so MBC3 is 2; a state file must
// carry the running cartridge's value.
enum MBCType : i32 {
    MBC0 = 0,
    MBC1 = 1,
    MBC3 = 2,
    MBC5 = 3,
};

// Shades from lightest (0) to darkest (3); palettes and both screen buffers hold only these, and a
// loaded state with any value above 3 is refused.
enum PaletteColor : u32 {
    White = 0,
    LightGray = 1,
    DarkGray = 2,
    Black = 3,
};

#define SCREEN_WIDTH 160
#define SCREEN_HEIGHT 144
#define CPU_CLOCK_HZ 4194304
// 154 lines of 456 cycles each: 154 × 456 = 70224, about 59.7 frames per second at CPU_CLOCK_HZ.
#define CYCLES_PER_FRAME 70224
#define SOUND_RING_CAPACITY 69905

struct CPU {
    u16 PC;
    u16 SP;
    u8 A;
    u8 B;
    u8 C;
    u8 D;
    u8 E;
    u8 F;
    u8 H;
    u8 L;
    // A loaded state must hold 0 to 2^62 here.
    i64 totalCycles;
    i32 instructionCycles;
    // A loaded state must hold 0 to 3 here.
    i32 leftOverCyclesFromPreviousFrame;
    i32 cyclesThisFrame;
    bool enableInterrupts;
    bool isHalted;
    bool isPaused;
    bool didHitIllegalOpcode;
};

struct SoundFrame {
    i16 left;
    i16 right;
};

// data points to storage outside the record. For a loaded state, readIndex and writeIndex must be
// below len (both 0 when len is 0), and numItemsQueued at most len.
template <typename T>
struct CircularBuffer {
    T* data;
    i64 len;
    i64 writeIndex;
    i64 readIndex;
    i64 numItemsQueued;
};

// screen and backBuffer point into this record's own screenStorage and backBufferStorage, and
// trade places between the two. A state file stores only which array is on screen, and the
// pointers are re-aimed on load.
struct LCD {
    PaletteColor backgroundPalette[4];
    PaletteColor spritePalette0[4];
    PaletteColor spritePalette1[4];
    u8 videoRAM[8192];
    u8 oam[160];
    LCDMode mode;
    // Cycles spent so far in the current mode; stepLCD changes mode once this reaches
    // LCD_MODE_LENGTH[mode].
    i32 modeClock;
    // Only 8 or 16 are accepted from a state file.
    i32 spriteHeight;
    bool isBackgroundEnabled;
    bool isWindowEnabled;
    bool isEnabled;
    bool isOAMEnabled;
    u8 scx;
    u8 scy;
    u8 wx;
    u8 wy;
    u8 ly;
    u8 stat;
    u8 lyc;
    // These three select between two tables, so a loaded state allows only 0 or 1.
    u8 backgroundTileMap;
    u8 backgroundTileSet;
    u8 windowTileMap;
    i32 numScreensToSkip;
    PaletteColor* screen;
    PaletteColor* backBuffer;
    PaletteColor screenStorage[SCREEN_WIDTH * SCREEN_HEIGHT];
    PaletteColor backBufferStorage[SCREEN_WIDTH * SCREEN_HEIGHT];
};

// 0 pressed, 1 released.
struct JoyPad {
    i32 start;
    i32 select;
    i32 b;
    i32 a;
    i32 down;
    i32 up;
    i32 left;
    i32 right;
    i32 selectedButtonGroup;  // 0 buttons, 1 directions, 2 none
};

// Reads return the latched copies, which writeRTCLatch fills from the live registers. Register
// writes and syncRTCTime change the live ones. wallClockTime is the host time of the last advance.
struct RTC {
    u8 latchState;
    bool isStopped;
    bool didOverflow;
    i64 wallClockTime;
    u8 seconds;
    u8 minutes;
    u8 hours;
    u8 days;
    u8 daysHigh;
    u8 latchedSeconds;
    u8 latchedMinutes;
    u8 latchedHours;
    u8 latchedDays;
    u8 latchedMisc;
};

// The clock block stored after the cartridge RAM in the battery file.
struct RTCFileState {
    u32 seconds;
    u32 minutes;
    u32 hours;
    u32 days;
    u32 daysHigh;
    u32 latchedSeconds;
    u32 latchedMinutes;
    u32 latchedHours;
    u32 latchedDays;
    u32 latchedMisc;
    // Host seconds of the last advance; syncRTCTime adds the time since then to the registers
    // above.
    i64 wallClockTime;
};
// The clock block is a file format: 48 bytes, each field at its own offset.
static_assert(sizeof(RTCFileState) == 48, "the clock block is 48 bytes");
static_assert(offsetof(RTCFileState, seconds) == 0 && offsetof(RTCFileState, minutes) == 4 &&
                  offsetof(RTCFileState, hours) == 8 && offsetof(RTCFileState, days) == 12 &&
                  offsetof(RTCFileState, daysHigh) == 16,
              "the live registers come first");
static_assert(offsetof(RTCFileState, latchedSeconds) == 20 &&
                  offsetof(RTCFileState, latchedMinutes) == 24 &&
                  offsetof(RTCFileState, latchedHours) == 28 &&
                  offsetof(RTCFileState, latchedDays) == 32 &&
                  offsetof(RTCFileState, latchedMisc) == 36,
              "then the latched copies");
static_assert(offsetof(RTCFileState, wallClockTime) == 40, "then the time of the last update");

struct MMU {
    struct SquareWave1 {
        u8 sweepPeriod;
        u8 sweepShift;
        bool isSweepNegated;
        u32 waveForm;
        u8 positionInWaveForm;
        u8 lengthCounter;
        bool isLengthCounterEnabled;
        u8 startingVolume;
        u8 currentVolume;
        bool shouldIncreaseVolume;
        u8 volumeEnvelopPeriod;
        u16 toneFrequency;
        u16 tonePeriod;
        bool isEnabled;
        bool isDACEnabled;
        i32 channelEnabledState;
        i32 frequencyClock;
        i32 volumeEnvelopeClock;
        i32 sweepClock;
        u16 sweepShadowReg;
        bool isSweepEnabled;
    };

    struct SquareWave2 {
        u32 waveForm;
        u8 positionInWaveForm;
        u8 lengthCounter;
        bool isLengthCounterEnabled;
        u8 startingVolume;
        u8 currentVolume;
        bool shouldIncreaseVolume;
        u8 volumeEnvelopPeriod;
        u16 toneFrequency;
        u16 tonePeriod;
        bool isEnabled;
        bool isDACEnabled;
        i32 channelEnabledState;
        i32 frequencyClock;
        i32 volumeEnvelopeClock;
    };

    struct Wave {
        u16 lengthCounter;
        bool isLengthCounterEnabled;
        u16 toneFrequency;
        u16 tonePeriod;
        bool isEnabled;
        bool isDACEnabled;
        u8 currentSample;
        u8 currentSampleIndex;
        i32 volumeShift;
        i32 frequencyClock;
        u8 waveTable[16];
        i32 channelEnabledState;
    };

    struct Noise {
        u16 lengthCounter;
        bool isLengthCounterEnabled;
        u8 startingVolume;
        u8 currentVolume;
        bool shouldIncreaseVolume;
        u8 volumeEnvelopPeriod;
        i32 volumeEnvelopeClock;
        bool isEnabled;
        bool isDACEnabled;
        u8 divisorCode;
        i32 tonePeriod;
        u16 shiftValue;
        bool is7BitMode;
        i32 frequencyClock;
        i32 channelEnabledState;
    };

    CircularBuffer<SoundFrame> soundFramesBuffer;
    u8 workingRAM[8192];
    u8 zeroPageRAM[127];
    LCD lcd;
    JoyPad joyPad;
    // Pointers to storage owned outside the MMU; reset carries them across its memset, and rewind
    // and state loading restore the live ones after copying a whole record.
    u8* romData;
    i64 romSize;
    u16 currentROMBank;
    char* romName;
    i64 romNameLen;
    // Set by reset from calculateMaxBank(romSize); a loaded currentROMBank may exceed it only up
    // to bank 1.
    u32 romBankMask;
    MBCType mbcType;
    u8* cartRAM;
    i64 cartRAMSize;
    u32 ramBankMask;
    // The mapped battery file: cartRAMSize bytes of RAM, then an RTCFileState when hasRTC, which
    // rtcFileState points at; a load checks the size matches.
    u8* batteryRAM;
    u64 batteryRAMSize;
    MemoryMappedFileHandle* batteryFileHandle;
    RTCFileState* rtcFileState;
    // With hasRTC, values 8 to 15 are accepted as a clock register select rather than a RAM bank.
    u8 currentRAMBank;
    bool isCartRAMEnabled;
    bool hasRAM;
    bool hasBattery;
    // Bits as in the INTERRUPT_ defines below.
    u8 requestedInterrupts;
    u8 enabledInterrupts;
    i32 bankingMode;
    bool hasRTC;
    RTC rtc;
    bool isDMAOccurring;
    u16 currentDMAAddress;
    i32 cyclesSinceLastDMACopy;
    i32 cyclesSinceDividerIncrement;
    u8 divider;
    i32 cyclesSinceTimerIncrement;
    i32 timerIncrementRate;
    u8 timer;
    u8 timerModulo;
    bool isTimerEnabled;
    u8 NR10, NR11, NR12, NR13, NR14;
    u8 NR21, NR22, NR23, NR24;
    u8 NR30, NR31, NR32, NR33, NR34;
    u8 NR41, NR42, NR43, NR44;
    u8 NR50, NR51, NR52;
    bool isSoundEnabled;
    SquareWave1 squareWave1Channel;
    SquareWave2 squareWave2Channel;
    Wave waveChannel;
    Noise noiseChannel;
    i32 ticksSinceLastLengthCounter;
    i32 ticksSinceLastEnvelop;
    i32 ticksSinceLastSweep;
    i32 cyclesSinceLastSoundSample;
    i32 cyclesSinceLastFrameSequencer;
    i32 masterLeftVolume;
    i32 masterRightVolume;
    // Cycles of earlier steps not yet given to the sound, LCD, divider and
    // timer stages, and how many may be held back before one of them reaches
    // an event (see flushStages). Both 0 at the end of every frame.
    i32 pendingStageCycles;
    i32 stageCyclesBeforeEvent;
};

static_assert(std::is_trivially_copyable<CPU>::value, "CPU is copied whole");
static_assert(std::is_trivially_copyable<MMU>::value, "MMU is copied whole");

// Interrupt bits of IF and IE.
#define INTERRUPT_VBLANK 0x01
#define INTERRUPT_LCD_STAT 0x02
#define INTERRUPT_TIMER 0x04
#define INTERRUPT_SERIAL 0x08
#define INTERRUPT_JOYPAD 0x10
