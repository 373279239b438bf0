/*
 * Gives tests a reserved memory arena, file and ROM-image helpers, and whole-machine fixtures.
 * TestRecords takes the four zeroed records from the C heap and marks the general stack's top, so
 * its destructor returns everything pushed there since. TestMachine builds on it: it gives each
 * machine the one process-wide "fileMem" stack, emptied again, and a battery vector the MMU points
 * into, and only then calls setUpMachine.
 */
#include "tests/support.h"
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include "core/cartridge.h"
#include "core/notifications.h"
#include "core/program_state.h"
#include "debugger/debug_state.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "host/rom_loading.h"

void ensureTestMemory() {
    static bool done = false;
    if (done) return;
    // `done` becomes true only when initMemory succeeds, so a failed reservation is tried again on
    // the next call.
    done = initMemory(62914560, 52428800);
}

std::string testRomPath(const char* relative) {
    std::string path = std::string(QUIBO_TESTROMS) + "/" + relative;
    struct stat st;
    // An empty string means the file is absent, so a test can skip instead of failing.
    return stat(path.c_str(), &st) == 0 ? path : std::string();
}

std::string makeTempDir() {
    // mkdtemp rewrites the X's in place, which is why the pattern is a writable array. Failure
    // gives "".
    char pattern[] = "/tmp/quibo-test-XXXXXX";
    char* dir = mkdtemp(pattern);
    return dir ? std::string(dir) : std::string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, which flushes the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
}

void fixChecksums(std::vector<u8>& rom) {
    // The header checksum is set first, because byte 0x14D lies within the image that the global
    // sum then reads.
    rom[0x14D] = headerChecksum(rom.data());
    u16 sum = globalChecksum(rom.data(), (i64)rom.size());
    // High byte first: a sum of 0x1234 stores 0x12 at 0x14E and 0x34 at 0x14F.
    rom[0x14E] = (u8)(sum >> 8);
    rom[0x14F] = (u8)sum;
}

std::vector<u8> makeTestROM(u8 type, u8 ramSize, const std::vector<u8>& code, const char* title) {
    std::vector<u8> rom(0x8000, 0);
    std::copy(code.begin(), code.end(), rom.begin() + 0x100);
    // The title is copied without a terminator, at most 16 bytes; the rest of the field stays
    // zero.
    memcpy(&rom[0x134], title, strlen(title) < 16 ? strlen(title) : 16);
    rom[0x147] = type;
    rom[0x149] = ramSize;
    fixChecksums(rom);
    return rom;
}

void insertTestROM(MMU* mmu, MBCType type, std::vector<u8>& rom) {
    mmu->mbcType = type;
    mmu->romData = rom.data();
    mmu->romSize = (i64)rom.size();
    mmu->romBankMask = (u32)calculateMaxBank(mmu->romSize);
    mmu->currentROMBank = 1;
}

TestRecords::TestRecords() {
    ensureTestMemory();
    // Marked before anything is pushed, so popMemory(mark) in the destructor frees exactly what
    // the test pushed.
    mark = generalMemory->top;
    programState = (ProgramState*)calloc(1, sizeof(ProgramState));
    debug = (GameBoyDebug*)calloc(1, sizeof(GameBoyDebug));
    cpu = (CPU*)calloc(1, sizeof(CPU));
    mmu = (MMU*)calloc(1, sizeof(MMU));
}

TestRecords::~TestRecords() {
    free(mmu);
    free(cpu);
    free(debug);
    free(programState);
    // The records are freed first, then the general stack is popped back to the mark.
    popMemory(mark);
}

// One "fileMem" stack for the whole test program, carved once, empty for
// each machine.
static MemoryStack testFileStack() {
    // The lambda runs once per process, allocating 4 << 20 bytes (4 MiB). The 8 copied bytes
    // include the name's terminator.
    static MemoryStack stack = [] {
        MemoryStack s = {};
        s.size = 4 << 20;
        s.base = (u8*)malloc((size_t)s.size);
        s.top = s.base;
        memcpy(s.name, "fileMem", 8);
        s.isInitialized = true;
        return s;
    }();
    // The top is reset on every call, so each machine starts with an empty stack. A machine built
    // later reuses the same bytes as earlier ones.
    stack.top = stack.base;
    return stack;
}

// The image is moved into `rom` before the body runs, and the MMU keeps pointing into it for the
// machine's life.
TestMachine::TestMachine(std::vector<u8> image, bool clockAhead) : rom(std::move(image)) {
    programState->fileMemory = testFileStack();
    setUpCartridge(rom.data(), (i64)rom.size(), mmu, programState);
    if (mmu->hasBattery) {
        i64 size = mmu->cartRAMSize + (mmu->hasRTC ? (i64)sizeof(RTCFileState) : 0);
        // Zero-filled, holding RAM first and then the clock block.
        battery.assign((size_t)size, 0);
        mmu->batteryRAM = battery.data();
        mmu->batteryRAMSize = (u64)size;
        if (mmu->hasRTC) {
            mmu->rtcFileState = (RTCFileState*)(battery.data() + mmu->cartRAMSize);
            // The stored clock time is set 1000000 past unixWallClockTime().
            if (clockAhead) mmu->rtcFileState->wallClockTime = unixWallClockTime() + 1000000;
        }
    }
    setUpMachine(cpu, mmu, debug, programState);
}

std::vector<std::string> TestMachine::notifications() {
    std::vector<std::string> out;
    char message[NOTIFICATION_LENGTH] = {};
    // Drains the queue, so a second call returns only notifications raised since the first.
    while (popNotification(&programState->notifications, message, NOTIFICATION_LENGTH)) {
        out.push_back(message);
    }
    return out;
}

const char US_DEFAULT_CONFIG[] =
    "//See README.md for more about config.txt\n"
    "//Control Mappings\n"
    "\n"
    "Up = Key w, Gamepad Up\n"
    "Down = Key s,  Gamepad Down\n"
    "Left = Key a, Gamepad Left\n"
    "Right = Key d, Gamepad Right\n"
    "\n"
    "Start = Key Enter, Gamepad Start\n"
    "Select = Key \\, Gamepad Back\n"
    "\n"
    "A = Key /, Gamepad A\n"
    "B = Key ., Gamepad B\n"
    "\n"
    "Rewind = Key Left, Gamepad LeftBumper\n"
    "DebuggerStep = Key n\n"
    "DebuggerContinue = Key c\n"
    "\n"
    "Mute = Key Command-u\n"
    "Pause = Key Command-p\n"
    "Reset = Key Command-r\n"
    "ShowDebugger = Key Command-b\n"
    "FullScreen = Key Command-f\n"
    "ShowHomePath = Key h\n"
    "ShowControls = Key Command-n\n"
    "\n"
    "//Misc\n"
    "ScreenScale = 4";
