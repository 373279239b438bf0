#include "host/startup_rules.h"
#include <cstdio>
#include <cstring>

bool parseCommandLine(int argc, char** argv, CommandLine* out) {
    memset(out, 0, sizeof(*out));
    if (argc < 1 || argc > 4) return false;
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (word[0] != '-') {
            // A path too long for the buffer keeps its first 4,095 characters.
            strncpy(out->romPath, word, ROM_PATH_SIZE - 1);
            out->romPath[ROM_PATH_SIZE - 1] = 0;
        } else if (strcmp(word, "-d") == 0) {
            out->startWithDebugger = true;
        } else {
            fprintf(stderr, "Unknown option %s\n", word);
        }
    }
    return true;
}

void printUsage() {
    printf("Quibo -- Version %s\n", QUIBO_VERSION);
    printf("Usage :quibo -d path_to_ROM\n");
    printf("\t-d -- Start with the debugger screen up and emulator paused\n");
}

i32 clampScreenScale(i32 scale) {
    if (scale < 1) return 1;
    if (scale > MAX_SCREEN_SCALE) return MAX_SCREEN_SCALE;
    return scale;
}

void windowSizeForScale(i32 scale, i32* width, i32* height) {
    i32 s = clampScreenScale(scale);
    *width = s * 160;
    *height = s * 144;
}

i32 shrinkScaleToFit(i32 oldScale, i32 displayWidth, i32 displayHeight) {
    // The largest s below the old scale with s x 160 and s x 144 inside the
    // display, worked out directly so that no product can overflow.
    i64 s = (i64)oldScale - 1;
    i64 byWidth = (i64)displayWidth / 160;
    i64 byHeight = (i64)displayHeight / 144;
    if (byWidth < s) s = byWidth;
    if (byHeight < s) s = byHeight;
    if (s < 1) s = 1;
    return (i32)s;
}

HomePathFile homePathFromFile(const u8* data, i64 size, char* out) {
    if (size < 0 || size > 4096) return HomePathFile::Absent;
    if (size > 0) memcpy(out, data, (size_t)size);
    out[size] = 0;
    // A zero byte would cut the path short and name another directory.
    if (size > 0 && memchr(data, 0, (size_t)size)) return HomePathFile::Unusable;
    return HomePathFile::Path;
}
