/*
 * Binds a cartridge's battery RAM, plus its clock block when it has a clock, to a file mapped into
 * memory. openBatteryFile uses an existing file of the exact size and loads from it. Otherwise it
 * backs up a wrong-sized file, writes a fresh all-zero one and maps that. attachMapping records
 * the mapping in the MMU, and closeBatteryFile flushes and forgets it. The file name is bare, so
 * the working directory must already be the game's save directory.
 */
#include "host/battery_file.h"
#include <sys/mman.h>
#include <cstdio>
#include "core/program_state.h"
#include "core/rtc.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

// For example, 8192 bytes of RAM with a clock give 8192 plus the size of RTCFileState. With
// neither RAM nor a clock the result is 0.
i64 batteryFileSize(i64 cartRAMSize, bool hasRTC) {
    return cartRAMSize + (hasRTC ? (i64)sizeof(RTCFileState) : 0);
}

// The clock block sits directly after the cartridge RAM in the mapping, at offset cartRAMSize.
static void attachMapping(MMU* mmu, MemoryMappedFileHandle* handle, u8* address, u64 length) {
    mmu->batteryFileHandle = handle;
    mmu->batteryRAM = address;
    mmu->batteryRAMSize = length;
    if (mmu->hasRTC) mmu->rtcFileState = (RTCFileState*)(address + mmu->cartRAMSize);
}

// Copies the saved RAM into the cartridge's own RAM. It then takes each clock register from the
// block, narrowed to a byte, and clears the latch, stop and overflow state before passing the
// block to syncRTCTime.
static void loadFromMapping(MMU* mmu) {
    if (mmu->cartRAMSize > 0) copyMemory(mmu->batteryRAM, mmu->cartRAM, mmu->cartRAMSize);
    if (!mmu->hasRTC) return;
    RTCFileState* block = mmu->rtcFileState;
    RTC* rtc = &mmu->rtc;
    rtc->latchState = 0;
    rtc->isStopped = false;
    rtc->didOverflow = false;
    rtc->seconds = (u8)block->seconds;
    rtc->minutes = (u8)block->minutes;
    rtc->hours = (u8)block->hours;
    rtc->days = (u8)block->days;
    rtc->daysHigh = (u8)block->daysHigh;
    rtc->latchedSeconds = (u8)block->latchedSeconds;
    rtc->latchedMinutes = (u8)block->latchedMinutes;
    rtc->latchedHours = (u8)block->latchedHours;
    rtc->latchedDays = (u8)block->latchedDays;
    rtc->latchedMisc = (u8)block->latchedMisc;
    rtc->wallClockTime = block->wallClockTime;
    syncRTCTime(rtc, block);
}

bool openBatteryFile(MMU* mmu, ProgramState* programState) {
    i64 size = batteryFileSize(mmu->cartRAMSize, mmu->hasRTC);
    // A file of 0 bytes cannot be mapped and there is nothing to keep in it.
    if (size <= 0) return true;

    // The file is named after the ROM's title: "Game" gives "Game.sav".
    const char* title = programState->romName;
    char name[64];
    snprintf(name, sizeof(name), "%s.sav", title);

    // A pipe or a device in its place is refused, checked on the descriptor
    // that would be mapped, never waited on.
    u8* address = nullptr;
    u64 length = 0;
    bool isRefused = false;
    MemoryMappedFileHandle* handle = mapFileToMemory(name, &address, &length, &isRefused);
    if (isRefused) {
        reportError("Could not open cart RAM file: %s!", name);
        return false;
    }
    // Only a mapping of exactly the expected size is used as it stands. A missing or unopenable
    // file leaves handle null and goes straight to creation below.
    if (handle && length == (u64)size) {
        attachMapping(mmu, handle, address, length);
        loadFromMapping(mmu);
        return true;
    }

    // The wrong-sized file is unmapped before the copy. The copy must succeed before the new file
    // below overwrites the original.
    if (handle) {
        closeMemoryMappedFile(handle);
        char backup[MAX_PATH_LENGTH];
        timestampFileName(title, "sav", backup);
        reportError("Invalid cart RAM file: %s/%s! This file will be copied to %s/%s and a new file "
                    "will be created.",
                    programState->saveDirectory, name, programState->saveDirectory, backup);
        // The copy goes through the file stack; a file larger than it can
        // hold is refused there and stays as it is.
        FileSystemResultCode code = copyFile(name, backup, &programState->fileMemory);
        if (code == FileSystemResultCode::OutOfMemory) {
            reportError("Could not copy file. File is too big.  Quibo will now exit.");
            return false;
        }
        if (code == FileSystemResultCode::PermissionDenied) {
            reportError("Could not copy file. Permission denied.  Quibo will now exit.");
            return false;
        }
        if (code == FileSystemResultCode::OutOfDiskSpace) {
            reportError("Could not copy file. Out of space.  Quibo will now exit.");
            return false;
        }
        if (code != FileSystemResultCode::Success) {
            reportError("Could not copy file. Unknown error.  Quibo will now exit.");
            return false;
        }
    }

    // The zeros come from the general stack and are released right after the write.
    u8* zeros = pushMemory(size, true);
    FileSystemResultCode code = writeDataToFile(zeros, size, name);
    popMemory(zeros);
    switch (code) {
        case FileSystemResultCode::Success: break;
        case FileSystemResultCode::PermissionDenied:
            reportError("Could not create battery backed RAM file because permission is denied. "
                        "Quibo will now exit.");
            return false;
        case FileSystemResultCode::OutOfDiskSpace:
            reportError("Could not create battery backed RAM file because disk is out of space. "
                        "Quibo will now exit.");
            return false;
        case FileSystemResultCode::IOError:
            reportError("Could not create battery backed RAM file because of an IO error. Quibo "
                        "will now exit.");
            return false;
        default:
            reportError("Could not create battery backed RAM file because of an unknown error. "
                        "Quibo will now exit.");
            return false;
    }

    // Mapped again from disk, so the MMU points at the file just written.
    handle = mapFileToMemory(name, &address, &length);
    if (!handle) {
        reportError("Could not open cart RAM file: %s!", name);
        return false;
    }
    // Any length other than the size just written is refused.
    if (length != (u64)size) {
        closeMemoryMappedFile(handle);
        reportError("Error while loading cart RAM file: %s!", name);
        return false;
    }
    // A new file: RAM and clock registers stay all zero. The clock starts
    // counting now, not from 1970.
    attachMapping(mmu, handle, address, length);
    if (mmu->hasRTC) {
        i64 now = unixWallClockTime();
        mmu->rtcFileState->wallClockTime = now;
        mmu->rtc.wallClockTime = now;
    }
    return true;
}

void closeBatteryFile(MMU* mmu) {
    // The fields cleared below make a second call return here.
    if (!mmu->batteryFileHandle) return;
    // On disk before the program ends, not just whenever the system gets to it.
    msync(mmu->batteryRAM, (size_t)mmu->batteryRAMSize, MS_SYNC);
    closeMemoryMappedFile(mmu->batteryFileHandle);
    mmu->batteryFileHandle = nullptr;
    mmu->batteryRAM = nullptr;
    mmu->batteryRAMSize = 0;
    mmu->rtcFileState = nullptr;
}
