/*
 * Checks quick-save slots end to end. saveStateToSlot writes a versioned file holding the ROM
 * title, CPU, sound ring, memories, LCD, joypad, cartridge identity and RAM, banking, clock, timer
 * and sound blocks, and loadStateFromSlot checks that file and restores it. Machine runs
 * BUSY_PROGRAM on a TestMachine, Snapshot turns what a load may change into bytes, and Layout
 * gives each block's offset so single fields can be read or corrupted. Failure paths are driven by
 * a replaced fdopen, file-size limits, permissions, a pipe and a child process without root
 * rights, each test in its own temporary directory, and the last tests drive the headless runner
 * through its command line.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <algorithm>
#include <errno.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>
#include "core/bus.h"
#include "core/frame.h"
#include "core/notifications.h"
#include "core/program_state.h"
#include "core/save_state.h"
#include "core/step.h"
#include "debugger/debug_state.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "host/rom_loading.h"
#include "tests/support.h"

namespace {

// Turns cart RAM and the sound on, starts the timer, then keeps writing cart
// RAM and work RAM.
const std::initializer_list<u8> BUSY_PROGRAM = {
    0x3E, 0x0A, 0xEA, 0x00, 0x00,  // LD A,0x0A; LD (0x0000),A
    0x3E, 0x80, 0xE0, 0x26,        // NR52 on
    0x3E, 0xF0, 0xE0, 0x12,        // NR12
    0x3E, 0x87, 0xE0, 0x14,        // NR14: trigger channel 1
    0x3E, 0x05, 0xE0, 0x07,        // TAC: timer on, 16 cycles
    0x3E, 0x77, 0xE0, 0x24,        // NR50
    0x3E, 0xFF, 0xE0, 0x25,        // NR51
    0x21, 0x00, 0xA0,              // LD HL,0xA000
    0x77, 0xEA, 0x23, 0xC1,        // loop: LD (HL),A; LD (0xC123),A
    0x3C, 0x2C, 0x18, 0xF8,        // INC A; INC L; JR loop
};

// Exactly 16 characters fill the title field with no padding. Layout's T is 16 because of this.
const char* const TITLE = "SAVESTATETEST16C";  // 16 characters

// A machine set up as the main loop does, with the battery file held in a
// plain buffer, working in a directory of its own.
struct Machine : TestMachine {
    // The default type 0x00 with ramSize 0 has no cartridge RAM and gives the smallest file,
    // 481052 bytes.
    explicit Machine(u8 type = 0x00, u8 ramSize = 0, const char* title = TITLE)
        : TestMachine(makeTestROM(type, ramSize, BUSY_PROGRAM, title), /*clockAhead=*/true) {}

    void run(int frames) {
        // Each frame is given 16743, the frame length behind the rewind arithmetic in
        // RomRunnerRequests.
        for (int i = 0; i < frames; i++) runFrame(cpu, mmu, debug, programState, 16743);
    }
    void save(i32 slot) { saveStateToSlot(slot, cpu, mmu, programState); }
    void load(i32 slot) { loadStateFromSlot(slot, cpu, mmu, programState); }
    std::string slotName(i32 slot) const {
        // Slot files sit in the working directory and are named from the title and slot, so slot 7
        // is SAVESTATETEST16C_7.qsta.
        return std::string(programState->romName) + "_" + std::to_string(slot) + ".qsta";
    }
};

// Everything a load may change, as bytes.
struct Snapshot {
    std::vector<u8> cpu, mmu, cartRAM, frames, battery;

    explicit Snapshot(const Machine& m) {
        // cyclesThisFrame is cleared in a copy of the CPU so comparisons ignore it; every other
        // byte must match.
        CPU c = *m.cpu;
        c.cyclesThisFrame = 0;
        cpu.assign((u8*)&c, (u8*)&c + sizeof(CPU));
        // The raw MMU bytes include its pointer fields, such as cartRAM and the screen buffers, so
        // a matching snapshot also means the load kept the same buffers in place.
        mmu.assign((u8*)m.mmu, (u8*)m.mmu + sizeof(MMU));
        cartRAM.assign(m.mmu->cartRAM, m.mmu->cartRAM + m.mmu->cartRAMSize);
        const SoundFrame* data = m.mmu->soundFramesBuffer.data;
        // len items of ring storage, all of it rather than only the queued frames.
        frames.assign((const u8*)data, (const u8*)(data + m.mmu->soundFramesBuffer.len));
        // Kept for tests that compare the battery themselves; expectSameMachine does not.
        battery = m.battery;
    }
};

void expectSameMachine(const Snapshot& expected, const Machine& m) {
    Snapshot now(m);
    EXPECT_TRUE(now.cpu == expected.cpu) << "CPU record differs";
    EXPECT_TRUE(now.mmu == expected.mmu) << "MMU record differs";
    EXPECT_TRUE(now.cartRAM == expected.cartRAM) << "cartridge RAM differs";
    EXPECT_TRUE(now.frames == expected.frames) << "sound frames differ";
}

std::vector<u8> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<std::string> listDir() {
    std::vector<std::string> names;
    DIR* dir = opendir(".");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

u64 readLE(const std::vector<u8>& bytes, size_t offset, int width) {
    u64 value = 0;
    // Builds the value from the top byte down: bytes {0x34,0x12} at width 2 give 0x1234. at()
    // throws if the field runs past the end of a cut file.
    for (int i = width - 1; i >= 0; i--) value = value << 8 | bytes.at(offset + (size_t)i);
    return value;
}

void putLE(std::vector<u8>& bytes, size_t offset, int width, u64 value) {
    for (int i = 0; i < width; i++) bytes.at(offset + (size_t)i) = (u8)(value >> (8 * i));
}

// Fault injection for the slot file: while `active`, the stream that the
// save opens on it takes writes up to `allowedBytes` bytes in all; the one
// that would pass them fails with `error`, as a full disk's would. The test
// program's own fdopen stands in for the C library's.
struct WriteFault {
    // Only while active does the replaced fdopen hand out a faulty stream; written counts the
    // bytes that reached the file.
    bool active;
    int error;
    size_t allowedBytes;
    size_t written;
} writeFault;

ssize_t faultyWrite(void* cookie, const char* bytes, size_t size) {
    // written never exceeds allowedBytes, because a write goes through only when it fits and write
    // returns no more than size, so this subtraction cannot wrap. A write that does not fit fails
    // whole and writes nothing.
    if (size > writeFault.allowedBytes - writeFault.written) {
        errno = writeFault.error;
        return -1;
    }
    // The cookie is the descriptor the save opened, carried in the pointer.
    ssize_t done = write((int)(intptr_t)cookie, bytes, size);
    if (done > 0) writeFault.written += (size_t)done;
    return done;
}

// Closing the stream closes the descriptor, as fclose does for a stream from fdopen.
int closeCookie(void* cookie) { return close((int)(intptr_t)cookie); }

}  // namespace

// While set, the save's stream on the slot file cannot be made at all.
bool isStreamRefused;

// Replaces fdopen for the whole test program; the library's own is looked up once through
// RTLD_NEXT and used whenever no fault is set.
extern "C" FILE* fdopen(int fd, const char* mode) noexcept {
    typedef FILE* (*Real)(int, const char*);
    static Real real = (Real)dlsym(RTLD_NEXT, "fdopen");
    // Only write modes are affected, so loads always get a real stream. A refusal takes precedence
    // over the write fault.
    if (isStreamRefused && mode[0] == 'w') {
        errno = ENOMEM;
        return nullptr;
    }
    if (!writeFault.active || mode[0] != 'w') return real(fd, mode);
    // A stream whose writes go through faultyWrite and whose close closes the descriptor.
    cookie_io_functions_t io = {nullptr, faultyWrite, nullptr, closeCookie};
    return fopencookie((void*)(intptr_t)fd, mode, io);
}

