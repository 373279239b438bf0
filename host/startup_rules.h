#pragma once
// The decisions of start-up that need no window system: the command line,
// the main window's size for a scale, the shrink to fit a display, and what
// the home-path file says.
#include "foundation/types.h"

#define QUIBO_VERSION "0.0.3"
#define ROM_PATH_SIZE 4096

struct CommandLine {
    char romPath[ROM_PATH_SIZE];  // empty when none was given
    bool startWithDebugger;
};

// Reads the words after the program name into out (zero-filled first);
// unknown options are reported on standard error. False when the usage must
// be shown instead (no words at all, or four or more arguments).
bool parseCommandLine(int argc, char** argv, CommandLine* out);
// The version line, then the two usage lines, on standard output.
void printUsage();

// The media library refuses windows wider or taller than 16,384 pixels.
#define MAX_WINDOW_DIMENSION 16384
#define MAX_SCREEN_SCALE (MAX_WINDOW_DIMENSION / 160)

// The scale a window can be made with: 1 to MAX_SCREEN_SCALE.
i32 clampScreenScale(i32 scale);
// The window size for a scale, after clampScreenScale.
void windowSizeForScale(i32 scale, i32* width, i32* height);
// The largest scale below oldScale whose window fits the display, and never
// below 1.
i32 shrinkScaleToFit(i32 oldScale, i32 displayWidth, i32 displayHeight);

enum class HomePathFile {
    Absent,    // too long: the first-run dialog follows
    Unusable,  // holds a zero byte, so no path names what it says
    Path,      // copied into out, zero-terminated
};
// The home-path file's bytes as a home directory path (out holds 4,097
// bytes; for Unusable it holds the bytes up to the first zero).
HomePathFile homePathFromFile(const u8* data, i64 size, char* out);
