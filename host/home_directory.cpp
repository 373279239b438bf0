/*
 * Settles programState->homeDirectory from three sources, tried in order, stopping at the first
 * that has a value: the QUIBO_HOME environment variable, a path file in the user's home directory,
 * and a first-run message box. A path from any source must name an existing, writable directory. A
 * bad environment value or bad file contents ends start-up with a report instead of falling
 * through to the next source. Only the message-box route writes the path file, so later runs read
 * the path back instead of asking again. The file is read through programState->fileMemory, so
 * that stack must exist before the call.
 */
#include "host/home_directory.h"
#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <cstdlib>
#include <cstring>
#include "core/program_state.h"
#include "foundation/buffer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "host/linux/native_dialogs.h"
#include "host/startup_rules.h"

static const char* const HOME_PATH_FILE = "quibo_home_path.txt";
static const char* const HOME_VARIABLE = "QUIBO_HOME";

// The values double as the message box's button ids, so the id SDL hands back casts straight to a
// choice.
enum FirstRunChoice { ChooseDefault = 0, ChooseCustom = 1, ChooseExit = 2 };

// Shows the three options, with Return picking Default. The text comes from tempPrintf and is
// released only after the box has closed, since the box reads it while it is shown.
static FirstRunChoice askFirstRun(const char* defaultPath, const char* homePathFile) {
    char* text = tempPrintf(
        "Quibo has no home directory set. This is a required directory that will be used for "
        "storage of ROMs, save states, and other files.\nTo set the Quibo home directory, you have "
        "3 options:\n\n1) 'Default': Use and, if needed, create the default Quibo home directory at "
        "%s.\n2) 'Custom': Select a custom Quibo home directory.\n3) 'Exit': Exit Quibo and set the "
        "%s environment variable to a directory of your choice.\n\nIf options 1) or 2) are "
        "selected, a small text file with the Quibo home directory path will be created at %s.\nThe "
        "path in this file can be changed at any time. You can avoid creation of this text file by "
        "choosing option 3).",
        defaultPath, HOME_VARIABLE, homePathFile);
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, ChooseDefault, "Default"},
        {0, ChooseCustom, "Custom"},
        {0, ChooseExit, "Exit"},
    };
    SDL_MessageBoxData box = {};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.title = "Attention!";
    box.message = text;
    box.numbuttons = 3;
    box.buttons = buttons;
    int choice = -1;
    // Closing the box, or a box that cannot be shown, counts as "Exit".
    if (SDL_ShowMessageBox(&box, &choice) != 0) choice = ChooseExit;
    releaseTempText(text);
    // Any id other than Default or Custom becomes Exit, including the -1 that choice starts at.
    if (choice != ChooseDefault && choice != ChooseCustom) return ChooseExit;
    return (FirstRunChoice)choice;
}

// A directory that already exists and is writable is accepted without creating anything. Otherwise
// the directory is created and checked again, since a successful create does not by itself show
// that it is writable. Each failure is reported before returning false.
static bool takeDefaultDirectory(const char* path) {
    if (doesDirectoryExistAndIsWritable(path)) return true;
    FileSystemResultCode code = createDir(path);
    if (code != FileSystemResultCode::Success) {
        reportError("Cannot create Quibo home directory (%s). Reason: %s. Exiting...", path,
                    resultCodeToString[(int)code]);
        return false;
    }
    if (!doesDirectoryExistAndIsWritable(path)) {
        reportError("Cannot create Quibo home directory (%s). Exiting...", path);
        return false;
    }
    return true;
}

// Opens the directory chooser at the user's home directory and repeats until a writable directory
// is picked. An unwritable pick is reported and the chooser reopens. A cancel, or a desktop with
// no chooser, returns false with no report.
static bool takeCustomDirectory(char* homeDirectory) {
    char start[MAX_PATH_LENGTH];
    if (!getFilePathInHomeDir("", start)) {
        reportError("Could not get user home directory! Exiting...");
        return false;
    }
    for (;;) {
        if (!openDirectoryAtPath(start, homeDirectory)) return false;
        if (doesDirectoryExistAndIsWritable(homeDirectory)) return true;
        reportError("Selected directory (%s) is not writable.  Please choose a writable directory "
                    "for the Quibo home directory.",
                    homeDirectory);
    }
}