namespace {

// Held: the check ran and returned true. Failed: fork or wait failed, the child was killed, or the
// check returned false. CannotDrop: the child was root and setgid or setuid failed.
enum class Unprivileged { Held, Failed, CannotDrop };

// Runs `check` in a child process without the right to override file
// permissions (as uid 65534 when the tests run as root). Some containers
// refuse setuid: then nothing can be shown here.
Unprivileged checkWithoutPrivileges(bool (*check)(void*), void* context) {
    pid_t child = fork();
    if (child == 0) {
        // The group is dropped first because once the user is not root setgid is no longer
        // allowed. _exit keeps the child out of the test framework's shutdown, and the child's
        // changes to its copy of the machine never reach the parent.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(check(context) ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return Unprivileged::Failed;
    if (!WIFEXITED(status)) return Unprivileged::Failed;
    // Exit code 2 is kept for the refused setuid, so a check cannot produce it.
    if (WEXITSTATUS(status) == 2) return Unprivileged::CannotDrop;
    return WEXITSTATUS(status) == 0 ? Unprivileged::Held : Unprivileged::Failed;
}

// Every test runs in a fresh directory: state files go to the working one.
class SaveState : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
        previousDir = buffer;
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        // Back to the old directory before the temporary one is removed; the path is quoted for
        // the shell.
        ASSERT_EQ(chdir(previousDir.c_str()), 0);
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string previousDir, dir;
};

// Offsets of the blocks, for a title of T bytes, R bytes of cartridge RAM
// block and C bytes of clock block.
struct Layout {
    // R counts the RAM bytes plus the 8-byte size stored after them, and C is 21 with a clock
    // block, else 0. {16,0,0} gives 481052, {16,8200,0} gives 489252 and {16,8200,21} gives
    // 489273, the three sizes FileSizesFollowTheCartridge expects.
    size_t T, R, C;
    // The 4-byte version comes first, then the title.
    size_t cpu() const { return 4 + T; }
    size_t ring() const { return 36 + T; }
    size_t workingRAM() const { return 279688 + T; }
    size_t zeroPage() const { return 287880 + T; }
    size_t lcd() const { return 288007 + T; }
    size_t joyPad() const { return 480758 + T; }
    size_t identity() const { return 480794 + T; }
    size_t cartRAM() const { return 480816 + T; }
    size_t banking() const { return 480816 + T + R; }
    size_t clock() const { return 480827 + T + R; }
    size_t timer() const { return 480827 + T + R + C; }
    size_t channels() const { return 480872 + T + R + C; }
    size_t sequencer() const { return 481008 + T + R + C; }
    size_t size() const { return 481036 + T + R + C; }
};

TEST_F(SaveState, FileSizesFollowTheCartridge) {
    struct Case {
        u8 type, ramSize;
        size_t size;
    };
    const Case cases[] = {{0x00, 0, 481052}, {0x03, 2, 489252}, {0x10, 2, 489273}};
    for (const Case& c : cases) {
        Machine m(c.type, c.ramSize);
        m.run(3);
        testing::internal::CaptureStderr();
        m.save(7);
        std::string errors = testing::internal::GetCapturedStderr();
        // The missing slot file is the whole-file read's own complaint.
        EXPECT_EQ(errors, "ERROR: Error opening file: " + m.slotName(7) + "\n");
        std::vector<u8> bytes = readBytes(m.slotName(7));
        EXPECT_EQ(bytes.size(), c.size) << "type " << (int)c.type;
        ASSERT_GE(bytes.size(), 20u);
        // Version 1, little-endian.
        EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + 4), (std::vector<u8>{1, 0, 0, 0}));
        EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 20), TITLE);
        EXPECT_EQ(m.notifications(), std::vector<std::string>{"Saved state to slot 7!"});
        // Removed so that the next case's save also starts with an empty slot and prints the same
        // single line.
        remove(m.slotName(7).c_str());
    }
}

TEST_F(SaveState, ShorterTitleIsPaddedWithZeros) {
    Machine m(0x00, 0, "SHORT");
    m.save(0);
    std::vector<u8> bytes = readBytes(m.slotName(0));
    ASSERT_EQ(bytes.size(), 481052u);
    // The 5 title bytes followed by 11 zeros fill the 16-byte field.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 20), std::string("SHORT") + std::string(11, '\0'));
}

