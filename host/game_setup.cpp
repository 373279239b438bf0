/*
 * Loads a ROM and prepares what the game needs on disk before it runs. loadGame reads and checks
 * the ROM, sets up the cartridge, and builds "<home>/<romName>" as the save directory. It creates
 * that directory when needed, makes it the working directory and then opens the battery file
 * there. Each step reports its own failure and makes loadGame return false, so later steps never
 * run on a half-prepared state.
 */
#include "host/game_setup.h"
#include <cstdio>
#include "core/program_state.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "host/battery_file.h"
#include "host/rom_loading.h"

// The ROM bytes land on the file stack and stay there, because loadGame passes them on to
// setUpCartridge.
static bool readROM(const char* romPath, ProgramState* programState, ReadFileResult* rom) {
    *rom = readEntireFile(romPath, &programState->fileMemory);
    switch (rom->resultCode) {
        case FileSystemResultCode::Success: return true;
        case FileSystemResultCode::PermissionDenied:
            reportError("Could not open ROM: %s. Permission denied.", romPath);
            return false;
        case FileSystemResultCode::OutOfMemory:
            reportError("Could not open ROM: %s. File is too big!", romPath);
            return false;
        case FileSystemResultCode::IOError:
            reportError("Could not open ROM: %s. IO Error.", romPath);
            return false;
        case FileSystemResultCode::FileNotFound:
            reportError("Could not open ROM: %s. File not found.", romPath);
            return false;
        default:
            reportError("Could not open ROM: %s. Unknown Error.", romPath);
            return false;
    }
}

// An existing writable directory is used as it is. Otherwise the directory is created and checked
// again, since a successful create does not show that it can be written.
static bool makeGameDirectory(ProgramState* programState) {
    const char* path = programState->saveDirectory;
    if (doesDirectoryExistAndIsWritable(path)) return true;
    switch (createDir(path)) {
        case FileSystemResultCode::Success: break;
        case FileSystemResultCode::PermissionDenied:
            reportError("Cannot create save files at (%s). Permission denied. Exiting...", path);
            return false;
        case FileSystemResultCode::FileAlreadyExists:
            reportError("A file already exists at %s. Please move or delete this file so Quibo can "
                        "use this path for save files. Exiting...",
                        path);
            return false;
        default:
            reportError("Cannot create save files at (%s). Exiting...", path);
            return false;
    }
    if (!doesDirectoryExistAndIsWritable(path)) {
        reportError("Cannot create save files at (%s). Exiting...", path);
        return false;
    }
    return true;
}

bool loadGame(const char* romPath, MMU* mmu, ProgramState* programState) {
    ReadFileResult rom;
    if (!readROM(romPath, programState, &rom)) return false;

    ROMCheckResult check = checkROMImage(rom.data, rom.size);
    if (check != ROMCheckResult::Valid) {
        reportError("%s", romCheckMessage(check));
        return false;
    }
    // romName, used below for the save directory, is read only after this set-up has run.
    setUpCartridge(rom.data, rom.size, mmu, programState);

    const char* home = programState->homeDirectory;
    if (!doesDirectoryExistAndIsWritable(home)) {
        reportError("Cannot write to Quibo home directory: %s. Permission Denied. Exiting...", home);
        return false;
    }

    // snprintf returns the length it needed, so a result at or above the buffer size means the
    // path was cut. For example, home "/h" with romName "G" gives "/h/G", length 4.
    int length = snprintf(programState->saveDirectory, sizeof(programState->saveDirectory), "%s/%s",
                          home, programState->romName);
    if (length < 0 || length >= (int)sizeof(programState->saveDirectory)) {
        // A shortened path would name some other directory.
        reportError("Cannot create save files at (%s/%s). Exiting...", home, programState->romName);
        return false;
    }
    if (!makeGameDirectory(programState)) return false;

    // From here on the game's files are opened by their bare names.
    FileSystemResultCode code = changeDir(programState->saveDirectory);
    if (code == FileSystemResultCode::PermissionDenied) {
        reportError("Cannot use required directory: %s. Permission Denied. Exiting...",
                    programState->saveDirectory);
        return false;
    }
    if (code != FileSystemResultCode::Success) {
        reportError("Cannot use required directory: %s. Exiting...", programState->saveDirectory);
        return false;
    }

    // The battery file is opened by its bare name, so this must come after changeDir. Cartridges
    // without a battery skip it.
    if (mmu->hasBattery && !openBatteryFile(mmu, programState)) return false;
    return true;
}
