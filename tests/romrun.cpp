// romrun: runs a cartridge image headless, one main-loop pass of input and
// time per frame, and reports what it did. State files land in the current
// directory.
//   romrun ROM [--frames N] [--press FRAME:BUTTON[:LEN]]... [--save FRAME:SLOT]...
//          [--load FRAME:SLOT]... [--rewind FRAME]... [--screen OUT.pgm] [--quiet]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/frame.h"
#include "core/notifications.h"
#include "core/program_state.h"
#include "core/sound_ring.h"
#include "debugger/debug_state.h"
#include "foundation/clock.h"
#include "foundation/files.h"
#include "host/rom_loading.h"

namespace {

// Fixed capacity of the presses array; one more --press ends the run with "too many --press
// options" before anything is written past the end.
const i64 MAX_PRESSES = 256;
// Caps the saves, loads and rewinds arrays each on its own, so up to 256 of every kind can be
// given.
const i64 MAX_REQUESTS = 256;
// One pass of a 59.73 Hz main loop: a screen's worth of cycles, near enough.
const long long FRAME_MICROSECONDS = 16743;

// A button held from `frame` for `length` frames. For example, 100:a:3 holds A on frames 100, 101
// and 102. When no LEN is given, parsePress sets the length to 10.
struct Press {
    i64 frame;
    i64 length;
    Input::Action button;
};

// A save, a load or a rewind at the start of a frame.
struct Request {
    // Zero-based index of the main-loop pass the request acts on.
    i64 frame;
    // For saves and loads this is 0 to 9. Rewinds never parse a slot, so addRequest leaves it at
    // 0.
    i64 slot;
};

// The parsed command line, held in fixed arrays with no allocation. Each count says how many
// leading entries of its array are filled.
struct Options {
    const char* romPath = nullptr;
    // --frames 0 is accepted, because parseCount allows zero. The loop then runs no frame, but the
    // report is still printed.
    i64 frames = 600;
    Press presses[MAX_PRESSES];
    i64 numPresses = 0;
    Request saves[MAX_REQUESTS];
    i64 numSaves = 0;
    Request loads[MAX_REQUESTS];
    i64 numLoads = 0;
    Request rewinds[MAX_REQUESTS];
    i64 numRewinds = 0;
    const char* screenPath = nullptr;
    bool quiet = false;
};

const char* const USAGE =
    "usage: romrun ROM [--frames N] [--press FRAME:BUTTON[:LEN]]... [--save FRAME:SLOT]... "
    "[--load FRAME:SLOT]... [--rewind FRAME]... [--screen OUT.pgm] [--quiet]";

// Standard error as the tool was started with; --quiet silences the
// machine's own lines, never the tool's one-line error.
int errorFd = 2;

// Prints to errorFd, which stays the real standard error even under --quiet, then exits with
// status 2. It is used for bad arguments and also for failures found later: memory, ROM, screen.
[[noreturn]] void usageError(const char* message, const char* detail) {
    dprintf(errorFd, "romrun: %s%s%s\n", message, detail ? ": " : "", detail ? detail : "");
    exit(2);
}

// Accepts only text that strtoll consumes entirely as a non-negative base-10 value. Null, empty,
// trailing characters, overflow (errno set) and negatives give false, and `*out` is left
// untouched.
bool parseCount(const char* text, i64* out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (errno || *end || value < 0) return false;
    *out = value;
    return true;
}

// Matching is exact and case-sensitive, so "A" is rejected. Rewind is not in the table; it comes
// only from --rewind.
bool parseButton(const char* text, Input::Action* out) {
    static const struct {
        const char* name;
        Input::Action button;
    } names[] = {{"a", Input::A},         {"b", Input::B},   {"start", Input::Start},
                 {"select", Input::Select}, {"up", Input::Up}, {"down", Input::Down},
                 {"left", Input::Left},     {"right", Input::Right}};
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
    // The text is copied so the colons can be overwritten with terminators without changing argv.
    // Text of 64 bytes or more is rejected before strcpy.
    char buffer[64];
    if (strlen(text) >= sizeof(buffer)) return false;
    strcpy(buffer, text);
    char* button = strchr(buffer, ':');
    if (!button) return false;
    *button++ = 0;
    char* length = strchr(button, ':');
    // A second colon is optional; whatever follows it is LEN.
    if (length) *length++ = 0;
    // The default is set before parsing so it survives when LEN is absent. "30:start" gives a
    // length of 10, while "30:start:0" fails the `> 0` test.
    out->length = 10;
    return parseCount(buffer, &out->frame) && parseButton(button, &out->button) &&
           (!length || (parseCount(length, &out->length) && out->length > 0));
}

// FRAME:SLOT, the slot a digit.
bool parseSlotRequest(const char* text, Request* out) {
    char buffer[64];
    if (strlen(text) >= sizeof(buffer)) return false;
    strcpy(buffer, text);
    char* slot = strchr(buffer, ':');
    if (!slot) return false;
    *slot++ = 0;
    // parseCount already rejects negatives, so only the upper bound needs checking. "5:12" fails
    // on the slot.
    return parseCount(buffer, &out->frame) && parseCount(slot, &out->slot) && out->slot <= 9;
}

// Shared by --save, --load and --rewind. `hasSlot` picks a FRAME:SLOT parse or a bare FRAME parse.
// One message buffer is rebuilt before each possible error, and the count advances only after a
// successful parse.
void addRequest(const char* option, const char* value, bool hasSlot, Request* list, i64* count) {
    char message[64];
    snprintf(message, sizeof(message), "%s needs %s", option, hasSlot ? "FRAME:SLOT" : "FRAME");
    if (!value) usageError(message, nullptr);
    snprintf(message, sizeof(message), "too many %s options", option);
    // Checked before `list[*count]` is touched, so a full array is never written past.
    if (*count == MAX_REQUESTS) usageError(message, value);
    Request* request = &list[*count];
    // Zeroed first because a rewind parses only the frame.
    request->slot = 0;
    bool ok = hasSlot ? parseSlotRequest(value, request) : parseCount(value, &request->frame);
    snprintf(message, sizeof(message), "bad %s (%s)", option, hasSlot ? "FRAME:SLOT, slot 0 to 9" : "FRAME");
    if (!ok) usageError(message, value);
    (*count)++;
}

// A save and a load in one frame share the one slot digit of the input.
void checkSlotConflicts(const Options& options) {
    // setFrameInput writes one stateSlot per frame, so a save and a load in the same frame must
    // agree. For example, --save 50:1 --load 50:2 is refused.
    for (i64 i = 0; i < options.numSaves; i++) {
        for (i64 j = 0; j < options.numLoads; j++) {
            if (options.saves[i].frame == options.loads[j].frame &&
                options.saves[i].slot != options.loads[j].slot) {
                usageError("a save and a load in one frame need the same slot", nullptr);
            }
        }
    }
    // Pairs each array with its count so one loop checks saves among themselves and loads among
    // themselves. `j < i` visits each pair once. Repeats with the same frame and slot are allowed.
    const Request* lists[] = {options.saves, options.loads};
    const i64 counts[] = {options.numSaves, options.numLoads};
    for (int k = 0; k < 2; k++) {
        for (i64 i = 0; i < counts[k]; i++) {
            for (i64 j = 0; j < i; j++) {
                if (lists[k][i].frame == lists[k][j].frame && lists[k][i].slot != lists[k][j].slot) {
                    usageError("two slots in one frame", nullptr);
                }
            }
        }
    }
}

// Walks argv once. Options that take a value consume the next argument with `i++`. The first
// argument not starting with a dash is the ROM, and a second one is an error. Slot conflicts are
// checked only after every option is in.
Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        // Looked up for every argument but consumed only by options that take one. It is null
        // after the last argument, which each option reports as missing.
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
        } else if (strcmp(arg, "--save") == 0) {
            addRequest(arg, value, true, options.saves, &options.numSaves);
            i++;
        } else if (strcmp(arg, "--load") == 0) {
            addRequest(arg, value, true, options.loads, &options.numLoads);
            i++;
        } else if (strcmp(arg, "--rewind") == 0) {
            addRequest(arg, value, false, options.rewinds, &options.numRewinds);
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
    // With no ROM given, the whole usage line is the message.
    if (!options.romPath) usageError(USAGE, nullptr);
    checkSlotConflicts(options);
    return options;
}