TEST_F(SaveState, FieldsSitAtTheirOffsets) {
    Machine m(0x10, 2);  // MBC3, RAM, battery and clock: every block present
    CPU* cpu = m.cpu;
    MMU* mmu = m.mmu;
    LCD* lcd = &mmu->lcd;
    cpu->PC = 0x1234;
    cpu->SP = 0xFFF0;
    cpu->A = 0xA1;
    cpu->L = 0x1F;
    cpu->totalCycles = 0x0102030405060708;
    cpu->instructionCycles = 12;
    cpu->leftOverCyclesFromPreviousFrame = 3;
    cpu->enableInterrupts = true;
    cpu->didHitIllegalOpcode = true;
    CircularBuffer<SoundFrame>* ring = &mmu->soundFramesBuffer;
    ring->numItemsQueued = 5;
    ring->readIndex = 7;
    ring->writeIndex = 12;
    // Stored as two 2-byte values, so the ring's first item reads 0xFFFE and then 3.
    ring->data[0] = {-2, 3};
    // The last item read as one 4-byte value: low half 0x1234, high half -0x1234 as 0xEDCC, giving
    // 0xEDCC1234.
    ring->data[SOUND_RING_CAPACITY - 1] = {0x1234, -0x1234};
    mmu->workingRAM[0x123] = 0x5A;
    mmu->zeroPageRAM[126] = 0xA5;
    lcd->backgroundPalette[1] = DarkGray;
    lcd->spritePalette1[3] = LightGray;
    lcd->videoRAM[8191] = 0x66;
    lcd->oam[159] = 0x77;
    lcd->mode = ScanVRAMAndOAM;
    lcd->modeClock = 0x0ABC;
    lcd->spriteHeight = 16;
    lcd->isOAMEnabled = true;
    lcd->scx = 0x11;
    lcd->lyc = 0x22;
    lcd->windowTileMap = 1;
    lcd->numScreensToSkip = 0x01020304;
    std::swap(lcd->screen, lcd->backBuffer);  // isSwapped 0
    lcd->screenStorage[0] = Black;
    lcd->backBufferStorage[23039] = DarkGray;
    mmu->joyPad.start = 0;
    mmu->joyPad.right = 0;
    mmu->joyPad.selectedButtonGroup = 1;
    mmu->cartRAM[0] = 0xC1;
    mmu->cartRAM[8191] = 0xC2;
    mmu->currentROMBank = 0x0005;
    mmu->currentRAMBank = 9;
    mmu->isCartRAMEnabled = true;
    mmu->requestedInterrupts = 0xE1;
    mmu->enabledInterrupts = 0x1F;
    mmu->rtc.latchState = 1;
    mmu->rtc.seconds = 33;
    mmu->rtc.daysHigh = 1;
    mmu->rtc.wallClockTime = 0x1122334455667788;
    mmu->rtc.latchedMisc = 0xC1;
    mmu->isDMAOccurring = true;
    mmu->currentDMAAddress = 0xC012;
    mmu->cyclesSinceLastDMACopy = 2;
    mmu->cyclesSinceDividerIncrement = 200;
    mmu->divider = 0x42;
    mmu->cyclesSinceTimerIncrement = 9;
    mmu->timerIncrementRate = 64;
    mmu->timer = 0x43;
    mmu->timerModulo = 0x44;
    mmu->isTimerEnabled = true;
    mmu->NR10 = 0x71;
    mmu->NR52 = 0xF0;
    mmu->isSoundEnabled = true;
    mmu->squareWave1Channel.sweepPeriod = 6;
    mmu->squareWave1Channel.waveForm = 0x81;
    mmu->squareWave1Channel.toneFrequency = 0x07FF;
    mmu->squareWave1Channel.channelEnabledState = 3;
    mmu->squareWave1Channel.isSweepEnabled = true;
    mmu->squareWave2Channel.waveForm = 0x7E;
    mmu->squareWave2Channel.volumeEnvelopeClock = 0x0A0B0C0D;
    mmu->waveChannel.lengthCounter = 0x0100;
    mmu->waveChannel.volumeShift = 2;
    mmu->waveChannel.waveTable[15] = 0xFE;
    mmu->waveChannel.channelEnabledState = 2;
    mmu->noiseChannel.volumeEnvelopeClock = 0x0D0C0B0A;
    mmu->noiseChannel.tonePeriod = 0x00112233;
    mmu->noiseChannel.shiftValue = 0x7FFF;
    mmu->noiseChannel.channelEnabledState = 1;
    mmu->ticksSinceLastLengthCounter = 1;
    mmu->masterRightVolume = 8;
    m.save(1);

    std::vector<u8> f = readBytes(m.slotName(1));
    // An 8192-byte RAM image plus its 8-byte size, and the 21-byte clock block.
    const Layout L = {16, 8192 + 8, 21};
    ASSERT_EQ(f.size(), L.size());
    struct Field {
        size_t offset;
        int width;
        u64 value;
    };
    const size_t lcdBase = L.lcd();
    // screenStorage starts at lcdBase+8431. Its 23040 pixels of 4 bytes end at 8431+92160 =
    // 100591, where backBufferStorage begins, so that buffer's pixel 23039 is at 100591+4*23039.
    const Field fields[] = {
        {L.cpu() + 0, 2, 0x1234}, {L.cpu() + 2, 2, 0xFFF0}, {L.cpu() + 4, 1, 0xA1},
        {L.cpu() + 11, 1, 0x1F}, {L.cpu() + 12, 8, 0x0102030405060708}, {L.cpu() + 20, 4, 12},
        {L.cpu() + 24, 4, 3}, {L.cpu() + 28, 1, 1}, {L.cpu() + 30, 1, 0}, {L.cpu() + 31, 1, 1},
        {L.ring() + 0, 8, SOUND_RING_CAPACITY}, {L.ring() + 8, 8, 5}, {L.ring() + 16, 8, 7},
        {L.ring() + 24, 8, 12}, {L.ring() + 32, 2, 0xFFFE}, {L.ring() + 34, 2, 3},
        {L.ring() + 32 + 4 * (SOUND_RING_CAPACITY - 1), 4, 0xEDCC1234},
        {L.workingRAM() + 0x123, 1, 0x5A}, {L.zeroPage() + 126, 1, 0xA5},
        {lcdBase + 4, 4, DarkGray}, {lcdBase + 44, 4, LightGray}, {lcdBase + 48 + 8191, 1, 0x66},
        {lcdBase + 8240 + 159, 1, 0x77}, {lcdBase + 8400, 4, ScanVRAMAndOAM},
        {lcdBase + 8404, 4, 0x0ABC}, {lcdBase + 8408, 4, 16}, {lcdBase + 8415, 1, 1},
        {lcdBase + 8416, 1, 0x11}, {lcdBase + 8422, 1, 0x22}, {lcdBase + 8425, 1, 1},
        {lcdBase + 8426, 4, 0x01020304}, {lcdBase + 8430, 1, 0}, {lcdBase + 8431, 4, Black},
        {lcdBase + 100591 + 4 * 23039, 4, DarkGray},
        {L.joyPad() + 0, 4, 0}, {L.joyPad() + 4, 4, 1}, {L.joyPad() + 28, 4, 0},
        {L.joyPad() + 32, 4, 1},
        {L.identity() + 0, 8, 0x8000}, {L.identity() + 8, 8, 16}, {L.identity() + 16, 4, MBC3},
        {L.identity() + 20, 1, 1}, {L.identity() + 21, 1, 1},
        {L.cartRAM() + 0, 1, 0xC1}, {L.cartRAM() + 8191, 1, 0xC2}, {L.cartRAM() + 8192, 8, 8192},
        {L.banking() + 0, 2, 5}, {L.banking() + 2, 1, 9}, {L.banking() + 3, 1, 1},
        {L.banking() + 4, 1, 0xE1}, {L.banking() + 5, 1, 0x1F}, {L.banking() + 6, 4, 0},
        {L.banking() + 10, 1, 1},
        {L.clock() + 0, 1, 1}, {L.clock() + 3, 1, 33}, {L.clock() + 7, 1, 1},
        {L.clock() + 8, 8, 0x1122334455667788}, {L.clock() + 20, 1, 0xC1},
        {L.timer() + 0, 1, 1}, {L.timer() + 1, 2, 0xC012}, {L.timer() + 3, 4, 2},
        {L.timer() + 7, 4, 200}, {L.timer() + 11, 1, 0x42}, {L.timer() + 12, 4, 9},
        {L.timer() + 16, 4, 64}, {L.timer() + 20, 1, 0x43}, {L.timer() + 21, 1, 0x44},
        {L.timer() + 22, 1, 1}, {L.timer() + 23, 1, 0x71}, {L.timer() + 43, 1, 0xF0},
        {L.timer() + 44, 1, 1},
        {L.channels() + 0, 1, 6}, {L.channels() + 3, 4, 0x81}, {L.channels() + 14, 2, 0x07FF},
        {L.channels() + 20, 4, 3}, {L.channels() + 38, 1, 1},
        {L.channels() + 39 + 0, 4, 0x7E}, {L.channels() + 39 + 25, 4, 0x0A0B0C0D},
        {L.channels() + 68 + 0, 2, 0x0100}, {L.channels() + 68 + 11, 4, 2},
        {L.channels() + 68 + 19 + 15, 1, 0xFE}, {L.channels() + 68 + 35, 4, 2},
        {L.channels() + 107 + 7, 4, 0x0D0C0B0A}, {L.channels() + 107 + 14, 4, 0x00112233},
        {L.channels() + 107 + 18, 2, 0x7FFF}, {L.channels() + 107 + 25, 4, 1},
        {L.sequencer() + 0, 4, 1}, {L.sequencer() + 24, 4, 8},
    };
    for (const Field& field : fields) {
        EXPECT_EQ(readLE(f, field.offset, field.width), field.value) << "offset " << field.offset;
    }
}

