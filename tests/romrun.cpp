// romrun: runs a cartridge image headless and reports what it did.
//   romrun ROM [--frames N] [--press FRAME:BUTTON[:LEN]]... [--screen OUT.pgm] [--quiet]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/program_state.h"
#include "core/rtc.h"
#include "core/sound_ring.h"
#include "core/step.h"
#include "debugger/debug_state.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "host/rom_loading.h"

namespace {

const i64 MAX_PRESSES = 256;

enum Button { ButtonA, ButtonB, ButtonStart, ButtonSelect, ButtonUp, ButtonDown, ButtonLeft, ButtonRight };

struct Press {
    i64 frame;
    i64 length;
    Button button;
};

struct Options {
    const char* romPath = nullptr;
    i64 frames = 600;
    Press presses[MAX_PRESSES];
    i64 numPresses = 0;
    const char* screenPath = nullptr;
    bool quiet = false;
};

[[noreturn]] void usageError(const char* message, const char* detail) {
    fprintf(stderr, "romrun: %s%s%s\n", message, detail ? ": " : "", detail ? detail : "");
    exit(2);
}

bool parseCount(const char* text, i64* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (errno || *end || value < 0) return false;
    *out = value;
    return true;
}

bool parseButton(const char* text, Button* out) {
    static const struct {
        const char* name;
        Button button;
    } names[] = {{"a", ButtonA},   {"b", ButtonB},       {"start", ButtonStart},
                 {"select", ButtonSelect}, {"up", ButtonUp}, {"down", ButtonDown},
                 {"left", ButtonLeft},     {"right", ButtonRight}};
    for (const auto& entry : names) {
        if (strcmp(text, entry.name) == 0) {
            *out = entry.button;
            return true;
        }
    }
    return false;
}

// FRAME:BUTTON[:LEN]
bool parsePress(const char* text, Press* out) {
    char buffer[64];
    if (strlen(text) >= sizeof(buffer)) return false;
    strcpy(buffer, text);
    char* button = strchr(buffer, ':');
    if (!button) return false;
    *button++ = 0;
    char* length = strchr(button, ':');
    if (length) *length++ = 0;
    out->length = 10;
    return parseCount(buffer, &out->frame) && parseButton(button, &out->button) &&
           (!length || (parseCount(length, &out->length) && out->length > 0));
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(arg, "--frames") == 0) {
            if (!parseCount(value, &options.frames)) usageError("--frames needs a number", value);
            i++;
        } else if (strcmp(arg, "--press") == 0) {
            if (!value) usageError("--press needs FRAME:BUTTON[:LEN]", nullptr);
            if (options.numPresses == MAX_PRESSES) usageError("too many --press options", value);
            if (!parsePress(value, &options.presses[options.numPresses])) {
                usageError("bad --press (FRAME:BUTTON[:LEN])", value);
            }
            options.numPresses++;
            i++;
        } else if (strcmp(arg, "--screen") == 0) {
            if (!value) usageError("--screen needs a file name", nullptr);
            options.screenPath = value;
            i++;
        } else if (strcmp(arg, "--quiet") == 0) {
            options.quiet = true;
        } else if (arg[0] == '-') {
            usageError("unknown option", arg);
        } else if (options.romPath) {
            usageError("more than one ROM given", arg);
        } else {
            options.romPath = arg;
        }
    }
    if (!options.romPath) {
        usageError("usage: romrun ROM [--frames N] [--press FRAME:BUTTON[:LEN]]... "
                   "[--screen OUT.pgm] [--quiet]",
                   nullptr);
    }
    return options;
}

void applyButtons(const Options& options, i64 frame, JoyPad* pad) {
    i32* fields[] = {&pad->a, &pad->b, &pad->start, &pad->select,
                     &pad->up, &pad->down, &pad->left, &pad->right};
    for (i32* field : fields) *field = 1;
    for (i64 i = 0; i < options.numPresses; i++) {
        const Press& press = options.presses[i];
        if (frame >= press.frame && frame - press.frame < press.length) *fields[press.button] = 0;
    }
}