// This frame's input, as the main loop's event intake would leave it: the
// held buttons, and a request flag held for the one frame that asks for it.
void setFrameInput(const Options& options, i64 frame, Input* input) {
    // Last frame's state is kept in previousInput before currentInput is rebuilt from the options.
    input->previousInput = input->currentInput;
    InputState* now = &input->currentInput;
    const Input::Action buttons[] = {Input::Left, Input::Right, Input::Up,    Input::Down,
                                     Input::A,    Input::B,     Input::Start, Input::Select};
    // All eight buttons are cleared, then set again for each press whose window covers this frame.
    // Overlapping presses of one button simply keep it held.
    for (Input::Action button : buttons) now->actionsDown[button] = false;
    for (i64 i = 0; i < options.numPresses; i++) {
        const Press& press = options.presses[i];
        // The window is [frame, frame + length). It is written as a subtraction so a huge LEN
        // cannot overflow the sum. For 100:a:3, frame 102 gives 2 < 3 (held) and frame 103 gives 3
        // < 3 (released).
        if (frame >= press.frame && frame - press.frame < press.length) {
            now->actionsDown[press.button] = true;
        }
    }
    // Cleared every frame, so each request flag is up for exactly its one frame.
    now->saveStateRequested = false;
    now->loadStateRequested = false;
    for (i64 i = 0; i < options.numSaves; i++) {
        if (options.saves[i].frame != frame) continue;
        now->saveStateRequested = true;
        now->stateSlot = (i32)options.saves[i].slot;
    }
    // Loads are applied after saves. When both fall in one frame, both flags are set and
    // checkSlotConflicts has already made their slots equal.
    for (i64 i = 0; i < options.numLoads; i++) {
        if (options.loads[i].frame != frame) continue;
        now->loadStateRequested = true;
        now->stateSlot = (i32)options.loads[i].slot;
    }
    // Rewind is held only on the listed frames: --rewind 200 holds it during frame 200 alone.
    now->actionsDown[Input::Rewind] = false;
    for (i64 i = 0; i < options.numRewinds; i++) {
        if (options.rewinds[i].frame == frame) now->actionsDown[Input::Rewind] = true;
    }
}