// The second save finds the old slot, backs it up and removes the backup after writing, so nothing
// reaches stderr and only the slot file remains.
TEST_F(SaveState, SavingAgainKeepsOneFileAndNoBackup) {
    Machine m(0x03, 2);
    m.run(2);
    m.save(4);
    std::vector<u8> first = readBytes(m.slotName(4));
    m.run(2);
    testing::internal::CaptureStderr();
    m.save(4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(listDir(), std::vector<std::string>{m.slotName(4)});
    EXPECT_NE(readBytes(m.slotName(4)), first);
    EXPECT_EQ(m.notifications(), (std::vector<std::string>{"Saved state to slot 4!", "Saved state to slot 4!"}));
}

// A write that fails part way: the old slot file comes back from its backup.
TEST_F(SaveState, FailedSaveRestoresTheBackup) {
    Machine m(0x00, 0);
    std::vector<u8> old(100, 0x42);
    writeBytes(m.slotName(2), old);

    // Files may grow to 300,000 bytes only; the state does not fit.
    struct rlimit previous;
    // The soft file-size limit of 300000 bytes is below this cartridge's 481052-byte file. SIGXFSZ
    // is ignored, so the write past the limit fails with EFBIG instead of killing the test
    // process.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    limited.rlim_cur = 300000;
    void (*previousHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStderr();
    m.save(2);
    std::string errors = testing::internal::GetCapturedStderr();
    // Limit and handler are restored before any expectation, so a failure cannot leave them in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);

    EXPECT_NE(errors.find("ERROR: Could not save game state."), std::string::npos) << errors;
    EXPECT_EQ(readBytes(m.slotName(2)), old);
    EXPECT_EQ(listDir(), std::vector<std::string>{m.slotName(2)});
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Could not save state to slot 2."});
}

TEST_F(SaveState, BackupStepFailureWritesNothing) {
    Machine m(0x00, 0);
    // A directory in the slot's place cannot be read whole.
    ASSERT_EQ(mkdir(m.slotName(5).c_str(), 0755), 0);
    m.save(5);
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Could not save state to slot 5."});
    EXPECT_EQ(listDir(), std::vector<std::string>{m.slotName(5)});

    // A slot file larger than the file stack can hold cannot be backed up.
    writeBytes(m.slotName(6), {1, 2, 3});
    // truncate makes a 5 MiB sparse file from the 3 bytes written.
    ASSERT_EQ(truncate(m.slotName(6).c_str(), 5 << 20), 0);
    m.save(6);
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Could not save state to slot 6."});
    EXPECT_EQ(readBytes(m.slotName(6)).size(), (size_t)(5 << 20));
    // Only the directory standing in for slot 5 and the slot 6 file remain; no backup is left
    // behind.
    EXPECT_EQ(listDir().size(), 2u);
}

// A write that fails, by its error: a new slot is left empty (the partial
// file removed), an old one comes back from its backup.
TEST_F(SaveState, FailedWritesNotifyByTheirError) {
    struct Case {
        int error;
        bool hasOldSlot;
        const char* notification;
    };
    // EFBIG gets no detail in its notification, unlike ENOSPC and EIO.
    const Case cases[] = {
        {ENOSPC, false, "Could not save state to slot 6. Disk full!"},
        {EIO, false, "Could not save state to slot 6. IO error!"},
        {ENOSPC, true, "Could not save state to slot 6. Disk full!"},
        {EIO, true, "Could not save state to slot 6. IO error!"},
        {EFBIG, false, "Could not save state to slot 6."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notification);
        Machine m(0x03, 2);
        m.run(2);
        const std::vector<u8> old(300, 0x42);
        if (c.hasOldSlot) writeBytes(m.slotName(6), old);
        // 100000 bytes cover the CPU record, which ends at 36+T, but not the MMU block, so every
        // case fails while writing the MMU.
        writeFault = {true, c.error, 100000, 0};
        testing::internal::CaptureStderr();
        m.save(6);
        std::string errors = testing::internal::GetCapturedStderr();
        // Turned off right away so that later writes get real streams.
        writeFault.active = false;
        EXPECT_NE(errors.find("ERROR: Could not save game state. Could not write MMU.\n"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(m.notifications(), std::vector<std::string>{c.notification});
        if (c.hasOldSlot) {
            EXPECT_EQ(listDir(), std::vector<std::string>{m.slotName(6)});
            EXPECT_EQ(readBytes(m.slotName(6)), old);
        } else {
            EXPECT_EQ(listDir(), std::vector<std::string>{}) << "the slot stays empty";
        }
        remove(m.slotName(6).c_str());
    }
}

// The slot file is there but the folder takes no new file: the backup
// cannot be written, so nothing is.
bool saveIntoReadOnlyFolder(void* context) {
    // Runs in the child without root rights, on the child's copy of the machine.
    Machine* m = (Machine*)context;
    m->save(1);
    return m->notifications() ==
           std::vector<std::string>{"Could not save state to slot 1. Permission denied!"};
}

// The backup is written but the slot file itself may not be: the backup stays.
bool saveOverReadOnlySlot(void* context) {
    Machine* m = (Machine*)context;
    testing::internal::CaptureStderr();
    m->save(1);
    std::string errors = testing::internal::GetCapturedStderr();
    return errors == "ERROR: Could not save game state. Could not open file.\n" &&
           m->notifications() == std::vector<std::string>{"Could not save state to slot 1."};
}

TEST_F(SaveState, PermissionsStopTheSaveAndKeepTheOldSlot) {
    Machine m(0x00, 0);
    const std::vector<u8> old(64, 0x17);
    writeBytes(m.slotName(1), old);
    // With the folder at 0555 no backup can be created. Write rights are given back before any
    // check, so TearDown can still remove the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    Unprivileged result = checkWithoutPrivileges(saveIntoReadOnlyFolder, &m);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    if (result == Unprivileged::CannotDrop) GTEST_SKIP() << "setuid is refused here";
    EXPECT_EQ(result, Unprivileged::Held);
    EXPECT_EQ(listDir(), std::vector<std::string>{m.slotName(1)});
    EXPECT_EQ(readBytes(m.slotName(1)), old);

    ASSERT_EQ(chmod(m.slotName(1).c_str(), 0444), 0);
    // Not skipped on CannotDrop, since a refused setuid already skipped the test above.
    EXPECT_EQ(checkWithoutPrivileges(saveOverReadOnlySlot, &m), Unprivileged::Held);
    std::vector<std::string> names = listDir();
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], m.slotName(1));
    EXPECT_EQ(readBytes(m.slotName(1)), old) << "the slot file is untouched";
    // Only the backup name's length is checked, against the pattern of title, date and time.
    EXPECT_EQ(names[1].size(), strlen("SAVESTATETEST16C_MMDDYYYY_HHMMSS.qsta.backup")) << names[1];
    EXPECT_EQ(readBytes(names[1]), old);
}

// A pipe in a slot's place is refused at once, never waited on.
TEST_F(SaveState, APipeInTheSlotsPlaceIsRefused) {
    Machine m(0x00, 0);
    // The load from the pipe reports an empty slot; the pipe itself stays in place.
    ASSERT_EQ(mkfifo(m.slotName(3).c_str(), 0644), 0);
    m.save(3);
    m.load(3);
    EXPECT_EQ(m.notifications(), (std::vector<std::string>{"Could not save state to slot 3.",
                                                           "No save state in slot 3!"}));
    struct stat status;
    ASSERT_EQ(stat(m.slotName(3).c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// The slot file opens but its stream cannot be made: a slot that was empty
// stays empty rather than holding a file that reads as damaged, and an old
// slot file stays as it was, its backup beside it.
TEST_F(SaveState, ASlotFileThatCannotBeStreamedLeavesTheSlotAsItWas) {
    Machine m(0x00, 0);
    const std::vector<u8> old(64, 0x17);
    writeBytes(m.slotName(4), old);
    // The replaced fdopen now returns null with ENOMEM for every write mode.
    isStreamRefused = true;
    testing::internal::CaptureStderr();
    m.save(2);
    m.save(4);
    std::string errors = testing::internal::GetCapturedStderr();
    isStreamRefused = false;
    EXPECT_NE(errors.find("ERROR: Could not save game state. Could not open file.\n"), std::string::npos);
    EXPECT_EQ(m.notifications(), (std::vector<std::string>{"Could not save state to slot 2.",
                                                           "Could not save state to slot 4."}));
    std::vector<std::string> names = listDir();
    ASSERT_EQ(names.size(), 2u);
    // readdir's order is not fixed, so the slot file is put first.
    if (names[0] != m.slotName(4)) std::swap(names[0], names[1]);
    EXPECT_EQ(names[0], m.slotName(4));
    EXPECT_EQ(readBytes(m.slotName(4)), old);
    EXPECT_NE(names[1].find(".qsta.backup"), std::string::npos) << names[1];
}

TEST(SaveStateResults, StreamErrorsMapToCodes) {
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    SerializingState state = {false, 1, file};
    EXPECT_EQ(checkResult(1, &state), FileSystemResultCode::Success);
    u8 byte;
    // End of file sets no error, so a count of 0 maps to UnknownError.
    EXPECT_EQ(fread(&byte, 1, 1, file), 0u);  // end of file, no error
    EXPECT_EQ(checkResult(0, &state), FileSystemResultCode::UnknownError);
    fclose(file);

    FILE* readOnly = fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    state.file = readOnly;
    // A write on a read-only stream sets its error indicator, and checkWriteResult then maps errno
    // to a code.
    ASSERT_EQ(fwrite("x", 1, 1, readOnly), 0u);  // sets the error indicator
    const struct {
        int error;
        FileSystemResultCode code;
    } cases[] = {{EIO, FileSystemResultCode::IOError},
                 {ENOSPC, FileSystemResultCode::OutOfDiskSpace},
                 {EACCES, FileSystemResultCode::PermissionDenied},
                 {EBADF, FileSystemResultCode::UnknownError}};
    for (const auto& c : cases) {
        errno = c.error;
        EXPECT_EQ(checkWriteResult(0, &state), c.code) << c.error;
    }
    fclose(readOnly);

    FILE* full = fopen("/dev/full", "w");
    if (full) {
        // Unbuffered, so the fwrite reaches the device and fails with ENOSPC at once rather than
        // at fclose. Where /dev/full is missing this part is skipped.
        setvbuf(full, nullptr, _IONBF, 0);
        state.file = full;
        state.isWriting = true;
        size_t count = fwrite("x", 1, 1, full);
        EXPECT_EQ(checkWriteResult(count, &state), FileSystemResultCode::OutOfDiskSpace);
        fclose(full);
    }
}

TEST_F(SaveState, LoadBringsBackTheSavedMachine) {
    const struct {
        u8 type, ramSize;
    } cases[] = {{0x00, 0}, {0x02, 2}, {0x1B, 2}, {0x10, 3}};
    for (const auto& c : cases) {
        Machine m(c.type, c.ramSize);
        m.run(20);
        // The swap before the save stores a non-default frame arrangement; the swap after the run
        // means the load has to bring it back.
        std::swap(m.mmu->lcd.screen, m.mmu->lcd.backBuffer);
        m.cpu->isPaused = true;
        m.save(3);
        Snapshot saved(m);

        m.cpu->isPaused = false;
        // Start and 15 more frames move the machine away from the saved one.
        m.programState->input.currentInput.actionsDown[Input::Start] = true;
        m.run(15);
        std::swap(m.mmu->lcd.screen, m.mmu->lcd.backBuffer);
        // cartRAM is null for the cartridge without RAM.
        if (m.mmu->cartRAM) m.mmu->cartRAM[1] ^= 0xFF;
        m.load(3);
        EXPECT_EQ(m.notifications(),
                  (std::vector<std::string>{"Saved state to slot 3!", "Restored save state from slot 3!"}));
        expectSameMachine(saved, m);
        EXPECT_TRUE(m.cpu->isPaused);
        if (m.mmu->hasBattery) {
            // The battery file starts with the RAM image, so after a load it holds the loaded RAM.
            EXPECT_TRUE(std::equal(saved.cartRAM.begin(), saved.cartRAM.end(), m.battery.begin()))
                << "the battery file holds the loaded RAM";
        }
        remove(m.slotName(3).c_str());
    }
}

TEST_F(SaveState, EmptySlotLoadsNothing) {
    Machine m(0x03, 2);
    Snapshot before(m);
    testing::internal::CaptureStderr();
    m.load(6);
    // Unlike the save's backup step, a load of a missing slot prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"No save state in slot 6!"});
    expectSameMachine(before, m);
}

TEST_F(SaveState, VersionZeroChangesNothing) {
    Machine m(0x03, 2);
    m.run(5);
    m.save(1);
    m.run(5);
    m.mmu->cartRAM[0] = 0x99;
    Snapshot before(m);
    std::vector<u8> bytes = readBytes(m.slotName(1));
    // Version 0 in the header; the load still reports success but must change no part of the
    // machine.
    putLE(bytes, 0, 4, 0);
    writeBytes(m.slotName(1), bytes);
    // Each call returns only the notifications since the last, so this drops the save's.
    m.notifications();
    m.load(1);
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Restored save state from slot 1!"});
    expectSameMachine(before, m);
    EXPECT_EQ(m.battery[0], 0x99) << "the battery file still gets the RAM";
}

// A load never takes the clock from the file; the battery file's clock stands.
TEST_F(SaveState, ClockStaysWithTheBatteryFile) {
    Machine m(0x10, 2);
    m.mmu->rtc.seconds = 11;
    m.mmu->rtc.latchedHours = 3;
    m.save(8);
    m.mmu->rtc.seconds = 44;
    m.mmu->rtc.latchedHours = 5;
    m.load(8);
    EXPECT_EQ(m.mmu->rtc.seconds, 44);
    EXPECT_EQ(m.mmu->rtc.latchedHours, 5);

    // With the block behind the host's clock, the load brings it up to now.
    m.mmu->rtcFileState->wallClockTime = unixWallClockTime() - 120;
    m.mmu->rtcFileState->seconds = 0;
    m.mmu->rtcFileState->minutes = 0;
    m.load(8);
    // One second is allowed for the host clock ticking during the load.
    EXPECT_GE(m.mmu->rtcFileState->wallClockTime, unixWallClockTime() - 1);
    EXPECT_GE(m.mmu->rtcFileState->minutes, 2u);
    EXPECT_EQ(m.mmu->rtc.minutes, m.mmu->rtcFileState->minutes);
}

// A battery cartridge with a RAM size of 0 runs without a battery file; its
// states load like any other.
TEST_F(SaveState, BatteryCartridgeWithoutRAMBytesLoads) {
    Machine m(0x03, 0);
    // With no battery buffer the battery copy is skipped for this cartridge.
    m.mmu->batteryRAM = nullptr;  // as the program leaves it: no file
    m.mmu->batteryRAMSize = 0;
    m.run(3);
    m.save(5);
    Snapshot saved(m);
    m.run(3);
    m.load(5);
    EXPECT_EQ(m.notifications(),
              (std::vector<std::string>{"Saved state to slot 5!", "Restored save state from slot 5!"}));
    expectSameMachine(saved, m);
}

// Bank registers hold every value the cartridge can select, and a state
// saved with one loads again.
TEST_F(SaveState, EverySelectableBankLoads) {
    struct Case { u8 type, ramSize, bank; };
    const Case cases[] = {{0x10, 3, 13}, {0x10, 3, 15}, {0x10, 3, 8}, {0x1B, 4, 9}, {0x1B, 4, 15}};
    for (const Case& c : cases) {
        Machine m(c.type, c.ramSize);
        // Each value is written straight into the register, saved, cleared and must come back
        // unchanged.
        m.mmu->currentRAMBank = c.bank;
        m.save(4);
        m.mmu->currentRAMBank = 0;
        m.load(4);
        EXPECT_EQ(m.notifications().back(), "Restored save state from slot 4!") << (int)c.bank;
        EXPECT_EQ(m.mmu->currentRAMBank, c.bank);
    }
}

// Whatever a game writes to 4000-5FFF, a write to A000 then lands in a bank
// the cartridge can select, or nowhere in RAM, and a state saved right after
// loads again.
TEST_F(SaveState, EveryBankSelectReachesASelectableBankAndLoadsAgain) {
    struct Case {
        const char* name;
        u8 type, ramSize;
        bool hasClock;
        u32 banks;  // RAM banks the cartridge can select
        int bankingMode;  // MBC1's mode register; -1 for the others
    };
    const Case cases[] = {
        {"MBC3, clock, 32 KiB", 0x10, 3, true, 4, -1},
        {"MBC3, 32 KiB", 0x13, 3, false, 4, -1},
        {"MBC5, 128 KiB", 0x1B, 4, false, 16, -1},
        {"MBC1, 32 KiB, mode 0", 0x03, 3, false, 4, 0},
        {"MBC1, 32 KiB, mode 1", 0x03, 3, false, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.type, c.ramSize);
        ASSERT_EQ(m.mmu->hasRTC, c.hasClock);
        // Opens the RAM window, and on MBC1 sets the mode register before any bank select.
        writeByte(0x0A, 0x0000, m.mmu, m.debug);
        if (c.bankingMode >= 0) writeByte((u8)c.bankingMode, 0x6000, m.mmu, m.debug);
        const size_t ramSize = (size_t)m.mmu->cartRAMSize;
        for (int value = 0; value < 256; value++) {
            SCOPED_TRACE(value);
            writeByte((u8)value, 0x4000, m.mmu, m.debug);
            std::vector<u8> ram(m.mmu->cartRAM, m.mmu->cartRAM + ramSize);
            // The byte written depends on the select value, so successive writes usually change
            // the target byte.
            writeByte((u8)(ram[0] + value + 1), 0xA000, m.mmu, m.debug);
            std::vector<size_t> changed;
            for (size_t i = 0; i < ramSize; i++) {
                if (m.mmu->cartRAM[i] != ram[i]) changed.push_back(i);
                // The battery file mirrors cartridge RAM after every write.
                EXPECT_EQ(m.battery[i], m.mmu->cartRAM[i]) << "battery index " << i;
            }
            ASSERT_LE(changed.size(), 1u);
            if (!changed.empty()) {
                // 0xA000 is offset 0 of the selected bank, so any change sits at a multiple of
                // 8192 and in a bank below c.banks.
                EXPECT_EQ(changed[0] % 8192, 0u);
                EXPECT_LT(changed[0] / 8192, c.banks);
            }
            if (c.hasClock && value >= 8) {
                EXPECT_TRUE(changed.empty()) << "a clock select";
            }

            u8 selected = m.mmu->currentRAMBank;
            testing::internal::CaptureStderr();  // the missing slot file's line
            m.save(5);
            m.mmu->currentRAMBank = 0;
            m.load(5);
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(m.notifications(), (std::vector<std::string>{"Saved state to slot 5!",
                                                                   "Restored save state from slot 5!"}));
            EXPECT_EQ(m.mmu->currentRAMBank, selected);
            remove(m.slotName(5).c_str());
        }
    }
}

TEST_F(SaveState, BatteryOfTheWrongSizeRefusesTheLoad) {
    Machine m(0x03, 2);
    m.save(0);
    m.mmu->cartRAM[0] = 0x31;
    // A battery size that no longer matches the cartridge makes the load refuse silently and leave
    // both machine and battery untouched.
    m.mmu->batteryRAMSize -= 1;
    Snapshot before(m);
    m.notifications();
    testing::internal::CaptureStderr();
    m.load(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Could not restore save state from slot 0!"});
    expectSameMachine(before, m);
    EXPECT_EQ(m.battery, before.battery);
}

// 128 KiB of cartridge RAM: the load keeps its copies off the general stack.
TEST_F(SaveState, LargeCartridgeRAMLoadsWithoutTheGeneralStack) {
    Machine m(0x1B, 4);
    ASSERT_EQ(m.mmu->cartRAMSize, 131072);
    m.run(3);
    for (i64 i = 0; i < m.mmu->cartRAMSize; i++) m.mmu->cartRAM[i] = (u8)(i * 7);
    m.save(9);
    Snapshot saved(m);
    for (i64 i = 0; i < m.mmu->cartRAMSize; i++) m.mmu->cartRAM[i] = 0;
    // An unchanged top after the load means it left nothing on the general stack.
    u8* top = generalMemory->top;
    m.load(9);
    EXPECT_EQ(generalMemory->top, top);
    // Layout {16, 131072+8, 0}.size(): 481036 + 16 + 131072 + 8.
    EXPECT_EQ(readBytes(m.slotName(9)).size(), 481036u + 16 + 131072 + 8);
    expectSameMachine(saved, m);
}

// Damaged files: each is refused with its lines and leaves the machine,
// its cartridge RAM and its sound frames exactly as they were.
TEST_F(SaveState, DamagedFilesRollBack) {
    Machine m(0x03, 2);  // MBC1, 8 KiB RAM, battery
    m.run(10);
    m.save(2);
    const std::vector<u8> good = readBytes(m.slotName(2));
    // MBC1 with 8 KiB of RAM and no clock block, so C is 0.
    const Layout L = {16, 8192 + 8, 0};
    ASSERT_EQ(good.size(), L.size());
    m.run(5);
    m.mmu->cartRAM[5] = 0x5E;
    Snapshot before(m);

    const std::string MMU_LINE = "ERROR: Could not load game state. Could not load MMU.\n";
    const std::string CPU_LINE = "ERROR: Could not load game state. Could not load CPU.\n";
    struct Case {
        const char* what;
        // The kept length plus one, so that 0 can mean untouched: 1 leaves an empty file, and 10
        // leaves 9 bytes, the version and 5 title bytes.
        size_t truncateAt;  // 0: keep the length
        size_t offset;
        int width;
        u64 value;
        std::string lines;
    };
    const size_t lcd = L.lcd();
    const std::string lcdLine = "ERROR: Failed to write data->lcd\n";
    // A refused range check prints the field's line and then the MMU line.
    auto outOfRange = [&](const char* field) {
        return std::string("ERROR: data->") + field + " is out of range!\n" + MMU_LINE;
    };
    const Case cases[] = {
        {"empty file", 1, 0, 0, 0, "ERROR: Could not read version number of save state\n"},
        {"cut in the title", 10, 0, 0, 0,
         "ERROR: Could not restore game state save. Could not read rom name.\n"},
        {"another game", 0, 4, 4, 0x52454854,  // "THER"
         "ERROR: Save state is not for this rom! Actual THERSTATETEST16C, Expected SAVESTATETEST16C\n"},
        {"cut in the CPU", L.cpu() + 13, 0, 0, 0, "ERROR: Failed to write data->totalCycles\n" + CPU_LINE},
        {"cut in the video RAM", lcd + 100, 0, 0, 0,
         "ERROR: Failed to write data->videoRAM\n" + lcdLine + MMU_LINE},
        {"cut at the frame arrangement", lcd + 8431, 0, 0, 0,
         "ERROR: Failed to read isSwapped\n" + lcdLine + MMU_LINE},
        {"cut in the cartridge RAM", L.cartRAM() + 4000, 0, 0, 0,
         "ERROR: Failed to write data->cartRAM\n" + MMU_LINE},
        {"cut in the sequencer", L.sequencer() + 26, 0, 0, 0,
         "ERROR: Failed to write data->masterRightVolume\n" + MMU_LINE},
        {"ring of another size", 0, L.ring(), 8, 1000,
         "ERROR: data->len is not the same!\nERROR: Failed to write data->soundFramesBuffer\n" + MMU_LINE},
        {"other ROM size", 0, L.identity(), 8, 0x10000, "ERROR: data->romSize is not the same!\n" + MMU_LINE},
        {"other title length", 0, L.identity() + 8, 8, 15,
         "ERROR: data->romNameLen is not the same!\n" + MMU_LINE},
        {"other controller", 0, L.identity() + 16, 4, MBC5,
         "ERROR: data->mbcType is not the same!\n" + MMU_LINE},
        {"no RAM", 0, L.identity() + 20, 1, 0, "ERROR: data->hasRAM is not the same!\n" + MMU_LINE},
        {"no battery", 0, L.identity() + 21, 1, 0, "ERROR: data->hasBattery is not the same!\n" + MMU_LINE},
        {"other RAM size", 0, L.cartRAM() + 8192, 8, 32768,
         "ERROR: data->cartRAMSize is not the same!\n" + MMU_LINE},
        {"a clock the cartridge lacks", 0, L.banking() + 10, 1, 1,
         "ERROR: data->hasRTC is not the same!\n" + MMU_LINE},
        {"cycle count near overflow", 0, L.cpu() + 12, 8, 0x7FFFFFFFFFFFFF00,
         "ERROR: data->totalCycles is out of range!\n" + CPU_LINE},
        {"negative cycle count", 0, L.cpu() + 12, 8, (u64)-1,
         "ERROR: data->totalCycles is out of range!\n" + CPU_LINE},
        {"carry", 0, L.cpu() + 24, 4, 0x7FFFFFFF,
         "ERROR: data->leftOverCyclesFromPreviousFrame is out of range!\n" + CPU_LINE},
        {"ring read index", 0, L.ring() + 16, 8, SOUND_RING_CAPACITY, outOfRange("readIndex")},
        {"ring write index", 0, L.ring() + 24, 8, (u64)-1, outOfRange("writeIndex")},
        {"ring count", 0, L.ring() + 8, 8, SOUND_RING_CAPACITY + 1, outOfRange("numItemsQueued")},
        {"palette shade", 0, lcd + 8, 4, 4, outOfRange("backgroundPalette")},
        {"LCD mode", 0, lcd + 8400, 4, 4, outOfRange("mode")},
        {"sprite height", 0, lcd + 8408, 4, 9, outOfRange("spriteHeight")},
        {"line", 0, lcd + 8420, 1, 154, outOfRange("ly")},
        {"tile map", 0, lcd + 8423, 1, 2, outOfRange("backgroundTileMap")},
        {"tile set", 0, lcd + 8424, 1, 0xFF, outOfRange("backgroundTileSet")},
        {"window map", 0, lcd + 8425, 1, 3, outOfRange("windowTileMap")},
        {"pixel shade", 0, lcd + 8431 + 4 * 500, 4, 0x100, outOfRange("screenStorage")},
        {"button", 0, L.joyPad() + 12, 4, 2, outOfRange("a")},
        {"button group", 0, L.joyPad() + 32, 4, 3, outOfRange("selectedButtonGroup")},
        {"ROM bank", 0, L.banking(), 2, 4, outOfRange("currentROMBank")},
        {"RAM bank", 0, L.banking() + 2, 1, 1, outOfRange("currentRAMBank")},
        {"banking mode", 0, L.banking() + 6, 4, 2, outOfRange("bankingMode")},
        {"DMA offset", 0, L.timer() + 1, 2, 0xC0A1, outOfRange("currentDMAAddress")},
        {"DMA page", 0, L.timer() + 1, 2, 0xF100, outOfRange("currentDMAAddress")},
        {"DMA cycles", 0, L.timer() + 3, 4, 0x7FFFFFFF, outOfRange("cyclesSinceLastDMACopy")},
        {"divider cycles", 0, L.timer() + 7, 4, 256, outOfRange("cyclesSinceDividerIncrement")},
        {"timer cycles", 0, L.timer() + 12, 4, (u64)-5, outOfRange("cyclesSinceTimerIncrement")},
        {"timer rate", 0, L.timer() + 16, 4, 0, outOfRange("timerIncrementRate")},
        {"timer rate 128", 0, L.timer() + 16, 4, 128, outOfRange("timerIncrementRate")},
        {"sweep shift", 0, L.channels() + 1, 1, 8, outOfRange("sweepShift")},
        {"duty position 1", 0, L.channels() + 7, 1, 8, outOfRange("positionInWaveForm")},
        {"duty position 2", 0, L.channels() + 39 + 4, 1, 0xFF, outOfRange("positionInWaveForm")},
        {"wave index", 0, L.channels() + 68 + 10, 1, 32, outOfRange("currentSampleIndex")},
        {"wave shift", 0, L.channels() + 68 + 11, 4, 4, outOfRange("volumeShift")},
    };
    for (const Case& c : cases) {
        std::vector<u8> bytes = good;
        if (c.truncateAt) bytes.resize(c.truncateAt - 1);
        if (c.width) putLE(bytes, c.offset, c.width, c.value);
        writeBytes(m.slotName(2), bytes);
        // Drops earlier notifications so the load's single one can be compared.
        m.notifications();
        testing::internal::CaptureStderr();
        m.load(2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.lines) << c.what;
        EXPECT_EQ(m.notifications(), std::vector<std::string>{"Could not restore save state from slot 2!"})
            << c.what;
        // Each refusal must leave CPU, MMU, cartridge RAM, sound frames and battery exactly as
        // before.
        expectSameMachine(before, m);
        EXPECT_EQ(m.battery, before.battery) << c.what;
    }

    // The untouched file still loads.
    writeBytes(m.slotName(2), good);
    m.load(2);
    EXPECT_EQ(m.notifications().back(), "Restored save state from slot 2!");
}

// Whatever bytes a file holds, a load and the frames after it stay inside
// the machine's memories and finish (the sanitizer build checks the first).
TEST_F(SaveState, RandomDamageNeverEscapes) {
    Machine m(0x10, 2);
    m.run(10);
    m.save(1);
    m.notifications();
    const std::vector<u8> good = readBytes(m.slotName(1));
    // MBC3 with RAM, battery and clock, so the 21-byte clock block is present.
    const Layout L = {16, 8192 + 8, 21};
    // The regions of small fields, where one byte matters most.
    const size_t regions[][2] = {{0, L.ring() + 32},
                                 {L.lcd(), L.lcd() + 48},
                                 {L.lcd() + 8400, L.lcd() + 8431},
                                 {L.joyPad(), L.cartRAM()},
                                 {L.banking(), L.size()}};
    // A fixed seed repeats the same 400 damaged files on every run.
    std::mt19937 random(12345);
    int loaded = 0;
    for (int round = 0; round < 400; round++) {
        std::vector<u8> bytes = good;
        // Between 1 and 4 bytes, each in a randomly chosen region.
        int flips = 1 + (int)(random() % 4);
        for (int i = 0; i < flips; i++) {
            const size_t* region = regions[random() % ARRAY_COUNT(regions)];
            size_t offset = region[0] + random() % (region[1] - region[0]);
            bytes[offset] = (u8)random();
        }
        // One round in eight also cuts the file to a random shorter length.
        if (random() % 8 == 0) bytes.resize(random() % bytes.size());
        writeBytes(m.slotName(1), bytes);
        testing::internal::CaptureStderr();
        m.load(1);
        testing::internal::GetCapturedStderr();
        std::vector<std::string> result = m.notifications();
        ASSERT_EQ(result.size(), 1u);
        if (result[0] == "Restored save state from slot 1!") {
            loaded++;
            // A loaded state may be paused or flagged with an illegal opcode; both are cleared so
            // the next three frames execute.
            m.cpu->isPaused = false;
            m.cpu->didHitIllegalOpcode = false;
            testing::internal::CaptureStderr();
            m.run(3);
            testing::internal::GetCapturedStderr();
            m.notifications();
        }
        // Whether or not the load succeeded, the front buffer points into one of the two storages
        // and differs from the back buffer.
        EXPECT_TRUE(m.mmu->lcd.screen == m.mmu->lcd.screenStorage ||
                    m.mmu->lcd.screen == m.mmu->lcd.backBufferStorage);
        EXPECT_NE(m.mmu->lcd.screen, m.mmu->lcd.backBuffer);
    }
    EXPECT_GT(loaded, 0);
}

struct RunResult {
    int status;
    std::string out, err;
};

RunResult runRomRun(const std::string& arguments) {
    // QUIBO_ROMRUN is the runner's path, quoted for the shell; its output goes to files in the
    // test's own directory.
    std::string command = std::string("'") + QUIBO_ROMRUN + "' " + arguments + " >out.txt 2>err.txt";
    int status = system(command.c_str());
    std::vector<u8> out = readBytes("out.txt"), err = readBytes("err.txt");
    // -1 when the runner did not exit normally, for instance when killed by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

// The report lines that describe the machine, not the run's speed.
std::string machineLines(const std::string& report) {
    std::string kept;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        std::string line = report.substr(start, end - start);
        // rfind with position 0 checks only for a match at the start, so this keeps lines starting
        // with "regs:" or "cycles:".
        if (line.rfind("regs:", 0) == 0 || line.rfind("cycles:", 0) == 0) kept += line + "\n";
        // A last line without a newline ends the loop after it is read.
        start = end == std::string::npos ? report.size() : end + 1;
    }
    return kept;
}

TEST_F(SaveState, RomRunnerRequests) {
    struct stat runner;
    ASSERT_EQ(stat(QUIBO_ROMRUN, &runner), 0) << "build romrun first: " << QUIBO_ROMRUN;
    std::vector<u8> image = makeTestROM(0x03, 2, BUSY_PROGRAM, TITLE);
    writeBytes("busy.gb", image);

    // Each malformed request must exit with 2, print exactly one error line and write nothing to
    // stdout.
    const char* const bad[] = {"--save", "--save 5", "--save 5:10", "--save x:1", "--save 5:-1",
                               "--load", "--load 3:", "--rewind", "--rewind -1", "--rewind x",
                               "--save 5:1 --load 5:2", "--save 5:1 --save 5:2"};
    for (const char* arguments : bad) {
        RunResult r = runRomRun(std::string("busy.gb ") + arguments);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << arguments << ": " << r.err;
        EXPECT_EQ(r.out, "") << arguments;
    }

    // A save and a load of one slot in one frame: the save comes first.
    RunResult both = runRomRun("busy.gb --frames 20 --save 10:4 --load 10:4");
    EXPECT_EQ(both.status, 0);
    EXPECT_NE(both.err.find("romrun: frame 10: Saved state to slot 4!\n"), std::string::npos) << both.err;
    EXPECT_NE(both.err.find("romrun: frame 10: Restored save state from slot 4!\n"), std::string::npos);
    // 489252 is Layout {16, 8200, 0}.size(), the file of this MBC1 cartridge with 8 KiB of RAM.
    EXPECT_EQ(readBytes("SAVESTATETEST16C_4.qsta").size(), 489252u);
    // --quiet drops the per-frame notification lines.
    EXPECT_EQ(runRomRun("busy.gb --frames 20 --save 10:4 --quiet").err, "");

    // A rewind at frame 400 goes back to the snapshot that ended frame 298
    // (5 s of 16,743 µs frames); 200 frames later the machine is where 499
    // frames without it end.
    RunResult rewound = runRomRun("busy.gb --frames 600 --rewind 400");
    RunResult straight = runRomRun("busy.gb --frames 499");
    EXPECT_NE(rewound.err.find("romrun: frame 400: Rewind\n"), std::string::npos) << rewound.err;
    // Only register and cycle lines are compared, since the rest of the report varies with the
    // run's speed.
    EXPECT_EQ(machineLines(rewound.out), machineLines(straight.out));
    EXPECT_NE(machineLines(straight.out), "");
}

// Through the headless runner on a real game: a state saved at frame 300 and
// loaded at frame 300 of a run that played differently before ends in the
// same screen and registers at frame 600.
TEST_F(SaveState, RomRunnerStateCarriesARealGame) {
    std::string rom = testRomPath("homebrew/geometrix/geometrix.gbc");
    if (rom.empty()) GTEST_SKIP() << "no test ROMs";
    struct stat runner;
    ASSERT_EQ(stat(QUIBO_ROMRUN, &runner), 0) << "build romrun first: " << QUIBO_ROMRUN;
    auto run = [&](const std::string& arguments, const char* screen) {
        // Each run plays 600 frames and writes its final screen to its own file.
        RunResult r = runRomRun("'" + rom + "' --frames 600 --quiet --screen " + screen + " " + arguments);
        EXPECT_EQ(r.status, 0) << arguments;
        return machineLines(r.out);
    };
    // All three runs press the same buttons after frame 300.
    const std::string after = " --press 350:a --press 420:down --press 480:a";
    std::string saved = run("--press 100:start --press 200:a --press 250:right --save 300:1" + after, "a.pgm");
    // Different presses before frame 300, so only the load can make this run match the first.
    std::string loaded = run("--press 120:start --press 180:down --press 220:a --load 300:1" + after, "b.pgm");
    std::string other = run("--press 120:start --press 180:down --press 220:a" + after, "c.pgm");
    ASSERT_NE(saved.find("regs:"), std::string::npos);
    EXPECT_EQ(loaded, saved);
    EXPECT_EQ(readBytes("b.pgm"), readBytes("a.pgm"));
    // Without the load the other run ends elsewhere, so the check means something.
    EXPECT_NE(other, saved);
    EXPECT_NE(readBytes("c.pgm"), readBytes("a.pgm"));
}

}  // namespace
