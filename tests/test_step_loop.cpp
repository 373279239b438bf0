// The step loop holds stage cycles back between events and runs halted steps
// at once. Neither may change a single byte of the machine: a run that does
// both must end exactly where a run that steps every stage every time ends.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "core/program_state.h"
#include "core/reset.h"
#include "core/step.h"
#include "debugger/debug_state.h"
#include "foundation/files.h"
#include "host/rom_loading.h"
#include "tests/support.h"

namespace {

struct Machine {
    CPU cpu;
    std::unique_ptr<MMU> mmu{new MMU()};
    std::unique_ptr<GameBoyDebug> debug{new GameBoyDebug()};
    std::unique_ptr<ProgramState> state{new ProgramState()};
    std::vector<u8> rom;
    std::vector<u8> cartRAM;
    std::vector<SoundFrame> frames;

    explicit Machine(const std::vector<u8>& image) : cpu(), rom(image) {
        MMU* m = mmu.get();
        m->lcd.screen = m->lcd.screenStorage;
        m->lcd.backBuffer = m->lcd.backBufferStorage;
        m->romData = rom.data();
        m->romSize = (i64)rom.size();
        CartridgeType type = {};
        decodeCartridgeType(rom[0x147], &type);
        m->mbcType = type.mbcType;
        m->hasRAM = type.hasRAM;
        m->hasRTC = type.hasRTC;  // no battery: nothing is written to a file
        if (type.hasRAM) {
            m->cartRAMSize = decodeCartRAMSize(rom[0x149]);
            cartRAM.assign(m->cartRAMSize > 8192 ? m->cartRAMSize : 8192, 0);
            m->cartRAM = cartRAM.data();
        }
        m->romName = (char*)rom.data() + 0x134;
        m->romNameLen = takeTitle(rom.data(), state->romName);
        frames.assign(SOUND_RING_CAPACITY, SoundFrame{0, 0});
        m->soundFramesBuffer.data = frames.data();
        m->soundFramesBuffer.len = SOUND_RING_CAPACITY;
        reset(&cpu, m, debug.get(), state.get());
    }

    // One frame's budget; the sound ring is emptied as the main loop does.
    void runFrame(i64 frame) {
        JoyPad* pad = &mmu->joyPad;
        pad->start = (frame / 60) % 4 == 1 ? 0 : 1;
        pad->a = (frame / 45) % 3 == 2 ? 0 : 1;
        pad->right = (frame / 70) % 2 == 1 ? 0 : 1;
        bool stopped = false;
        runSteps(&cpu, mmu.get(), debug.get(), 50, CYCLES_PER_FRAME, &stopped);
        flushStages(mmu.get());
        CircularBuffer<SoundFrame>* ring = &mmu->soundFramesBuffer;
        ring->readIndex = ring->writeIndex;
        ring->numItemsQueued = 0;
    }
};

void expectSameMachine(Machine& a, Machine& b, i64 frame) {
    ASSERT_EQ(0, memcmp(&a.cpu, &b.cpu, sizeof(CPU))) << "CPU differs at frame " << frame;
    // The two live records point at their own buffers; compare those apart.
    MMU x = *a.mmu, y = *b.mmu;
    x.romData = y.romData = nullptr;
    x.romName = y.romName = nullptr;
    x.cartRAM = y.cartRAM = nullptr;
    x.soundFramesBuffer.data = y.soundFramesBuffer.data = nullptr;
    x.lcd.screen = (PaletteColor*)(a.mmu->lcd.screen == a.mmu->lcd.screenStorage);
    y.lcd.screen = (PaletteColor*)(b.mmu->lcd.screen == b.mmu->lcd.screenStorage);
    x.lcd.backBuffer = y.lcd.backBuffer = nullptr;
    x.stageCyclesBeforeEvent = y.stageCyclesBeforeEvent = 0;
    ASSERT_EQ(0, memcmp(&x, &y, sizeof(MMU))) << "MMU differs at frame " << frame;
    ASSERT_EQ(a.cartRAM, b.cartRAM) << "cartridge RAM differs at frame " << frame;
    ASSERT_EQ(0, memcmp(a.frames.data(), b.frames.data(), a.frames.size() * sizeof(SoundFrame)))
        << "sound differs at frame " << frame;
}

std::vector<u8> readROM(const std::string& path) {
    std::vector<u8> bytes;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return bytes;
    u8 buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return bytes;
}

}  // namespace

TEST(StepLoop, HoldingCyclesBackAndSkippingHaltsChangesNothing) {
    ensureTestMemory();
    const char* roms[] = {"homebrew/geometrix/geometrix.gbc", "homebrew/gbclock/gbclock_v0.3.gb",
                          "blargg/cpu_instrs/individual/02-interrupts.gb"};
    int tested = 0;
    for (const char* name : roms) {
        std::string path = testRomPath(name);
        if (path.empty()) continue;
        std::vector<u8> image = readROM(path);
        ASSERT_GT(image.size(), 0x150u);
        Machine fast(image), plain(image);
        // With the debugger window open (and no breakpoint) every stage runs
        // on every step and no halted step is skipped.
        plain.debug->isDebuggerOpen = true;
        for (i64 frame = 0; frame < 900; frame++) {
            fast.runFrame(frame);
            plain.runFrame(frame);
            if (frame % 100 == 99) {
                SCOPED_TRACE(name);
                expectSameMachine(fast, plain, frame);
                if (HasFatalFailure()) return;
            }
        }
        tested++;
    }
    if (tested == 0) GTEST_SKIP() << "no test ROMs";
}