// Writes a binary PGM (P5, max 255), one byte per pixel, row by row. The low two bits of each
// palette colour pick a grey: 0 gives 255 and 3 gives 0, with 2 giving 85. Returns false on a
// failed open, a short write or a failed close, and a partial file may remain.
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
    // fclose runs even after a failed write, and both results count.
    return fclose(file) == 0 && ok;
}

// Alert callback that drops its message.
void quietAlert(const char*) {}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);

    // The same arena sizes as ensureTestMemory in the test support code.
    if (!initMemory(62914560, 52428800)) usageError("cannot reserve the memory arena", nullptr);
    initPlatformFunctions(quietAlert);
    ProgramState* programState = (ProgramState*)pushMemory(sizeof(ProgramState), true);
    // A 10 MiB stack for file reads. The ROM image must fit in what is left of it, which is
    // checked below.
    makeMemoryStack(10485760, "fileMem", &programState->fileMemory);
    GameBoyDebug* debug = (GameBoyDebug*)pushMemory(sizeof(GameBoyDebug), true);
    CPU* cpu = (CPU*)pushMemory(sizeof(CPU), true);
    MMU* mmu = (MMU*)pushMemory(sizeof(MMU), true);

    // The image must fit the file stack, whose overflow would end the tool
    // silently; and a failed read reports in one line, the tool's own.
    struct stat romStatus;
    if (stat(options.romPath, &romStatus) != 0) usageError("cannot read the ROM", options.romPath);
    // Only regular files are size-checked. Others go straight to readEntireFile and are judged by
    // its result code.
    if (S_ISREG(romStatus.st_mode) &&
        romStatus.st_size > getAmountOfMemoryLeft(&programState->fileMemory)) {
        usageError("the ROM is too large", options.romPath);
    }
    // Standard error points at /dev/null only around readEntireFile, so its own output is hidden.
    // The real descriptor is then restored.
    int savedStderr = dup(2);
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 2);
    ReadFileResult rom = readEntireFile(options.romPath, &programState->fileMemory);
    if (savedStderr >= 0) dup2(savedStderr, 2);
    if (devNull >= 0) close(devNull);
    if (savedStderr >= 0) close(savedStderr);
    if (rom.resultCode != FileSystemResultCode::Success) {
        usageError("cannot read the ROM", resultCodeToString[(i32)rom.resultCode]);
    }
    ROMCheckResult check = checkROMImage(rom.data, rom.size);
    // The checksum mismatch becomes a warning. The image is then rechecked only on its cartridge
    // type byte at 0x147: it passes if decodeCartridgeType accepts that type.
    if (check == ROMCheckResult::GlobalChecksumMismatch) {
        // The console never checks the global checksum: warn and go on.
        if (!options.quiet) fprintf(stderr, "romrun: warning: %s\n", romCheckMessage(check));
        CartridgeType type;
        check = decodeCartridgeType(rom.data[0x147], &type) ? ROMCheckResult::Valid
                                                             : ROMCheckResult::UnsupportedType;
    }
    if (check != ROMCheckResult::Valid) usageError(romCheckMessage(check), options.romPath);

    // Sets hasBattery, cartRAMSize and hasRTC, which the battery sizing below reads.
    setUpCartridge(rom.data, rom.size, mmu, programState);
    if (mmu->hasBattery) {
        // A battery file held in memory: the run leaves no file behind.
        i64 size = mmu->cartRAMSize + (mmu->hasRTC ? (i64)sizeof(RTCFileState) : 0);
        // A battery cartridge with neither RAM nor clock gets no buffer.
        if (size > 0) {
            mmu->batteryRAM = pushMemory(size, true);
            mmu->batteryRAMSize = (u64)size;
            if (mmu->hasRTC) mmu->rtcFileState = (RTCFileState*)(mmu->batteryRAM + mmu->cartRAMSize);
        }
    }
    setUpMachine(cpu, mmu, debug, programState);

    // Sized to the ring's whole capacity, so popping every queued sound frame always fits.
    SoundFrame* scratch = (SoundFrame*)pushMemory(SOUND_RING_CAPACITY * (i64)sizeof(SoundFrame));
    if (options.quiet) {
        // The real standard error is duplicated into errorFd before stderr is pointed at
        // /dev/null. usageError still reaches the terminal, while warnings and notification lines
        // vanish. A failure here exits with 2 and no message.
        errorFd = dup(2);
        if (errorFd < 0 || !freopen("/dev/null", "w", stderr)) return 2;
    }
    i64 soundFrames = 0;
    char message[NOTIFICATION_LENGTH] = {};
    f64 start = nowInSeconds();
    // Each pass does the same four steps: set this frame's input, run one frame of
    // FRAME_MICROSECONDS, drain the sound ring, and print the notifications tagged with the frame
    // number.
    for (i64 frame = 0; frame < options.frames; frame++) {
        setFrameInput(options, frame, &programState->input);
        runFrame(cpu, mmu, debug, programState, FRAME_MICROSECONDS);
        // The ring is drained every pass and only the count is kept for the report.
        soundFrames += popn(mmu->soundFramesBuffer.numItemsQueued, &mmu->soundFramesBuffer, scratch);
        while (popNotification(&programState->notifications, message, NOTIFICATION_LENGTH)) {
            fprintf(stderr, "romrun: frame %lld: %s\n", (long long)frame, message);
        }
    }
    // Wall time covers the frame loop alone, not start-up or the screen write.
    f64 seconds = nowInSeconds() - start;

    // The screen is the LCD buffer as the last frame left it.
    if (options.screenPath && !writeScreen(options.screenPath, mmu->lcd.screen)) {
        usageError("cannot write the screen", options.screenPath);
    }
    // The report goes to stdout, which --quiet does not touch.
    printf("frames: %lld\n", (long long)options.frames);
    printf("cycles: %lld\n", (long long)cpu->totalCycles);
    printf("seconds: %.3f\n", seconds);
    // Guarded against a zero elapsed time. For example, 600 frames in 2 seconds prints 300.0.
    printf("fps: %.1f\n", seconds > 0 ? (f64)options.frames / seconds : 0.0);
    printf("sound-frames: %lld\n", (long long)soundFrames);
    printf("regs: A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X\n",
           cpu->A, cpu->F, cpu->B, cpu->C, cpu->D, cpu->E, cpu->H, cpu->L, cpu->SP, cpu->PC);
    return 0;
}
