/*
 * Checks the emulated DIV, TIMA, TMA and TAC registers, the OAM DMA transfer and the step that
 * drives them, on a small ROM-only machine. Register writes go through writeByte and reads through
 * readByte, as a running program's would. Some tests set MMU fields directly to reach an exact
 * state. stepTimer advances only the timer, whereas run and runCycles execute whole instructions
 * so that every stage advances together.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>
#include "core/bus.h"
#include "core/step.h"
#include "core/timer.h"
#include "debugger/breakpoints.h"
#include "tests/support.h"

namespace {

// Releases the debug block with free, matching its calloc allocation.
struct DebugDeleter {
    void operator()(GameBoyDebug* debug) const { free(debug); }
};

// A ROM-only machine whose programs run from work RAM, with the LCD off and
// an empty sound ring; zeroed memory is a run of NOPs.
struct Machine : RomOnlyMachine {
    CPU cpu{};
    // Zero-filled so every debugger field starts cleared.
    std::unique_ptr<GameBoyDebug, DebugDeleter> debug{
        (GameBoyDebug*)calloc(1, sizeof(GameBoyDebug))};

    Machine() {
        // Starts at the 1024-cycle rate that TAC low bits 00 select.
        mmu->timerIncrementRate = 1024;
        cpu.PC = 0xC000;
        cpu.SP = 0xDFF0;
    }
    // Writes the bytes in order from 0xC000, where execution starts.
    void program(std::initializer_list<u8> bytes) {
        u16 address = 0xC000;
        for (u8 b : bytes) wr(address++, b);
    }
    u8 rd(u16 address) { return readByte(address, mmu.get()); }
    void wr(u16 address, u8 value) { writeByte(value, address, mmu.get(), debug.get()); }
    // Executes one step and returns its cycle count, interrupt dispatch included.
    i32 run() {
        step(&cpu, mmu.get(), debug.get(), 50);
        return cpu.instructionCycles;
    }
    // Runs whole steps, so the target must fall on a step boundary; the assertion catches an
    // overshoot, e.g. 10 cycles of 4-cycle NOPs would stop at 12.
    void runCycles(i64 cycles) {
        i64 end = cpu.totalCycles + cycles;
        while (cpu.totalCycles < end) run();
        ASSERT_EQ(cpu.totalCycles, end);
    }
};

TEST(Timer, OverflowReloadsFromTMAAndRequestsTheInterrupt) {
    Machine m;
    m.wr(0xFF06, 0xFE);
    m.wr(0xFF05, 0x12);
    // TAC 0x05: enabled at the 16-cycle rate.
    m.wr(0xFF07, 0x05);
    EXPECT_EQ(m.rd(0xFF05), 0xFE) << "enabling reloads TIMA at once";
    // 28 cycles give one tick, 0xFE to 0xFF, with 12 left over; 4 more complete a second tick,
    // which overflows.
    m.runCycles(28);
    EXPECT_EQ(m.rd(0xFF05), 0xFF);
    EXPECT_EQ(m.mmu->requestedInterrupts & INTERRUPT_TIMER, 0);
    m.runCycles(4);
    EXPECT_EQ(m.rd(0xFF05), 0xFE);
    EXPECT_EQ(m.rd(0xFF0F) & INTERRUPT_TIMER, INTERRUPT_TIMER);
}

TEST(Timer, RatesFollowTACBits) {
    struct Case { u8 tac; i32 rate; };
    // Bit 2 enables the timer; bits 1-0 choose 1024, 16, 64 or 256 cycles per tick.
    const Case cases[] = {{0x04, 1024}, {0x05, 16}, {0x06, 64}, {0x07, 256}};
    for (const Case& c : cases) {
        Machine m;
        m.wr(0xFF07, c.tac);
        EXPECT_EQ(m.mmu->timerIncrementRate, c.rate);
        // Enabling reloaded TIMA from TMA, still 0, so it stays 0 until a full period passes.
        stepTimer(m.mmu.get(), c.rate - 1);
        EXPECT_EQ(m.rd(0xFF05), 0) << "tac " << (int)c.tac;
        stepTimer(m.mmu.get(), 1);
        EXPECT_EQ(m.rd(0xFF05), 1) << "tac " << (int)c.tac;
        stepTimer(m.mmu.get(), 3 * c.rate + 5);  // several ticks in one call
        EXPECT_EQ(m.rd(0xFF05), 4);
        // 3 * rate + 5 gives three more ticks, reaching 4, with 5 cycles carried.
        EXPECT_EQ(m.mmu->cyclesSinceTimerIncrement, 5);
    }
}

TEST(Timer, TACReadsBackBitsTwoToZero) {
    struct Case { u8 written, read; };
    // Only bits 2-0 are kept: 0xFC reads 0x04, 0xFB reads 0x03.
    const Case cases[] = {{0xFC, 0x04}, {0xF8, 0x00}, {0x00, 0x00}, {0x05, 0x05},
                          {0x06, 0x06}, {0x07, 0x07}, {0xFB, 0x03}, {0x01, 0x01}};
    for (const Case& c : cases) {
        Machine m;
        m.wr(0xFF07, c.written);
        EXPECT_EQ(m.rd(0xFF07), c.read) << std::hex << (int)c.written;
    }
}

TEST(Timer, DisabledTimerStandsStillWhileDIVCounts) {
    Machine m;
    // TAC is never written, so the timer stays disabled however many cycles pass.
    m.mmu->timer = 0x33;
    m.mmu->cyclesSinceTimerIncrement = 5;
    m.runCycles(10000);
    EXPECT_EQ(m.rd(0xFF05), 0x33);
    EXPECT_EQ(m.mmu->cyclesSinceTimerIncrement, 5);
    // 10000 cycles at 256 per DIV step: 39 increments (9984 cycles) with 16 left.
    EXPECT_EQ(m.rd(0xFF04), 39);
    EXPECT_EQ(m.mmu->cyclesSinceDividerIncrement, 10000 - 39 * 256);
}

TEST(Timer, WritingDIVRestartsItsCount) {
    Machine m;
    m.mmu->divider = 0x80;
    m.mmu->cyclesSinceDividerIncrement = 200;
    // Any written value clears DIV and its cycle count, so a full 256 cycles pass before the next
    // increment.
    m.wr(0xFF04, 0x77);
    EXPECT_EQ(m.rd(0xFF04), 0);
    stepTimer(m.mmu.get(), 255);
    EXPECT_EQ(m.rd(0xFF04), 0);
    stepTimer(m.mmu.get(), 1);
    EXPECT_EQ(m.rd(0xFF04), 1);

    // Written by an instruction: counted from that instruction's start.
    Machine p;
    // Six cycles short of an increment, which the 12-cycle instruction would otherwise cross.
    p.mmu->cyclesSinceDividerIncrement = 250;
    p.cpu.A = 0x00;
    p.program({0xE0, 0x04});  // LDH (04),A, 12 cycles
    // The instruction's 12 cycles plus 60 NOPs make 252; DIV first reaches 1 at 256 cycles after
    // the instruction began.
    p.runCycles(252);
    EXPECT_EQ(p.rd(0xFF04), 0);
    p.runCycles(4);
    EXPECT_EQ(p.rd(0xFF04), 1);

    // The timer does not hang off DIV.
    Machine t;
    t.wr(0xFF07, 0x05);
    stepTimer(t.mmu.get(), 10);
    t.wr(0xFF04, 0);
    EXPECT_EQ(t.mmu->cyclesSinceTimerIncrement, 10);
    EXPECT_EQ(t.rd(0xFF05), 0);
}

TEST(Timer, TACWhileRunningChangesOnlyTheRate) {
    Machine m;
    m.wr(0xFF06, 0x40);
    m.wr(0xFF07, 0x05);
    // Written after enabling, since enabling reloads TIMA from TMA.
    m.wr(0xFF05, 0x90);
    stepTimer(m.mmu.get(), 10);
    m.wr(0xFF07, 0x06);
    EXPECT_EQ(m.rd(0xFF05), 0x90) << "no reload while already enabled";
    EXPECT_EQ(m.mmu->cyclesSinceTimerIncrement, 10);
    // The 10 cycles counted at rate 16 carry over to rate 64: 53 more make 63, and one more ticks.
    stepTimer(m.mmu.get(), 53);
    EXPECT_EQ(m.rd(0xFF05), 0x90);
    stepTimer(m.mmu.get(), 1);
    EXPECT_EQ(m.rd(0xFF05), 0x91);

    m.wr(0xFF07, 0x02);  // disabling keeps TIMA and the count
    stepTimer(m.mmu.get(), 500);
    EXPECT_EQ(m.rd(0xFF05), 0x91);
    m.wr(0xFF07, 0x06);  // re-enabling reloads and restarts the count
    EXPECT_EQ(m.rd(0xFF05), 0x40);
    EXPECT_EQ(m.mmu->cyclesSinceTimerIncrement, 0);
}

TEST(Timer, ABrokenRateNeverHangsTheStep) {
    // A rate that TAC cannot produce, as a damaged state could hold it.
    for (i32 rate : {0, -16}) {
        Machine m;
        // Set directly, bypassing TAC decoding.
        m.mmu->isTimerEnabled = true;
        m.mmu->timerIncrementRate = rate;
        // The step must return and leave TIMA at 0 for a zero or negative rate.
        stepTimer(m.mmu.get(), 16);
        EXPECT_EQ(m.rd(0xFF05), 0);
    }
}

const u16 SOURCE = 0xC100;

void fillSource(Machine& m, u16 source) {
    // Source byte i holds i ^ 0x5A, so neighbouring slots differ; OAM is preset to 0xEE to mark
    // bytes not yet copied.
    for (int i = 0; i < 160; i++) m.wr((u16)(source + i), (u8)(i ^ 0x5A));
    for (int i = 0; i < 160; i++) m.mmu->lcd.oam[i] = 0xEE;
}

TEST(DMA, CopiesOneBytePerFourCyclesAndEndsOnTheNextSlot) {
    Machine m;
    fillSource(m, SOURCE);
    m.cpu.A = 0xC1;
    m.program({0xE0, 0x46});  // LDH (46),A, 12 cycles; NOPs follow
    // The 12 cycles of the LDH that starts the transfer already copy three bytes, one per four
    // cycles.
    EXPECT_EQ(m.run(), 12);
    EXPECT_TRUE(m.mmu->isDMAOccurring);
    EXPECT_EQ(m.mmu->lcd.oam[0], 0x5A);
    EXPECT_EQ(m.mmu->lcd.oam[2], 2 ^ 0x5A);
    EXPECT_EQ(m.mmu->lcd.oam[3], 0xEE) << "three bytes in the writing step";
    EXPECT_EQ(m.rd(0xFF46), 0xC1);

    // 160 bytes take 640 cycles; after the last copy the transfer still reads as running.
    m.runCycles(640 - 12);
    for (int i = 0; i < 160; i++) ASSERT_EQ(m.mmu->lcd.oam[i], (u8)(i ^ 0x5A)) << i;
    EXPECT_TRUE(m.mmu->isDMAOccurring);
    EXPECT_EQ(m.rd(0xFF46), 0xC1);

    // The next step ends it and clears the register, the leftover cycles and the address.
    m.run();
    EXPECT_FALSE(m.mmu->isDMAOccurring);
    EXPECT_EQ(m.rd(0xFF46), 0x00);
    EXPECT_EQ(m.mmu->cyclesSinceLastDMACopy, 0);
    EXPECT_EQ(m.mmu->currentDMAAddress, 0);
}

TEST(DMA, ValuesAboveF0AreIgnored) {
    Machine m;
    // While idle, a value above 0xF0 starts nothing and is not stored.
    m.wr(0xFF46, 0xF1);
    EXPECT_FALSE(m.mmu->isDMAOccurring);
    EXPECT_EQ(m.rd(0xFF46), 0);

    fillSource(m, SOURCE);
    m.wr(0xFF46, 0xC1);
    // 40 cycles copy 10 bytes.
    m.runCycles(40);
    // Mid-transfer, such writes neither restart nor stop it.
    for (u8 value : {0xF1, 0xFF}) {
        m.wr(0xFF46, value);
        EXPECT_TRUE(m.mmu->isDMAOccurring);
        EXPECT_EQ(m.mmu->currentDMAAddress, SOURCE + 10);
    }
    m.runCycles(600);
    for (int i = 0; i < 160; i++) ASSERT_EQ(m.mmu->lcd.oam[i], (u8)(i ^ 0x5A)) << i;
}

TEST(DMA, PageF0CopiesFromTheEcho) {
    Machine m;
    fillSource(m, 0xD000);
    // Page 0xF0 reads the echo of 0xD000, where the source was filled.
    m.wr(0xFF46, 0xF0);
    // 640 cycles copy every byte; one more 4-cycle step ends the transfer.
    m.runCycles(644);
    EXPECT_FALSE(m.mmu->isDMAOccurring);
    for (int i = 0; i < 160; i++) ASSERT_EQ(m.mmu->lcd.oam[i], (u8)(i ^ 0x5A)) << i;
}

TEST(DMA, ANewWriteRestartsAtByteZeroKeepingTheCycles) {
    Machine m;
    fillSource(m, SOURCE);
    for (int i = 0; i < 160; i++) m.wr((u16)(0xD000 + i), (u8)(0xA0 + i));
    m.wr(0xFF46, 0xC1);
    // Two leftover cycles: 2 + 8 = 10 copies two bytes and leaves 2.
    m.mmu->cyclesSinceLastDMACopy = 2;
    m.runCycles(8);  // two bytes, 2 cycles left over
    EXPECT_EQ(m.mmu->currentDMAAddress, SOURCE + 2);
    // The new page restarts at its first byte but keeps the leftover cycles.
    m.wr(0xFF46, 0xD0);
    EXPECT_EQ(m.mmu->currentDMAAddress, 0xD000);
    EXPECT_EQ(m.mmu->cyclesSinceLastDMACopy, 2);
    m.runCycles(4);  // 6 cycles: one byte, 2 left
    EXPECT_EQ(m.mmu->lcd.oam[0], 0xA0);
    EXPECT_EQ(m.mmu->lcd.oam[1], 1 ^ 0x5A) << "byte 1 still from the first page";
}

TEST(DMA, OAMWritesPassTheMemoryWriteBreakpoint) {
    Machine m;
    fillSource(m, SOURCE);
    m.debug->isDebuggerOpen = true;
    // 0xFE00 is the first OAM byte, where the first DMA copy lands.
    addBreakpoint(m.debug.get(), 0xFE00, nullptr, Hardware,
                  BreakpointExpectedValueType::AnyValue, Equal, 0);
    m.wr(0xFF46, 0xC1);
    // The FF46 write itself does not trip it; the first copy during the next step does, replacing
    // 0xEE with 0x5A.
    EXPECT_EQ(m.debug->hitBreakpoint, nullptr);
    m.run();
    ASSERT_NE(m.debug->hitBreakpoint, nullptr);
    EXPECT_EQ(m.debug->hitBreakpoint->address, 0xFE00);
    EXPECT_EQ(m.debug->hitBreakpoint->oldValue, 0xEE);
    EXPECT_EQ(m.debug->hitBreakpoint->newValue, 0x5A);
}

TEST(Step, AnInterruptDispatchAdvancesEveryStageByItsTwentyCyclesToo) {
    Machine m;
    fillSource(m, SOURCE);
    // IME, IE and IF all set for the timer, so the next step dispatches to its vector at 0x0050.
    m.cpu.enableInterrupts = true;
    m.mmu->enabledInterrupts = INTERRUPT_TIMER;
    m.mmu->requestedInterrupts = INTERRUPT_TIMER;
    m.mmu->lcd.isEnabled = true;
    m.mmu->lcd.mode = ScanOAM;
    m.mmu->lcd.stat = 0x82;
    m.wr(0xFF46, 0xC1);
    // 72 + 24 reaches the 95 cycles of one sound frame; 72 + 20 would not.
    std::vector<SoundFrame> frames(16);
    // The ring points into frames, which outlives every step of the test.
    m.mmu->soundFramesBuffer.data = frames.data();
    m.mmu->soundFramesBuffer.len = (i64)frames.size();
    m.mmu->cyclesSinceLastSoundSample = 72;

    EXPECT_EQ(m.run(), 24);  // dispatch plus the NOP at 0x0050
    EXPECT_EQ(m.cpu.PC, 0x0051);
    // Each stage saw all 24 cycles: DIV count, LCD mode clock, six DMA bytes and one sound frame.
    EXPECT_EQ(m.mmu->cyclesSinceDividerIncrement, 24);
    EXPECT_EQ(m.mmu->lcd.modeClock, 24);
    EXPECT_EQ(m.mmu->currentDMAAddress, SOURCE + 6);
    EXPECT_EQ(m.mmu->soundFramesBuffer.numItemsQueued, 1);
}

TEST(Step, TimerAndLCDRequestsReachIF) {
    Machine m;
    m.mmu->lcd.isEnabled = true;
    m.mmu->lcd.mode = HBlank;
    m.mmu->lcd.ly = 143;
    m.mmu->lcd.modeClock = 200;  // the line's H-blank is nearly over
    // With TMA 0, TIMA 0xFF and 12 cycles already counted toward a 16-cycle tick, the first NOP's
    // 4 cycles overflow TIMA.
    m.wr(0xFF07, 0x05);
    m.wr(0xFF06, 0x00);
    m.mmu->timer = 0xFF;
    m.mmu->cyclesSinceTimerIncrement = 12;
    m.run();
    EXPECT_EQ(m.mmu->requestedInterrupts & INTERRUPT_TIMER, INTERRUPT_TIMER);
    m.runCycles(16);
    EXPECT_EQ(m.mmu->lcd.ly, 144);
    EXPECT_EQ(m.mmu->requestedInterrupts & INTERRUPT_VBLANK, INTERRUPT_VBLANK);
}

}  // namespace
