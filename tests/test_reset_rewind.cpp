/*
 * Tests cover reset, the rewind snapshot ring and the debugger's per-instruction recording, on a
 * test machine built from a generated ROM. Machine adds short read, write, step, reset, save and
 * rewind calls. expectPostBoot lists the values a fresh or reset machine must show, and dirty
 * moves many of them away, so a reset or rewind has something to undo. Reset tests separate what
 * is restored from what is kept: cartridge data, clock, front screen buffer, battery RAM and
 * pause. Rewind tests trace slot use in the 60-state ring, and recording tests check stepping back
 * and what switches recording on.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>
#include "core/bus.h"
#include "core/program_state.h"
#include "core/reset.h"
#include "core/rewind.h"
#include "core/sound_ring.h"
#include "core/step.h"
#include "debugger/breakpoints.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "host/rom_loading.h"
#include "tests/support.h"

namespace {

// The machine as the main loop sets it up, with the battery file stood in
// for by a plain buffer; `code` goes to 0x0100.
struct Machine : TestMachine {
    explicit Machine(u8 type = 0x00, u8 ramSize = 0,
                     std::initializer_list<u8> code = {0x18, 0xFE})
        : TestMachine(makeTestROM(type, ramSize, code, "RESETTEST")) {
        // Every generated image must pass the same ROM check the loader uses before a test relies
        // on it.
        EXPECT_EQ(checkROMImage(rom.data(), (i64)rom.size()), ROMCheckResult::Valid);
    }

    u8 rd(u16 address) { return readByte(address, mmu); }
    void wr(u16 address, u8 value) { writeByte(value, address, mmu, debug); }
    void run(int steps) {
        // Calls step once per count; each call adds one instruction to the recording ring when
        // recording is on.
        for (int i = 0; i < steps; i++) step(cpu, mmu, debug, 50);
    }
    void doReset() { reset(cpu, mmu, debug, programState); }
    void save() { saveRewindState(cpu, mmu, debug); }
    bool rewind() { return rewindState(cpu, mmu, debug); }
};

void expectPostBoot(Machine& m) {
    struct Read { u16 address; u8 value; };
    const Read reads[] = {{0xFF00, 0xCF}, {0xFF04, 0xCF}, {0xFF05, 0x00}, {0xFF06, 0x00},
                          {0xFF07, 0x00}, {0xFF0F, 0x00}, {0xFF40, 0x90}, {0xFF41, 0x82},
                          {0xFF44, 0x99}, {0xFF45, 0x00}, {0xFF46, 0x00}, {0xFF47, 0x03},
                          {0xFF48, 0x00}, {0xFF49, 0x00}, {0xFF42, 0x00}, {0xFF4B, 0x00},
                          {0xFFFF, 0x00}, {0xC000, 0x00}, {0xFF80, 0x00}, {0x8000, 0x00},
                          {0xFE00, 0x00}};
    // The address is printed in hex on failure, so a wrong read can be found in the table.
    for (const Read& r : reads) EXPECT_EQ(m.rd(r.address), r.value) << std::hex << r.address;
    const CPU& c = *m.cpu;
    EXPECT_EQ(c.PC, 0x0100);
    EXPECT_EQ(c.SP, 0xFFFE);
    EXPECT_EQ(c.A, 0x01);
    EXPECT_EQ(c.F, 0xB0);
    EXPECT_EQ(c.B, 0x00);
    EXPECT_EQ(c.C, 0x0D);
    EXPECT_EQ(c.D, 0x00);
    EXPECT_EQ(c.E, 0xD8);
    EXPECT_EQ(c.H, 0x01);
    EXPECT_EQ(c.L, 0x4D);
    // The cycle counter restarts at 0, which the rewind tests use to recognise the post-boot
    // snapshot.
    EXPECT_EQ(c.totalCycles, 0);
    EXPECT_FALSE(c.enableInterrupts);
    EXPECT_FALSE(c.isHalted);
    EXPECT_FALSE(c.didHitIllegalOpcode);
    const MMU& mmu = *m.mmu;
    EXPECT_EQ(mmu.currentROMBank, 1);
    EXPECT_EQ(mmu.currentRAMBank, 0);
    EXPECT_FALSE(mmu.isCartRAMEnabled);
    EXPECT_EQ(mmu.timerIncrementRate, 1024);
    EXPECT_EQ(mmu.noiseChannel.shiftValue, 1);
    EXPECT_EQ(mmu.lcd.mode, VBlank);
    EXPECT_EQ(mmu.lcd.modeClock, 116);
    EXPECT_EQ(mmu.soundFramesBuffer.numItemsQueued, 0);
    EXPECT_EQ(mmu.soundFramesBuffer.writeIndex, 0);
    // The sound ring starts empty but keeps its full capacity.
    EXPECT_EQ(mmu.soundFramesBuffer.len, SOUND_RING_CAPACITY);
    EXPECT_EQ(mmu.romBankMask, 3u);
}

// Some hours of play in a few writes: registers, memory, banks, buttons.
void dirty(Machine& m) {
    // Runs 1000 steps first, so timers, LCD and sound have moved before the direct writes.
    m.run(1000);
    m.cpu->A = 0x99;
    m.cpu->PC = 0x4321;
    m.cpu->enableInterrupts = true;
    m.cpu->didHitIllegalOpcode = true;
    m.wr(0xFF00, 0x10);
    m.wr(0xFF07, 0x07);
    m.wr(0xFF0F, 0x1F);
    m.wr(0xFFFF, 0x1F);
    m.wr(0xFF40, 0x00);
    m.wr(0xFF47, 0xE4);
    m.wr(0xC000, 0x12);
    m.wr(0xFF80, 0x34);
    m.wr(0x8000, 0x56);
    m.wr(0xFE00, 0x78);
    m.wr(0xFF46, 0xC0);
    // Switches the ROM bank, so the check that bank 1 is current again has a change to undo.
    m.wr(0x2000, 0x02);
    // The masks are overwritten to show that reset recomputes them; the ROM mask must come back to
    // 3.
    m.mmu->romBankMask = 0xFFFF;
    m.mmu->ramBankMask = 0xFF;
    // Both screen buffers are filled with non-white colours, so the test can see reset clear them.
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++) {
        m.mmu->lcd.screenStorage[i] = Black;
        m.mmu->lcd.backBufferStorage[i] = DarkGray;
    }
}

TEST(Reset, GivesThePostBootStateFromAnyState) {
    Machine m;
    expectPostBoot(m);
    dirty(m);
    m.doReset();
    expectPostBoot(m);
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++) {
        ASSERT_EQ(m.mmu->lcd.screenStorage[i], White);
        ASSERT_EQ(m.mmu->lcd.backBufferStorage[i], White);
    }
}

TEST(Reset, KeepsTheCartridgeAndWhichFrameIsShown) {
    Machine m(0x10, 3);  // MBC3, clock, battery, 32 KiB
    // The MMU is copied whole before the reset, so pointers and sizes can be compared afterwards.
    MMU before = *m.mmu;
    m.mmu->rtc.seconds = 42;
    m.mmu->rtc.latchedMinutes = 7;
    m.mmu->rtc.wallClockTime = 12345;
    // Swapping which buffer is on screen shows that reset keeps the current pairing instead of
    // pointing back to the defaults.
    std::swap(m.mmu->lcd.screen, m.mmu->lcd.backBuffer);
    // The battery image holds the 32768 bytes of cart RAM, followed by the clock block. The block
    // is filled with 0xAB and copied, to prove reset does not write it.
    memset(m.battery.data() + 32768, 0xAB, sizeof(RTCFileState));
    std::vector<u8> block(m.battery.begin() + 32768, m.battery.end());
    m.doReset();
    const MMU& after = *m.mmu;
    EXPECT_EQ(after.romData, before.romData);
    EXPECT_EQ(after.romSize, before.romSize);
    EXPECT_EQ(after.romName, before.romName);
    EXPECT_EQ(after.romNameLen, before.romNameLen);
    EXPECT_EQ(after.mbcType, MBC3);
    EXPECT_TRUE(after.hasRAM && after.hasBattery && after.hasRTC);
    EXPECT_EQ(after.cartRAM, before.cartRAM);
    EXPECT_EQ(after.cartRAMSize, 32768);
    EXPECT_EQ(after.ramBankMask, 3u);
    EXPECT_EQ(after.batteryRAM, m.battery.data());
    EXPECT_EQ(after.batteryRAMSize, m.battery.size());
    EXPECT_EQ((u8*)after.rtcFileState, m.battery.data() + 32768);
    EXPECT_EQ(after.rtc.seconds, 42);
    EXPECT_EQ(after.rtc.latchedMinutes, 7);
    EXPECT_EQ(after.rtc.wallClockTime, 12345);
    EXPECT_EQ(after.lcd.screen, m.mmu->lcd.backBufferStorage);
    EXPECT_EQ(after.lcd.backBuffer, m.mmu->lcd.screenStorage);
    EXPECT_EQ(after.soundFramesBuffer.data, before.soundFramesBuffer.data);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), m.battery.begin() + 32768));
}

TEST(Reset, CartRAMSurvivesOnlyWithABattery) {
    struct Case { u8 type; bool kept; };
    const Case cases[] = {{0x02, false}, {0x03, true}, {0x12, false}, {0x13, true},
                          {0x1A, false}, {0x1B, true}};
    for (const Case& c : cases) {
        Machine m(c.type, 3);
        m.wr(0x6000, 0x01);  // MBC1: RAM banking
        m.wr(0x0000, 0x0A);
        m.wr(0x4000, 0x03);
        // With bank 3 selected, 0xBFFF is offset 3 × 8192 + 8191 = 32767, the last byte of cart
        // RAM. Bank 0 at 0xA000 is byte 0.
        m.wr(0xBFFF, 0x5A);
        m.wr(0x4000, 0x00);
        m.wr(0xA000, 0xA5);
        m.doReset();
        // Without a battery, reset clears cart RAM to zeros; with one, both written bytes survive.
        EXPECT_EQ(m.mmu->cartRAM[0], c.kept ? 0xA5 : 0) << std::hex << (int)c.type;
        EXPECT_EQ(m.mmu->cartRAM[32767], c.kept ? 0x5A : 0) << std::hex << (int)c.type;
        if (!c.kept) {
            // A cartridge without a battery has neither a battery image nor a clock block.
            EXPECT_EQ(m.mmu->batteryRAM, nullptr);
            EXPECT_EQ(m.mmu->rtcFileState, nullptr);
        }
    }
}

TEST(Reset, KeepsThePauseAndClearsTheStops) {
    Machine m;
    m.run(10);
    m.cpu->isPaused = true;
    m.cpu->didHitIllegalOpcode = true;
    // A breakpoint hit is faked by pointing at slot 3, to show reset clears it.
    m.debug->hitBreakpoint = &m.debug->breakpoints[3];
    m.doReset();
    // The pause survives reset, while the stop reasons are cleared.
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_EQ(m.cpu->PC, 0x0100);
    EXPECT_FALSE(m.cpu->didHitIllegalOpcode);
    EXPECT_EQ(m.debug->hitBreakpoint, nullptr);
    m.cpu->isPaused = false;
    m.doReset();
    EXPECT_FALSE(m.cpu->isPaused);
}

TEST(Reset, EmptiesTheRewindRingAndSavesThePostBootState) {
    Machine m;
    // Building the machine already saved one snapshot, so the count and the index both start at 1.
    EXPECT_EQ(m.debug->numStatesSaved, 1);
    EXPECT_EQ(m.debug->rewindIndex, 1);
    for (int i = 0; i < 7; i++) m.save();
    m.debug->timeSinceLastRewindSave = 4000000;
    m.debug->numInstructionsRecorded = 5;
    m.debug->recordIndex = 5;
    m.run(50);
    m.doReset();
    EXPECT_EQ(m.debug->numStatesSaved, 1);
    EXPECT_EQ(m.debug->rewindIndex, 1);
    EXPECT_EQ(m.debug->rewindStates[0].cpu.PC, 0x0100);
    EXPECT_EQ(m.debug->rewindStates[0].cpu.totalCycles, 0);
    // The rewind timer and the recording counters are left alone by reset.
    EXPECT_EQ(m.debug->timeSinceLastRewindSave, 4000000);
    EXPECT_EQ(m.debug->numInstructionsRecorded, 5);
    EXPECT_EQ(m.debug->recordIndex, 5);
}

TEST(Rewind, RightAfterAResetRestoresItThenFindsTheRingEmpty) {
    Machine m;
    dirty(m);
    // The first rewind restores the snapshot saved at construction, undoing everything dirty
    // changed, and leaves the ring empty.
    EXPECT_TRUE(m.rewind());
    expectPostBoot(m);
    EXPECT_EQ(m.debug->numStatesSaved, 0);
    m.cpu->PC = 0x1234;
    m.cpu->totalCycles = 99;
    // With nothing saved, rewind returns false and leaves the CPU untouched.
    EXPECT_FALSE(m.rewind());
    EXPECT_EQ(m.cpu->PC, 0x1234);
    EXPECT_EQ(m.cpu->totalCycles, 99);
    EXPECT_EQ(m.debug->rewindIndex, 0);
}

TEST(Rewind, SixtyOneSavesKeepTheNewestSixty) {
    Machine m;
    for (int i = 0; i < 61; i++) {
        m.cpu->totalCycles = 1000 + i;
        m.save();
    }
    EXPECT_EQ(m.debug->numStatesSaved, 60);
    // One earlier save plus 61 here is 62 writes into a 60-slot ring: 62 % 60 = 2.
    EXPECT_EQ(m.debug->rewindIndex, 2);  // 62 saves with the reset's one
    // Rewinds go newest first, from 1060 down to 1001. The snapshots at 1000 and from construction
    // were overwritten.
    for (int i = 60; i >= 1; i--) {
        ASSERT_TRUE(m.rewind()) << i;
        EXPECT_EQ(m.cpu->totalCycles, 1000 + i);
    }
    EXPECT_FALSE(m.rewind()) << "the reset's and the first save's snapshots are gone";
    // A failed rewind leaves the state from the last successful one.
    EXPECT_EQ(m.cpu->totalCycles, 1001);
}

TEST(Rewind, ASaveAfterRewindsReusesTheLastRestoredSlot) {
    Machine m;
    // Emptying the ring by hand means the three saves take slots 0, 1 and 2.
    m.debug->rewindIndex = 0;
    m.debug->numStatesSaved = 0;
    for (int i = 0; i < 3; i++) {
        m.cpu->B = (u8)(0x10 + i);
        m.save();
    }
    ASSERT_TRUE(m.rewind());
    ASSERT_TRUE(m.rewind());
    EXPECT_EQ(m.cpu->B, 0x11);
    // After the two rewinds the index names the slot that was just restored, the one holding 0x11.
    i64 restoredSlot = m.debug->rewindIndex;
    m.cpu->B = 0x77;
    // The save overwrites that slot instead of the next one, so only 0x10 and 0x77 remain.
    m.save();
    EXPECT_EQ(m.debug->numStatesSaved, 2);
    EXPECT_EQ(m.debug->rewindStates[restoredSlot].cpu.B, 0x77);
    ASSERT_TRUE(m.rewind());
    EXPECT_EQ(m.cpu->B, 0x77);
    ASSERT_TRUE(m.rewind());
    EXPECT_EQ(m.cpu->B, 0x10);
    EXPECT_FALSE(m.rewind());
}

TEST(Rewind, RestoresCartRAMAndTheBatteryImage) {
    struct Case { u8 type, ramSize; };
    // The cases are: no RAM, RAM without a battery, RAM with a battery, another type with RAM and
    // a battery, and a battery type declaring size 0.
    const Case cases[] = {{0x01, 0}, {0x02, 2}, {0x03, 3}, {0x1B, 1}, {0x03, 0}};
    for (const Case& c : cases) {
        Machine m(c.type, c.ramSize);
        i64 size = m.mmu->cartRAMSize;
        m.wr(0x0000, 0x0A);
        m.wr(0xA000, 0x11);
        m.wr(0xA7FF, 0x22);
        m.save();
        u8* liveRAM = m.mmu->cartRAM;
        m.wr(0xA000, 0x33);
        m.wr(0xA7FF, 0x44);
        ASSERT_TRUE(m.rewind());
        // Rewind copies the saved bytes into the live RAM buffer instead of switching to the
        // slot's buffer.
        EXPECT_EQ(m.mmu->cartRAM, liveRAM);
        if (!m.mmu->hasRAM) {
            EXPECT_EQ(m.mmu->cartRAM, nullptr);
            continue;
        }
        if (size == 0) {
            // Nothing of the RAM is in a snapshot when its size is 0.
            EXPECT_EQ(m.mmu->cartRAM[0], 0x33);
            continue;
        }
        EXPECT_EQ(m.mmu->cartRAM[0], 0x11) << std::hex << (int)c.type;
        EXPECT_EQ(m.mmu->cartRAM[0x7FF], 0x22);
        if (m.mmu->hasBattery) {
            // The battery image is rolled back as well, and it is exactly as large as cart RAM.
            EXPECT_EQ(m.battery[0], 0x11);
            EXPECT_EQ(m.battery[0x7FF], 0x22);
            EXPECT_EQ((i64)m.battery.size(), size);
        } else {
            EXPECT_EQ(m.mmu->batteryRAM, nullptr);
        }
    }
}

TEST(Rewind, LeavesTheClockBlockToTheClock) {
    Machine m(0x10, 2);  // clock, battery, 8 KiB
    RTCFileState* block = m.mmu->rtcFileState;
    // Putting the block's wall clock 1000 seconds ahead means a clock update adds no time, so the
    // block's fields stay exactly as set.
    block->wallClockTime = unixWallClockTime() + 1000;  // no update will run
    block->minutes = 17;
    m.save();
    block->minutes = 18;
    m.mmu->rtc.minutes = 18;
    ASSERT_TRUE(m.rewind());
    EXPECT_EQ(block->minutes, 18u) << "snapshots do not hold the clock block";
    // The live clock record comes from the snapshot, where minutes were still 0, while the block
    // keeps 18.
    EXPECT_EQ(m.mmu->rtc.minutes, 0) << "the RTC record comes from the snapshot";

    // A wall clock 5 seconds in the past means the update after the rewind adds about 5 seconds.
    // The upper bound 7 allows for time spent in the test.
    block->wallClockTime = unixWallClockTime() - 5;
    block->seconds = 0;
    m.save();
    ASSERT_TRUE(m.rewind());
    EXPECT_GE(block->seconds, 5u) << "brought up to date after the rewind";
    EXPECT_LE(block->seconds, 7u);
    // After the update, the live clock record is copied from the block.
    EXPECT_EQ(m.mmu->rtc.seconds, block->seconds);
    EXPECT_EQ(m.mmu->rtc.wallClockTime, block->wallClockTime);
}

TEST(Rewind, BringsBackThePauseFlagAndTheSoundQueue) {
    Machine m;
    m.run(200);  // some sound frames queued
    i64 queued = m.mmu->soundFramesBuffer.numItemsQueued;
    ASSERT_GT(queued, 0);
    SoundFrame* liveFrames = m.mmu->soundFramesBuffer.data;
    // A known frame is put in slot 0 before saving, to check that the queue's contents, and not
    // only its count, come back.
    m.mmu->soundFramesBuffer.data[0] = {123, -123};
    m.debug->timeSinceLastRewindSave = 999;
    m.save();
    m.cpu->isPaused = true;
    m.mmu->soundFramesBuffer.data[0] = {1, 2};
    m.run(200);
    ASSERT_TRUE(m.rewind());
    EXPECT_FALSE(m.cpu->isPaused);
    // The queue is restored into the same live buffer, with the saved count and the saved frame.
    EXPECT_EQ(m.mmu->soundFramesBuffer.data, liveFrames);
    EXPECT_EQ(m.mmu->soundFramesBuffer.numItemsQueued, queued);
    EXPECT_EQ(m.mmu->soundFramesBuffer.data[0].left, 123);
    EXPECT_EQ(m.mmu->soundFramesBuffer.data[0].right, -123);
    // The rewind timer reads 0 after the save and rewind, not the 999 set before them.
    EXPECT_EQ(m.debug->timeSinceLastRewindSave, 0);
}

TEST(Rewind, SlotsKeepTheirOwnBuffers) {
    Machine m(0x03, 3);
    std::vector<u8*> ram;
    std::vector<SoundFrame*> frames;
    // Each slot's RAM and sound buffer pointers are recorded before use, to check no save or
    // rewind swaps them.
    for (const SavedState& slot : m.debug->rewindStates) {
        ram.push_back(slot.mmu.cartRAM);
        frames.push_back(slot.mmu.soundFramesBuffer.data);
    }
    u8* liveRAM = m.mmu->cartRAM;
    SoundFrame* liveFrames = m.mmu->soundFramesBuffer.data;
    for (int round = 0; round < 70; round++) {
        m.run(3);
        m.save();
        // Rewinding every third round mixes slot reuse in with plain saves.
        if (round % 3 == 0) m.rewind();
    }
    while (m.rewind()) {}
    EXPECT_EQ(m.mmu->cartRAM, liveRAM);
    EXPECT_EQ(m.mmu->soundFramesBuffer.data, liveFrames);
    for (int i = 0; i < NUM_REWIND_STATES; i++) {
        EXPECT_EQ(m.debug->rewindStates[i].mmu.cartRAM, ram[i]);
        EXPECT_EQ(m.debug->rewindStates[i].mmu.soundFramesBuffer.data, frames[i]);
        EXPECT_NE(ram[i], liveRAM);
        EXPECT_NE(frames[i], liveFrames);
        if (i) {
            // Neighbouring slots never share a RAM buffer.
            EXPECT_NE(ram[i], ram[i - 1]);
        }
    }
}

// 0x0100: LD (HL),A, then INC B in a loop; HL = A000, RAM open.
struct RecordingMachine : Machine {
    // The breakpoint at 0x7000 is outside the loop, so it never fires; it only satisfies the need
    // for a breakpoint. RAM is opened so the store lands in cart RAM.
    RecordingMachine() : Machine(0x02, 2, {0x77, 0x04, 0x18, 0xFD}) {
        wr(0x0000, 0x0A);
        cpu->H = 0xA0;
        cpu->L = 0x00;
        cpu->A = 0x42;
        debug->isDebuggerOpen = true;
        debug->isDebugRecordingEnabled = true;
        addBreakpoint(debug, 0x7000, nullptr, PC, BreakpointExpectedValueType::None, Equal, 0);
    }
};

TEST(Recording, BackRestoresTheStateBeforeTheLastInstruction) {
    RecordingMachine m;
    // Even a disabled breakpoint counts, so recording still starts.
    m.debug->breakpoints[0].isDisabled = true;  // a disabled one opens the gate too
    m.run(1);
    EXPECT_EQ(m.debug->numInstructionsRecorded, 1);
    // The first instruction stored A's 0x42 at 0xA000, which is cart RAM byte 0.
    EXPECT_EQ(m.mmu->cartRAM[0], 0x42);
    m.run(200);
    EXPECT_EQ(m.debug->numInstructionsRecorded, 60);
    // 201 instructions in a 60-entry ring keep the newest 60, and the write index wraps to 201 %
    // 60 = 21.
    EXPECT_EQ(m.debug->recordIndex, 201 % 60);
    i64 queued = m.mmu->soundFramesBuffer.numItemsQueued;
    u16 pc = m.cpu->PC;
    u8 b = m.cpu->B;
    m.run(2);
    restoreRecordedState(m.cpu, m.mmu, m.debug, m.programState);
    // The pause is cleared between the two calls, so the final true comes from the second call.
    m.cpu->isPaused = false;
    restoreRecordedState(m.cpu, m.mmu, m.debug, m.programState);
    EXPECT_EQ(m.cpu->PC, pc);
    EXPECT_EQ(m.cpu->B, b);
    EXPECT_EQ(m.mmu->soundFramesBuffer.numItemsQueued, queued);
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);
    // Two steps back use two of the 60 entries and return the write index to 21.
    EXPECT_EQ(m.debug->numInstructionsRecorded, 58);
    EXPECT_EQ(m.debug->recordIndex, 201 % 60);
}

TEST(Recording, CartRAMWritesStayAfterBack) {
    RecordingMachine m;
    m.run(1);
    restoreRecordedState(m.cpu, m.mmu, m.debug, m.programState);
    EXPECT_EQ(m.cpu->PC, 0x0100);
    // Stepping back restores the PC but not the byte already written to cart RAM.
    EXPECT_EQ(m.mmu->cartRAM[0], 0x42) << "recording slots hold no RAM of their own";
}

TEST(Recording, NeedsTheWindowABreakpointAndTheCheckBox) {
    struct Case { bool open, breakpoint, enabled; };
    // Each case removes one of three conditions: window open, a breakpoint present, recording
    // enabled. Without any one of them nothing is recorded.
    const Case cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        RecordingMachine m;
        m.debug->isDebuggerOpen = c.open;
        if (!c.breakpoint) clearAllBreakpoints(m.debug);
        m.debug->isDebugRecordingEnabled = c.enabled;
        m.run(5);
        EXPECT_EQ(m.debug->numInstructionsRecorded, 0);
        EXPECT_EQ(m.debug->recordIndex, 0);
    }
}

}  // namespace