bool writeScreen(const char* path, const PaletteColor* screen) {
    static const u8 greys[4] = {255, 170, 85, 0};
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    fprintf(file, "P5\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
    u8 row[SCREEN_WIDTH];
    bool ok = true;
    for (int y = 0; y < SCREEN_HEIGHT && ok; y++) {
        for (int x = 0; x < SCREEN_WIDTH; x++) row[x] = greys[screen[y * SCREEN_WIDTH + x] & 3];
        ok = fwrite(row, 1, sizeof(row), file) == sizeof(row);
    }
    return fclose(file) == 0 && ok;
}

void quietAlert(const char*) {}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);

    if (!initMemory(62914560, 52428800)) usageError("cannot reserve the memory arena", nullptr);
    initPlatformFunctions(quietAlert);
    ProgramState* programState = (ProgramState*)pushMemory(sizeof(ProgramState), true);
    makeMemoryStack(10485760, "fileMem", &programState->fileMemory);
    GameBoyDebug* debug = (GameBoyDebug*)pushMemory(sizeof(GameBoyDebug), true);
    CPU* cpu = (CPU*)pushMemory(sizeof(CPU), true);
    MMU* mmu = (MMU*)pushMemory(sizeof(MMU), true);

    ReadFileResult rom = readEntireFile(options.romPath, &programState->fileMemory);
    if (rom.resultCode != FileSystemResultCode::Success) {
        usageError("cannot read the ROM", resultCodeToString[(i32)rom.resultCode]);
    }
    ROMCheckResult check = checkROMImage(rom.data, rom.size);
    if (check == ROMCheckResult::GlobalChecksumMismatch) {
        // The console never checks the global checksum: warn and go on.
        if (!options.quiet) fprintf(stderr, "romrun: warning: %s\n", romCheckMessage(check));
        CartridgeType type;
        check = decodeCartridgeType(rom.data[0x147], &type) ? ROMCheckResult::Valid
                                                             : ROMCheckResult::UnsupportedType;
    }
    if (check != ROMCheckResult::Valid) usageError(romCheckMessage(check), options.romPath);

    setUpCartridge(rom.data, rom.size, mmu, programState);
    if (mmu->hasBattery) {
        // A battery file held in memory: the run leaves no file behind.
        i64 size = mmu->cartRAMSize + (mmu->hasRTC ? (i64)sizeof(RTCFileState) : 0);
        if (size > 0) {
            mmu->batteryRAM = pushMemory(size, true);
            mmu->batteryRAMSize = (u64)size;
            if (mmu->hasRTC) mmu->rtcFileState = (RTCFileState*)(mmu->batteryRAM + mmu->cartRAMSize);
        }
    }
    setUpMachine(cpu, mmu, debug, programState);

    SoundFrame* scratch = (SoundFrame*)pushMemory(SOUND_RING_CAPACITY * (i64)sizeof(SoundFrame));
    if (options.quiet && !freopen("/dev/null", "w", stderr)) return 2;
    i64 soundFrames = 0;
    i64 target = 0;
    f64 start = nowInSeconds();
    for (i64 frame = 0; frame < options.frames; frame++) {
        applyButtons(options, frame, &mmu->joyPad);
        target += CYCLES_PER_FRAME;
        while (cpu->totalCycles < target) step(cpu, mmu, debug, programState->volume);
        if (mmu->hasRTC) syncRTCTime(&mmu->rtc, mmu->rtcFileState);
        soundFrames += popn(mmu->soundFramesBuffer.numItemsQueued, &mmu->soundFramesBuffer, scratch);
    }
    f64 seconds = nowInSeconds() - start;

    if (options.screenPath && !writeScreen(options.screenPath, mmu->lcd.screen)) {
        usageError("cannot write the screen", options.screenPath);
    }
    printf("frames: %lld\n", (long long)options.frames);
    printf("cycles: %lld\n", (long long)cpu->totalCycles);
    printf("seconds: %.3f\n", seconds);
    printf("fps: %.1f\n", seconds > 0 ? (f64)options.frames / seconds : 0.0);
    printf("sound-frames: %lld\n", (long long)soundFrames);
    printf("regs: A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X\n",
           cpu->A, cpu->F, cpu->B, cpu->C, cpu->D, cpu->E, cpu->H, cpu->L, cpu->SP, cpu->PC);
    return 0;
}
