/*
 * Zeroes the CPU and MMU whole, keeping the pause flag and every field that describes the
 * cartridge, its files and outside buffers. It then writes the post-boot register values and
 * restarts the rewind ring with this state as its only slot.
 */
#include "core/reset.h"
#include <cstring>
#include "core/cartridge.h"
#include "core/rewind.h"
#include "debugger/debug_state.h"

void reset(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState) {
    (void)programState;
    debug->hitBreakpoint = nullptr;

    // A paused session stays paused across the reset.
    bool isPaused = cpu->isPaused;
    memset(cpu, 0, sizeof(CPU));
    cpu->isPaused = isPaused;

    // Battery-backed RAM keeps its contents; RAM without a battery is cleared.
    if (!mmu->hasBattery && mmu->cartRAMSize > 0) memset(mmu->cartRAM, 0, (size_t)mmu->cartRAMSize);

    // Everything that describes the cartridge and its files survives.
    u8* romData = mmu->romData;
    i64 romSize = mmu->romSize;
    char* romName = mmu->romName;
    i64 romNameLen = mmu->romNameLen;
    MBCType mbcType = mmu->mbcType;
    bool hasRAM = mmu->hasRAM, hasBattery = mmu->hasBattery, hasRTC = mmu->hasRTC;
    u8* cartRAM = mmu->cartRAM;
    i64 cartRAMSize = mmu->cartRAMSize;
    RTC rtc = mmu->rtc;
    PaletteColor* screen = mmu->lcd.screen;
    PaletteColor* backBuffer = mmu->lcd.backBuffer;
    SoundFrame* frames = mmu->soundFramesBuffer.data;
    i64 framesLen = mmu->soundFramesBuffer.len;
    u8* batteryRAM = mmu->batteryRAM;
    u64 batteryRAMSize = mmu->batteryRAMSize;
    MemoryMappedFileHandle* batteryFileHandle = mmu->batteryFileHandle;
    RTCFileState* rtcFileState = mmu->rtcFileState;

    memset(mmu, 0, sizeof(MMU));
    mmu->romData = romData;
    mmu->romSize = romSize;
    mmu->romName = romName;
    mmu->romNameLen = romNameLen;
    mmu->mbcType = mbcType;
    mmu->hasRAM = hasRAM;
    mmu->hasBattery = hasBattery;
    mmu->hasRTC = hasRTC;
    mmu->cartRAM = cartRAM;
    mmu->cartRAMSize = cartRAMSize;
    mmu->rtc = rtc;
    mmu->lcd.screen = screen;
    mmu->lcd.backBuffer = backBuffer;
    mmu->soundFramesBuffer.data = frames;
    mmu->soundFramesBuffer.len = framesLen;
    // Without a battery these stay null from the memset.
    if (hasBattery) {
        mmu->batteryRAM = batteryRAM;
        mmu->batteryRAMSize = batteryRAMSize;
        mmu->batteryFileHandle = batteryFileHandle;
        mmu->rtcFileState = rtcFileState;
    }

    // The memset cleared the masks; they are rebuilt from the kept sizes.
    mmu->ramBankMask = (u32)calculateMaxBank(mmu->cartRAMSize);
    mmu->romBankMask = (u32)calculateMaxBank(mmu->romSize);

    cpu->PC = 0x0100;
    cpu->SP = 0xFFFE;
    cpu->A = 0x01;
    cpu->F = 0xB0;
    cpu->B = 0x00;
    cpu->C = 0x0D;
    cpu->D = 0x00;
    cpu->E = 0xD8;
    cpu->H = 0x01;
    cpu->L = 0x4D;

    mmu->currentROMBank = 1;
    JoyPad* pad = &mmu->joyPad;
    // 1 is released for every button, and group 2 selects neither group.
    pad->start = pad->select = pad->b = pad->a = 1;
    pad->down = pad->up = pad->left = pad->right = 1;
    pad->selectedButtonGroup = 2;
    mmu->divider = 0xCF;
    mmu->timerIncrementRate = 1024;
    mmu->noiseChannel.shiftValue = 1;

    LCD* lcd = &mmu->lcd;
    lcd->isEnabled = true;
    lcd->mode = VBlank;
    lcd->modeClock = 116;
    lcd->ly = 153;
    lcd->stat = 0x82;
    lcd->backgroundPalette[0] = Black;
    lcd->backgroundTileSet = 1;
    lcd->spriteHeight = 8;

    // Emptying the ring first makes the fresh state the oldest slot, so rewinding stops there.
    debug->rewindIndex = 0;
    debug->numStatesSaved = 0;
    saveRewindState(cpu, mmu, debug);
}
