#include "core/save_state.h"
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <type_traits>
#include "core/cartridge.h"
#include "core/notifications.h"
#include "core/program_state.h"
#include "core/rtc.h"
#include "core/step.h"
#include "foundation/buffer.h"
#include "foundation/clock.h"
#include "foundation/strings.h"

// Fields are written in the machine's own byte order, which the file's
// little-endian layout then matches.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "state files are little-endian");
static_assert(sizeof(SoundFrame) == 4, "a sound frame is stored as left then right");

typedef FileSystemResultCode Code;

// The largest cartridge RAM a header can ask for.
#define MAX_CART_RAM_SIZE (128 * 1024)
#define MAX_TITLE_LENGTH 16

static Code codeForErrno(int error) {
    switch (error) {
        case EIO: return Code::IOError;
        case ENOSPC: return Code::OutOfDiskSpace;
        case EACCES: return Code::PermissionDenied;
        default: return Code::UnknownError;
    }
}

Code checkResult(size_t itemCount, SerializingState* state) {
    if (itemCount == 1) return Code::Success;
    // Without the error flag the stream simply ended early.
    if (!ferror(state->file)) return Code::UnknownError;
    return codeForErrno(errno);
}

Code checkWriteResult(size_t itemCount, SerializingState* state) {
    return checkResult(itemCount, state);
}

// One field as one item of its own width. Fields after the title exist from
// version 1 on; an older file carries none of them.
static Code moveBytes(void* bytes, size_t size, SerializingState* state, const char* name) {
    if (state->version < 1 || size == 0) return Code::Success;
    size_t count = state->isWriting ? fwrite(bytes, size, 1, state->file)
                                    : fread(bytes, size, 1, state->file);
    if (count == 1) return Code::Success;
    Code code = state->isWriting ? checkWriteResult(count, state) : checkResult(count, state);
    fprintf(stderr, "ERROR: Failed to write data->%s\n", name);
    return code;
}

template <typename T>
static Code moveField(T* field, SerializingState* state, const char* name) {
    static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value || std::is_array<T>::value,
                  "records are moved field by field");
    return moveBytes(field, sizeof(T), state, name);
}

// A file may hold any byte where a flag belongs; the flag only ever gets 0 or 1.
static Code moveField(bool* field, SerializingState* state, const char* name) {
    u8 byte = *field ? 1 : 0;
    Code code = moveBytes(&byte, 1, state, name);
    if (code == Code::Success && !state->isWriting) *field = byte != 0;
    return code;
}

// A field that must equal the running machine's.
template <typename T>
static Code moveCompared(T* field, SerializingState* state, const char* name) {
    T before = *field;
    Code code = moveField(field, state, name);
    if (code != Code::Success) return code;
    if (*field != before) {
        fprintf(stderr, "ERROR: data->%s is not the same!\n", name);
        return Code::UnknownError;
    }
    return Code::Success;
}