bool settleHomeDirectory(ProgramState* programState) {
    char* homeDirectory = programState->homeDirectory;

    // The environment variable takes precedence over the path file, and this branch returns before
    // the file could be written.
    if (const char* fromEnvironment = getenv(HOME_VARIABLE)) {
        // A longer path cannot be kept whole, and a shortened one names
        // another directory.
        bool fits = strlen(fromEnvironment) <= 4096;
        strncpy(homeDirectory, fromEnvironment, 4096);
        homeDirectory[4096] = 0;
        if (!fits || !doesDirectoryExistAndIsWritable(homeDirectory)) {
            reportError("The specified Quibo home directory, %s, either does not exist or is not "
                        "writable.\nPlease correct or unset the %s environment variable and rerun "
                        "Quibo. Exiting...",
                        fromEnvironment, HOME_VARIABLE);
            return false;
        }
        return true;
    }

    char homePathFile[MAX_PATH_LENGTH];
    if (!getFilePathInHomeDir(HOME_PATH_FILE, homePathFile)) {
        reportError("Could not get user home directory! Exiting...");
        return false;
    }

    // A file too long to hold a path counts as absent without being read:
    // read whole it could overflow the file stack.
    struct stat status;
    bool isTooLong = stat(homePathFile, &status) == 0 && status.st_size > 4096;
    ReadFileResult file = {};
    file.resultCode = FileSystemResultCode::FileNotFound;
    // The contents come from the file stack and are released right after parsing, before either
    // outcome below returns.
    if (!isTooLong) file = readEntireFile(homePathFile, &programState->fileMemory);
    if (file.resultCode == FileSystemResultCode::Success) {
        HomePathFile contents = homePathFromFile(file.data, file.size, homeDirectory);
        freeFileBuffer(&file, &programState->fileMemory);
        // Unusable contents, or a path that is not a writable directory, end start-up so the user
        // can correct the file. Falling through instead would lead to the dialog, which rewrites
        // the file.
        if (contents != HomePathFile::Absent) {
            if (contents == HomePathFile::Path && doesDirectoryExistAndIsWritable(homeDirectory)) {
                return true;
            }
            reportError("The specified Quibo home directory, %s, either does not exist or is not "
                        "writable.\nPlease correct the contents or delete the %s file and rerun "
                        "Quibo. Exiting...",
                        homeDirectory, homePathFile);
            return false;
        }
        // Absent contents go on to the first-run dialog, just as a missing file does.
        homeDirectory[0] = 0;
    }

    // The default path, quibo_home under the user's home directory, is placed in homeDirectory
    // first. The dialog shows it, Default uses it as it is, and Custom replaces it only when a
    // directory is picked.
    if (!getFilePathInHomeDir("quibo_home", homeDirectory)) {
        reportError("Could not get user home directory! Exiting...");
        return false;
    }
    switch (askFirstRun(homeDirectory, homePathFile)) {
        case ChooseDefault:
            if (!takeDefaultDirectory(homeDirectory)) return false;
            break;
        case ChooseCustom:
            if (!takeCustomDirectory(homeDirectory)) return false;
            break;
        default:
            return false;
    }

    // The path is written without its terminator, at most 4096 bytes. Permission denied gets its
    // own message, which points at the user home directory.
    FileSystemResultCode code =
        writeDataToFile(homeDirectory, (i64)strnlen(homeDirectory, 4096), homePathFile);
    if (code == FileSystemResultCode::PermissionDenied) {
        reportError("Could not persist the Quibo home directory path to %s. Permission Denied. "
                    "Please make sure your user home directory is writable. Exiting...",
                    homePathFile);
        return false;
    }
    if (code != FileSystemResultCode::Success) {
        reportError("Could not persist the Quibo home directory path to %s. Exiting...", homePathFile);
        return false;
    }
    return true;
}