#define MOVE(field)                                                     \
    do {                                                                \
        Code moved_ = moveField(&data->field, state, #field);          \
        if (moved_ != Code::Success) return moved_;                     \
    } while (0)

#define MOVE_COMPARED(field)                                            \
    do {                                                                \
        Code moved_ = moveCompared(&data->field, state, #field);       \
        if (moved_ != Code::Success) return moved_;                     \
    } while (0)

#define MOVE_RECORD(record, field)                                      \
    do {                                                                \
        Code moved_ = serialize(record, state);                         \
        if (moved_ != Code::Success) {                                  \
            fprintf(stderr, "ERROR: Failed to write data->%s\n", field); \
            return moved_;                                              \
        }                                                               \
    } while (0)

Code serialize(CPU* data, SerializingState* state) {
    MOVE(PC);
    MOVE(SP);
    MOVE(A);
    MOVE(B);
    MOVE(C);
    MOVE(D);
    MOVE(E);
    MOVE(F);
    MOVE(H);
    MOVE(L);
    MOVE(totalCycles);
    MOVE(instructionCycles);
    MOVE(leftOverCyclesFromPreviousFrame);
    MOVE(enableInterrupts);
    MOVE(isHalted);
    MOVE(isPaused);
    MOVE(didHitIllegalOpcode);
    return Code::Success;
}

Code serialize(CircularBuffer<SoundFrame>* data, SerializingState* state) {
    MOVE_COMPARED(len);
    MOVE(numItemsQueued);
    MOVE(readIndex);
    MOVE(writeIndex);
    // The whole array, queued or not; its length was just checked.
    size_t bytes = data->len > 0 ? (size_t)data->len * sizeof(SoundFrame) : 0;
    return moveBytes(data->data, bytes, state, "data");
}

Code serialize(LCD* data, SerializingState* state) {
    MOVE(backgroundPalette);
    MOVE(spritePalette0);
    MOVE(spritePalette1);
    MOVE(videoRAM);
    MOVE(oam);
    MOVE(mode);
    MOVE(modeClock);
    MOVE(spriteHeight);
    MOVE(isBackgroundEnabled);
    MOVE(isWindowEnabled);
    MOVE(isEnabled);
    MOVE(isOAMEnabled);
    MOVE(scx);
    MOVE(scy);
    MOVE(wx);
    MOVE(wy);
    MOVE(ly);
    MOVE(stat);
    MOVE(lyc);
    MOVE(backgroundTileMap);
    MOVE(backgroundTileSet);
    MOVE(windowTileMap);
    MOVE(numScreensToSkip);

    // Which storage is on screen, in place of the two pointers.
    if (state->version >= 1) {
        u8 isSwapped = data->screen == data->screenStorage ? 1 : 0;
        size_t count = state->isWriting ? fwrite(&isSwapped, 1, 1, state->file)
                                        : fread(&isSwapped, 1, 1, state->file);
        if (count != 1) {
            Code code = state->isWriting ? checkWriteResult(count, state) : checkResult(count, state);
            fputs(state->isWriting ? "ERROR: Failed to write isSwapped\n"
                                   : "ERROR: Failed to read isSwapped\n",
                  stderr);
            return code;
        }
        if (!state->isWriting) {
            data->screen = isSwapped ? data->screenStorage : data->backBufferStorage;
            data->backBuffer = isSwapped ? data->backBufferStorage : data->screenStorage;
        }
    }

    MOVE(screenStorage);
    MOVE(backBufferStorage);
    return Code::Success;
}

Code serialize(JoyPad* data, SerializingState* state) {
    MOVE(start);
    MOVE(select);
    MOVE(b);
    MOVE(a);
    MOVE(down);
    MOVE(up);
    MOVE(left);
    MOVE(right);
    MOVE(selectedButtonGroup);
    return Code::Success;
}

// Not the record's order: the live registers come before the time.
Code serialize(RTC* data, SerializingState* state) {
    MOVE(latchState);
    MOVE(isStopped);
    MOVE(didOverflow);
    MOVE(seconds);
    MOVE(minutes);
    MOVE(hours);
    MOVE(days);
    MOVE(daysHigh);
    MOVE(wallClockTime);
    MOVE(latchedSeconds);
    MOVE(latchedMinutes);
    MOVE(latchedHours);
    MOVE(latchedDays);
    MOVE(latchedMisc);
    return Code::Success;
}

Code serialize(MMU::SquareWave1* data, SerializingState* state) {
    MOVE(sweepPeriod);
    MOVE(sweepShift);
    MOVE(isSweepNegated);
    MOVE(waveForm);
    MOVE(positionInWaveForm);
    MOVE(lengthCounter);
    MOVE(isLengthCounterEnabled);
    MOVE(startingVolume);
    MOVE(currentVolume);
    MOVE(shouldIncreaseVolume);
    MOVE(volumeEnvelopPeriod);
    MOVE(toneFrequency);
    MOVE(tonePeriod);
    MOVE(isEnabled);
    MOVE(isDACEnabled);
    MOVE(channelEnabledState);
    MOVE(frequencyClock);
    MOVE(volumeEnvelopeClock);
    MOVE(sweepClock);
    MOVE(sweepShadowReg);
    MOVE(isSweepEnabled);
    return Code::Success;
}

Code serialize(MMU::SquareWave2* data, SerializingState* state) {
    MOVE(waveForm);
    MOVE(positionInWaveForm);
    MOVE(lengthCounter);
    MOVE(isLengthCounterEnabled);
    MOVE(startingVolume);
    MOVE(currentVolume);
    MOVE(shouldIncreaseVolume);
    MOVE(volumeEnvelopPeriod);
    MOVE(toneFrequency);
    MOVE(tonePeriod);
    MOVE(isEnabled);
    MOVE(isDACEnabled);
    MOVE(channelEnabledState);
    MOVE(frequencyClock);
    MOVE(volumeEnvelopeClock);
    return Code::Success;
}

Code serialize(MMU::Wave* data, SerializingState* state) {
    MOVE(lengthCounter);
    MOVE(isLengthCounterEnabled);
    MOVE(toneFrequency);
    MOVE(tonePeriod);
    MOVE(isEnabled);
    MOVE(isDACEnabled);
    MOVE(currentSample);
    MOVE(currentSampleIndex);
    MOVE(volumeShift);
    MOVE(frequencyClock);
    MOVE(waveTable);
    MOVE(channelEnabledState);
    return Code::Success;
}

Code serialize(MMU::Noise* data, SerializingState* state) {
    MOVE(lengthCounter);
    MOVE(isLengthCounterEnabled);
    MOVE(startingVolume);
    MOVE(currentVolume);
    MOVE(shouldIncreaseVolume);
    MOVE(volumeEnvelopPeriod);
    MOVE(volumeEnvelopeClock);
    MOVE(isEnabled);
    MOVE(isDACEnabled);
    MOVE(divisorCode);
    MOVE(tonePeriod);
    MOVE(shiftValue);
    MOVE(is7BitMode);
    MOVE(frequencyClock);
    MOVE(channelEnabledState);
    return Code::Success;
}

Code serialize(MMU* data, SerializingState* state) {
    MOVE_RECORD(&data->soundFramesBuffer, "soundFramesBuffer");
    MOVE(workingRAM);
    MOVE(zeroPageRAM);
    MOVE_RECORD(&data->lcd, "lcd");
    MOVE_RECORD(&data->joyPad, "joyPad");

    MOVE_COMPARED(romSize);
    MOVE_COMPARED(romNameLen);
    MOVE_COMPARED(mbcType);
    MOVE_COMPARED(hasRAM);
    MOVE_COMPARED(hasBattery);

    if (data->hasRAM) {
        size_t bytes = data->cartRAMSize > 0 ? (size_t)data->cartRAMSize : 0;
        Code moved = moveBytes(data->cartRAM, bytes, state, "cartRAM");
        if (moved != Code::Success) return moved;
        MOVE_COMPARED(cartRAMSize);
    }

    MOVE(currentROMBank);
    MOVE(currentRAMBank);
    MOVE(isCartRAMEnabled);
    MOVE(requestedInterrupts);
    MOVE(enabledInterrupts);
    MOVE(bankingMode);
    // Compared, not taken: a file never switches the cartridge's clock on or off.
    MOVE_COMPARED(hasRTC);

    if (data->hasRTC) {
        // The clock itself lives in the battery file; the copy in a state
        // file is read past and dropped.
        RTC scratch = data->rtc;
        MOVE_RECORD(state->isWriting ? &data->rtc : &scratch, "rtc");
    }

    MOVE(isDMAOccurring);
    MOVE(currentDMAAddress);
    MOVE(cyclesSinceLastDMACopy);
    MOVE(cyclesSinceDividerIncrement);
    MOVE(divider);
    MOVE(cyclesSinceTimerIncrement);
    MOVE(timerIncrementRate);
    MOVE(timer);
    MOVE(timerModulo);
    MOVE(isTimerEnabled);
    MOVE(NR10);
    MOVE(NR11);
    MOVE(NR12);
    MOVE(NR13);
    MOVE(NR14);
    MOVE(NR21);
    MOVE(NR22);
    MOVE(NR23);
    MOVE(NR24);
    MOVE(NR30);
    MOVE(NR31);
    MOVE(NR32);
    MOVE(NR33);
    MOVE(NR34);
    MOVE(NR41);
    MOVE(NR42);
    MOVE(NR43);
    MOVE(NR44);
    MOVE(NR50);
    MOVE(NR51);
    MOVE(NR52);
    MOVE(isSoundEnabled);

    MOVE_RECORD(&data->squareWave1Channel, "squareWave1Channel");
    MOVE_RECORD(&data->squareWave2Channel, "squareWave2Channel");
    MOVE_RECORD(&data->waveChannel, "waveChannel");
    MOVE_RECORD(&data->noiseChannel, "noiseChannel");

    MOVE(ticksSinceLastLengthCounter);
    MOVE(ticksSinceLastEnvelop);
    MOVE(ticksSinceLastSweep);
    MOVE(cyclesSinceLastSoundSample);
    MOVE(cyclesSinceLastFrameSequencer);
    MOVE(masterLeftVolume);
    MOVE(masterRightVolume);
    return Code::Success;
}

// Range checks of a state read from a file: every field that indexes,
// divides, shifts or drives a catch-up loop must hold a value the running
// machine can reach. Each returns the first bad field's name, or null.

static bool areShades(const PaletteColor* colors, i64 n) {
    u32 any = 0;
    for (i64 i = 0; i < n; i++) any |= (u32)colors[i];
    return any <= 3;
}

// Far beyond any real run (35,000 years of emulated time), far below the
// point where the counter would overflow.
#define MAX_TOTAL_CYCLES ((i64)1 << 62)

static const char* cpuFieldOutOfRange(const CPU* cpu) {
    if (cpu->totalCycles < 0 || cpu->totalCycles > MAX_TOTAL_CYCLES) return "totalCycles";
    if ((u32)cpu->leftOverCyclesFromPreviousFrame > 3) return "leftOverCyclesFromPreviousFrame";
    return nullptr;
}

static const char* mmuFieldOutOfRange(const MMU* mmu) {
    const CircularBuffer<SoundFrame>* ring = &mmu->soundFramesBuffer;
    if (ring->len > 0) {
        if ((u64)ring->readIndex >= (u64)ring->len) return "readIndex";
        if ((u64)ring->writeIndex >= (u64)ring->len) return "writeIndex";
    } else {
        if (ring->readIndex != 0) return "readIndex";
        if (ring->writeIndex != 0) return "writeIndex";
    }
    if ((u64)ring->numItemsQueued > (u64)ring->len) return "numItemsQueued";

    const LCD* lcd = &mmu->lcd;
    if (!areShades(lcd->backgroundPalette, 4)) return "backgroundPalette";
    if (!areShades(lcd->spritePalette0, 4)) return "spritePalette0";
    if (!areShades(lcd->spritePalette1, 4)) return "spritePalette1";
    if ((u32)lcd->mode > ScanVRAMAndOAM) return "mode";
    if (lcd->spriteHeight != 8 && lcd->spriteHeight != 16) return "spriteHeight";
    if (lcd->ly > 153) return "ly";
    if (lcd->backgroundTileMap > 1) return "backgroundTileMap";
    if (lcd->backgroundTileSet > 1) return "backgroundTileSet";
    if (lcd->windowTileMap > 1) return "windowTileMap";
    // The host looks each pixel's shade up in a table of four.
    if (!areShades(lcd->screenStorage, ARRAY_COUNT(lcd->screenStorage))) return "screenStorage";
    if (!areShades(lcd->backBufferStorage, ARRAY_COUNT(lcd->backBufferStorage))) {
        return "backBufferStorage";
    }

    const JoyPad* pad = &mmu->joyPad;
    const struct {
        i32 value;
        const char* name;
    } buttons[] = {{pad->start, "start"}, {pad->select, "select"}, {pad->b, "b"},
                   {pad->a, "a"},         {pad->down, "down"},     {pad->up, "up"},
                   {pad->left, "left"},   {pad->right, "right"}};
    for (const auto& button : buttons) {
        if ((u32)button.value > 1) return button.name;
    }
    if ((u32)pad->selectedButtonGroup > 2) return "selectedButtonGroup";

    // The bank registers only ever hold masked values (bank 1 survives a
    // mask of 0 on the smallest images), or a clock register select.
    u32 romBankLimit = mmu->romBankMask > 1 ? mmu->romBankMask : 1;
    if (mmu->currentROMBank > romBankLimit) return "currentROMBank";
    bool isClockSelect = mmu->hasRTC && mmu->currentRAMBank >= 8 && mmu->currentRAMBank <= 15;
    if (mmu->currentRAMBank > selectableRAMBanks(mmu) && !isClockSelect) return "currentRAMBank";
    if ((u32)mmu->bankingMode > 1) return "bankingMode";

    if ((mmu->currentDMAAddress & 0xFF) > 160 || (mmu->currentDMAAddress >> 8) > 0xF0) {
        return "currentDMAAddress";
    }
    if ((u32)mmu->cyclesSinceLastDMACopy > 3) return "cyclesSinceLastDMACopy";
    if ((u32)mmu->cyclesSinceDividerIncrement > 255) return "cyclesSinceDividerIncrement";
    i32 rate = mmu->timerIncrementRate;
    if (rate != 1024 && rate != 16 && rate != 64 && rate != 256) return "timerIncrementRate";
    if ((u32)mmu->cyclesSinceTimerIncrement >= 1024) return "cyclesSinceTimerIncrement";

    if (mmu->squareWave1Channel.sweepShift > 7) return "sweepShift";
    if (mmu->squareWave1Channel.positionInWaveForm > 7) return "positionInWaveForm";
    if (mmu->squareWave2Channel.positionInWaveForm > 7) return "positionInWaveForm";
    if (mmu->waveChannel.currentSampleIndex > 31) return "currentSampleIndex";
    if ((u32)mmu->waveChannel.volumeShift > 3) return "volumeShift";
    return nullptr;
}

static void notifySlot(const char* format, i32 slot, ProgramState* programState) {
    char* text = tempPrintf(format, slot);
    pushNotification(text, (i32)stringLength(text) + 1, &programState->notifications);
    releaseTempText(text);
}

static i64 titleLength(const MMU* mmu) {
    if (mmu->romNameLen < 0) return 0;
    return mmu->romNameLen < MAX_TITLE_LENGTH ? mmu->romNameLen : MAX_TITLE_LENGTH;
}

// The bytes a slot file holds for the title: the title, then zeros.
static void paddedTitle(const ProgramState* programState, char out[MAX_TITLE_LENGTH + 1]) {
    memset(out, 0, MAX_TITLE_LENGTH + 1);
    for (i64 i = 0; i < MAX_TITLE_LENGTH && programState->romName[i]; i++) {
        out[i] = programState->romName[i];
    }
}

static void notifySaveResult(Code code, i32 slot, ProgramState* programState) {
    switch (code) {
        case Code::Success: notifySlot("Saved state to slot %d!", slot, programState); break;
        case Code::PermissionDenied:
            notifySlot("Could not save state to slot %d. Permission denied!", slot, programState);
            break;
        case Code::OutOfDiskSpace:
            notifySlot("Could not save state to slot %d. Disk full!", slot, programState);
            break;
        case Code::IOError:
            notifySlot("Could not save state to slot %d. IO error!", slot, programState);
            break;
        default: notifySlot("Could not save state to slot %d.", slot, programState); break;
    }
}

// Copies the slot file aside before it is overwritten. Success with
// *hasBackup clear means there was no slot file yet.
static Code backUpSlotFile(const char* slotName, const char* backupName, MemoryStack* fileMemory,
                           bool* hasBackup) {
    *hasBackup = false;
    // A file larger than the file stack can hold comes back as OutOfMemory.
    ReadFileResult old = readEntireFile(slotName, fileMemory);
    if (old.resultCode == Code::FileNotFound) return Code::Success;
    if (old.resultCode != Code::Success) return old.resultCode;
    Code code = writeDataToFile(old.data, old.size, backupName);
    popMemory(old.data, fileMemory);
    *hasBackup = code == Code::Success;
    return code;
}

static void restoreSlotFromBackup(const char* slotName, const char* backupName,
                                  MemoryStack* fileMemory) {
    ReadFileResult backup = readEntireFile(backupName, fileMemory);
    if (backup.resultCode != Code::Success) return;
    Code code = writeDataToFile(backup.data, backup.size, slotName);
    popMemory(backup.data, fileMemory);
    if (code == Code::Success) remove(backupName);
}

// Opens a slot file as a stream: only a regular file (or, for writing, a
// new one), without waiting on a pipe left in its place. For writing it is
// emptied only once the stream is open, so a failed open leaves an old slot
// file as it was, and removes a new one it made: an empty file would read as
// a damaged slot.
static FILE* openSlotFile(const char* name, bool forWriting) {
    int fd = -1;
    bool isNew = false;
    if (forWriting) {
        bool isRefused = false;
        fd = openRegularFile(name, O_WRONLY | O_CREAT | O_EXCL, &isRefused);
        // With O_EXCL a file that was opened at all is the one just made.
        isNew = fd >= 0 || isRefused;
        if (fd < 0 && !isRefused && errno == EEXIST) fd = openRegularFile(name, O_WRONLY, nullptr);
    } else {
        fd = openRegularFile(name, O_RDONLY, nullptr);
    }
    FILE* file = fd >= 0 ? fdopen(fd, forWriting ? "wb" : "rb") : nullptr;
    if (!file && fd >= 0) close(fd);
    if (file && forWriting && ftruncate(fd, 0) != 0) {
        fclose(file);
        file = nullptr;
    }
    if (!file && isNew) remove(name);
    return file;
}

void saveStateToSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState) {
    char backupName[MAX_PATH_LENGTH];
    timestampFileName(programState->romName, "qsta.backup", backupName);
    char* slotName = tempPrintf("%s_%d.qsta", programState->romName, slot);
    MemoryStack* fileMemory = &programState->fileMemory;

    bool hasBackup = false;
    Code code = backUpSlotFile(slotName, backupName, fileMemory, &hasBackup);
    if (code != Code::Success) {
        notifySaveResult(code, slot, programState);
        releaseTempText(slotName);
        return;
    }

    FILE* file = openSlotFile(slotName, true);
    if (!file) {
        fputs("ERROR: Could not save game state. Could not open file.\n", stderr);
        notifySlot("Could not save state to slot %d.", slot, programState);
        releaseTempText(slotName);
        return;
    }

    // The file holds the sound channels with no cycles held back.
    flushStages(mmu);
    SerializingState state = {true, SAVE_STATE_VERSION, file};
    size_t count = fwrite(&state.version, sizeof(state.version), 1, file);
    if (count != 1) {
        code = checkWriteResult(count, &state);
        fputs("ERROR: Could not save the version to save state!\n", stderr);
    }
    if (code == Code::Success) {
        char title[MAX_TITLE_LENGTH + 1];
        paddedTitle(programState, title);
        i64 length = titleLength(mmu);
        count = length > 0 ? fwrite(title, (size_t)length, 1, file) : 1;
        if (count != 1) {
            code = checkWriteResult(count, &state);
            fputs("ERROR: Could not save game state. Could not save rom name.\n", stderr);
        }
    }
    if (code == Code::Success) {
        code = serialize(cpu, &state);
        if (code != Code::Success) fputs("ERROR: Could not save game state. Could not write CPU.\n", stderr);
    }
    if (code == Code::Success) {
        code = serialize(mmu, &state);
        if (code != Code::Success) fputs("ERROR: Could not save game state. Could not write MMU.\n", stderr);
    }
    // The last buffered bytes reach the disk here, and so may a full disk.
    if (fclose(file) != 0 && code == Code::Success) {
        code = codeForErrno(errno);
        fputs("ERROR: Could not save game state. Could not close file.\n", stderr);
    }

    if (code == Code::Success) {
        if (hasBackup) remove(backupName);
    } else if (hasBackup) {
        restoreSlotFromBackup(slotName, backupName, fileMemory);
    } else {
        // A new slot: a partial file would only fail to load later.
        remove(slotName);
    }
    notifySaveResult(code, slot, programState);
    releaseTempText(slotName);
}

// A load reads into these copies and changes the machine only once the
// whole file has been read and checked, so a failed load leaves it as it was.
// They are static: the general stack need not hold a second machine.
static CPU stagedCPU;
static MMU stagedMMU;
static u8 stagedCartRAM[MAX_CART_RAM_SIZE];
static SoundFrame stagedSoundFrames[SOUND_RING_CAPACITY];

static bool canStage(const MMU* mmu) {
    return mmu->cartRAMSize >= 0 && mmu->cartRAMSize <= MAX_CART_RAM_SIZE &&
           mmu->soundFramesBuffer.len >= 0 && mmu->soundFramesBuffer.len <= SOUND_RING_CAPACITY;
}

// The staged copies start as the machine itself, pointing at their own
// buffers, so that whatever the file does not carry stays as it is.
static void stageMachine(const CPU* cpu, const MMU* mmu) {
    memcpy(&stagedCPU, cpu, sizeof(CPU));
    memcpy(&stagedMMU, mmu, sizeof(MMU));
    stagedMMU.cartRAM = stagedCartRAM;
    if (mmu->cartRAMSize > 0) memcpy(stagedCartRAM, mmu->cartRAM, (size_t)mmu->cartRAMSize);
    stagedMMU.soundFramesBuffer.data = stagedSoundFrames;
    if (mmu->soundFramesBuffer.len > 0) {
        memcpy(stagedSoundFrames, mmu->soundFramesBuffer.data,
               (size_t)mmu->soundFramesBuffer.len * sizeof(SoundFrame));
    }
    bool isFirstShown = mmu->lcd.screen == mmu->lcd.screenStorage;
    stagedMMU.lcd.screen = isFirstShown ? stagedMMU.lcd.screenStorage : stagedMMU.lcd.backBufferStorage;
    stagedMMU.lcd.backBuffer = isFirstShown ? stagedMMU.lcd.backBufferStorage : stagedMMU.lcd.screenStorage;
}

static void commitStagedMachine(CPU* cpu, MMU* mmu, bool wasRead) {
    u8* cartRAM = mmu->cartRAM;
    SoundFrame* soundFrames = mmu->soundFramesBuffer.data;
    bool isFirstShown = stagedMMU.lcd.screen == stagedMMU.lcd.screenStorage;

    memcpy(cpu, &stagedCPU, sizeof(CPU));
    memcpy(mmu, &stagedMMU, sizeof(MMU));
    mmu->cartRAM = cartRAM;
    mmu->soundFramesBuffer.data = soundFrames;
    mmu->lcd.screen = isFirstShown ? mmu->lcd.screenStorage : mmu->lcd.backBufferStorage;
    mmu->lcd.backBuffer = isFirstShown ? mmu->lcd.backBufferStorage : mmu->lcd.screenStorage;
    if (mmu->cartRAMSize > 0) memcpy(cartRAM, stagedCartRAM, (size_t)mmu->cartRAMSize);
    if (mmu->soundFramesBuffer.len > 0) {
        memcpy(soundFrames, stagedSoundFrames, (size_t)mmu->soundFramesBuffer.len * sizeof(SoundFrame));
    }
    // A file holds the sound with nothing held back.
    if (wasRead) {
        mmu->pendingStageCycles = 0;
        mmu->stageCyclesBeforeEvent = 0;
    }
}

static void failLoad(FILE* file, i32 slot, ProgramState* programState) {
    fclose(file);
    notifySlot("Could not restore save state from slot %d!", slot, programState);
}

void loadStateFromSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState) {
    char* slotName = tempPrintf("%s_%d.qsta", programState->romName, slot);
    FILE* file = openSlotFile(slotName, false);
    releaseTempText(slotName);
    if (!file) {
        notifySlot("No save state in slot %d!", slot, programState);
        return;
    }

    SerializingState state = {false, 0, file};
    size_t count = fread(&state.version, sizeof(state.version), 1, file);
    if (count != 1) {
        fputs("ERROR: Could not read version number of save state\n", stderr);
        failLoad(file, slot, programState);
        return;
    }

    char title[MAX_TITLE_LENGTH + 1] = {};
    i64 length = titleLength(mmu);
    if (length > 0 && fread(title, (size_t)length, 1, file) != 1) {
        fputs("ERROR: Could not restore game state save. Could not read rom name.\n", stderr);
        failLoad(file, slot, programState);
        return;
    }
    for (i64 i = 0; i < length; i++) {
        if (title[i] != programState->romName[i]) {
            fprintf(stderr, "ERROR: Save state is not for this rom! Actual %s, Expected %s\n", title,
                    programState->romName);
            failLoad(file, slot, programState);
            return;
        }
        if (title[i] == 0) break;
    }

    if (!canStage(mmu)) {
        fputs("ERROR: Could not load game state. The cartridge RAM is too large.\n", stderr);
        failLoad(file, slot, programState);
        return;
    }
    stageMachine(cpu, mmu);

    if (serialize(&stagedCPU, &state) != Code::Success) {
        fputs("ERROR: Could not load game state. Could not load CPU.\n", stderr);
        failLoad(file, slot, programState);
        return;
    }
    if (serialize(&stagedMMU, &state) != Code::Success) {
        fputs("ERROR: Could not load game state. Could not load MMU.\n", stderr);
        failLoad(file, slot, programState);
        return;
    }
    if (const char* field = cpuFieldOutOfRange(&stagedCPU)) {
        fprintf(stderr, "ERROR: data->%s is out of range!\n", field);
        fputs("ERROR: Could not load game state. Could not load CPU.\n", stderr);
        failLoad(file, slot, programState);
        return;
    }
    if (const char* field = mmuFieldOutOfRange(&stagedMMU)) {
        fprintf(stderr, "ERROR: data->%s is out of range!\n", field);
        fputs("ERROR: Could not load game state. Could not load MMU.\n", stderr);
        failLoad(file, slot, programState);
        return;
    }

    // A cartridge whose RAM size is 0 runs without a battery file: nothing to refresh.
    bool refreshesBattery = mmu->hasRAM && mmu->hasBattery && mmu->cartRAMSize > 0;
    if (refreshesBattery) {
        u64 expected = (u64)mmu->cartRAMSize + (mmu->hasRTC ? sizeof(RTCFileState) : 0);
        if (!mmu->batteryRAM || mmu->batteryRAMSize != expected) {
            failLoad(file, slot, programState);
            return;
        }
    }

    commitStagedMachine(cpu, mmu, state.version >= 1);
    if (refreshesBattery) copyMemory(mmu->cartRAM, mmu->batteryRAM, mmu->cartRAMSize);
    // The clock comes from the battery file, brought up to the present.
    if (mmu->hasRTC) syncRTCTime(&mmu->rtc, mmu->rtcFileState);

    fclose(file);
    notifySlot("Restored save state from slot %d!", slot, programState);
}
