/*
 * Exercises the cartridge clock along two paths. One is syncRTCTime, which advances an
 * RTCFileState block by the host seconds since its stored wallClockTime and copies the fields it
 * reaches into the RTC mirror. The other is the MBC3 clock registers, reached through readByte and
 * writeByte. Clock, setBlock and the two readers put the five counters of either record in one
 * order, so one equality and one printout serve both records. ClockCart wires an MMU to plain
 * buffers, with the clock block stored right after the 8 KiB RAM image.
 */
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "core/bus.h"
#include "core/rtc.h"
#include "foundation/clock.h"
#include "tests/support.h"

namespace {

// Counters in one fixed order, printed as daysHigh:days hours:minutes:seconds when an expectation
// fails.
struct Clock {
    u32 seconds, minutes, hours, days, daysHigh;
};

void setBlock(RTCFileState* block, Clock c) {
    block->seconds = c.seconds;
    block->minutes = c.minutes;
    block->hours = c.hours;
    block->days = c.days;
    block->daysHigh = c.daysHigh;
}

Clock blockClock(const RTCFileState& b) { return {b.seconds, b.minutes, b.hours, b.days, b.daysHigh}; }
Clock mirrorClock(const RTC& r) { return {r.seconds, r.minutes, r.hours, r.days, r.daysHigh}; }

bool operator==(const Clock& a, const Clock& b) {
    return a.seconds == b.seconds && a.minutes == b.minutes && a.hours == b.hours &&
           a.days == b.days && a.daysHigh == b.daysHigh;
}
std::ostream& operator<<(std::ostream& out, const Clock& c) {
    return out << c.daysHigh << ":" << c.days << " " << c.hours << ":" << c.minutes << ":"
               << c.seconds;
}

// Runs syncRTCTime with the block's last update `elapsed` seconds ago. The
// calendar clock may tick between reading it and the update; then the whole
// attempt is made again from the same starting records.
void syncAfter(i64 elapsed, RTC* rtc, RTCFileState* block) {
    // The starting records are copied once, so each retry begins from the same mirror and block
    // rather than from a partly applied update.
    RTC rtcStart = *rtc;
    RTCFileState blockStart = *block;
    for (int attempt = 0; attempt < 5; attempt++) {
        *rtc = rtcStart;
        *block = blockStart;
        i64 last = unixWallClockTime() - elapsed;
        block->wallClockTime = last;
        syncRTCTime(rtc, block);
        // The sync stores the host time it used in the block, so equality means it saw exactly
        // `elapsed` seconds.
        if (block->wallClockTime - last == elapsed) return;
    }
    FAIL() << "the calendar clock kept moving";
}

TEST(RTCSync, CarriesThroughEveryField) {
    struct Case { Clock start; i64 elapsed; Clock end; bool overflowBefore, overflowAfter; };
    // Worked carries: {59,59,23,255,1}+1 rolls seconds, minutes and hours to 0 and takes the day
    // count to 512, past 511, so every counter returns to 0 and didOverflow is set. 300 days is
    // 256+44, giving days 44 and daysHigh 1. 600 days is 512+88, giving 88 with the flag set. 2d
    // 20h 45m 55s on 100:5:20:10 gives 65 s (5, carry 1), 66 min (6, carry 1), 26 h (2, carry 1)
    // and day 103.
    const Case cases[] = {
        {{59, 59, 23, 255, 1}, 1, {0, 0, 0, 0, 0}, false, true},
        {{59, 59, 23, 255, 0}, 1, {0, 0, 0, 0, 1}, true, false},
        {{0, 0, 0, 0, 0}, 3661, {1, 1, 1, 0, 0}, false, false},
        {{30, 0, 0, 0, 0}, 29, {59, 0, 0, 0, 0}, true, true},
        {{0, 0, 0, 0, 0}, 86400 * 300, {0, 0, 0, 44, 1}, false, false},
        {{0, 0, 0, 0, 0}, 86400 * 600 + 59, {59, 0, 0, 88, 0}, false, true},
        {{10, 20, 5, 100, 1}, 86400 * 2 + 3600 * 20 + 60 * 45 + 55,
         {5, 6, 2, 103, 1}, false, false},
        // Values beyond their range carry when an update reaches them.
        {{59, 59, 200, 3, 0}, 1, {0, 0, 9, 11, 0}, false, false},
        {{100, 0, 0, 0, 0}, 1, {41, 1, 0, 0, 0}, false, false},
    };
    // For {59,59,200,3,0}+1 the minute carry makes 201 hours, 8 days and 9 hours, so days becomes
    // 11. 100 seconds plus 1 is 1 minute 41 seconds.
    for (const Case& c : cases) {
        RTC rtc = {};
        RTCFileState block = {};
        setBlock(&block, c.start);
        // didOverflow is sticky: the 30+29 second case starts with it set and must keep it, while
        // a fresh wrap sets it.
        rtc.didOverflow = c.overflowBefore;
        syncAfter(c.elapsed, &rtc, &block);
        EXPECT_EQ(blockClock(block), c.end) << "from " << c.start << " + " << c.elapsed;
        EXPECT_EQ(rtc.didOverflow, c.overflowAfter) << "from " << c.start << " + " << c.elapsed;
        // After every update the mirror's wallClockTime equals the block's.
        EXPECT_EQ(rtc.wallClockTime, block.wallClockTime);
    }
}

TEST(RTCSync, WritesOnlyTheMirrorFieldsItReaches) {
    RTC rtc = {};
    rtc.seconds = 1;
    rtc.minutes = 7;
    rtc.hours = 8;
    rtc.days = 9;
    rtc.daysHigh = 1;
    RTCFileState block = {};
    // Only seconds move here, so the mirror keeps its own minutes, hours, days and daysHigh
    // although the block holds other values.
    setBlock(&block, {10, 3, 4, 5, 0});
    syncAfter(1, &rtc, &block);
    EXPECT_EQ(mirrorClock(rtc), (Clock{11, 7, 8, 9, 1}));

    // 59+1 carries into minutes: the mirror takes the new minute 4 but still not the block's hours
    // or days.
    setBlock(&block, {59, 3, 4, 5, 0});
    syncAfter(1, &rtc, &block);
    EXPECT_EQ(mirrorClock(rtc), (Clock{0, 4, 8, 9, 1}));
}

TEST(RTCSync, NoTimePassedChangesNothing) {
    // A stored time ahead of the host clock counts as no time passed.
    for (i64 ahead : {1, 100}) {  // a clock that was set back
        RTC rtc = {};
        RTCFileState block = {};
        setBlock(&block, {5, 6, 7, 8, 1});
        i64 when = unixWallClockTime() + ahead;
        block.wallClockTime = when;
        // An untouched 77 shows the mirror's time was not written either.
        rtc.wallClockTime = 77;
        syncRTCTime(&rtc, &block);
        EXPECT_EQ(blockClock(block), (Clock{5, 6, 7, 8, 1}));
        EXPECT_EQ(block.wallClockTime, when);
        EXPECT_EQ(rtc.wallClockTime, 77);
    }
}

TEST(RTCSync, AStoppedClockOnlyMovesItsTime) {
    RTC rtc = {};
    rtc.isStopped = true;
    RTCFileState block = {};
    setBlock(&block, {10, 0, 0, 0, 0});
    // While stopped the counters stay, but wallClockTime still advances, so the 1000 seconds are
    // never added later.
    syncAfter(1000, &rtc, &block);
    EXPECT_EQ(blockClock(block), (Clock{10, 0, 0, 0, 0}));
    EXPECT_EQ(rtc.wallClockTime, block.wallClockTime);

    rtc.isStopped = false;
    syncAfter(2, &rtc, &block);
    EXPECT_EQ(blockClock(block), (Clock{12, 0, 0, 0, 0})) << "the stopped interval is dropped";
}

TEST(RTCSync, ANewBlockCountsFromTheEpoch) {
    RTC rtc = {};
    RTCFileState block = {};
    // A zero wallClockTime makes the whole Unix time elapsed, so each field is that time split
    // into seconds, minutes, hours and days.
    syncRTCTime(&rtc, &block);
    i64 now = block.wallClockTime;
    ASSERT_GT(now, 0);
    i64 days = now / 86400;
    EXPECT_EQ(block.seconds, (u32)(now % 60));
    EXPECT_EQ(block.minutes, (u32)(now / 60 % 60));
    EXPECT_EQ(block.hours, (u32)(now / 3600 % 24));
    // The day count is far above 511: days keeps its low 8 bits, daysHigh bit 8, and the overflow
    // flag is set.
    EXPECT_EQ(block.days, (u32)(days & 0xFF));
    EXPECT_EQ(block.daysHigh, (u32)(days >> 8 & 1));
    EXPECT_TRUE(rtc.didOverflow);
    EXPECT_EQ(mirrorClock(rtc), blockClock(block));
}

TEST(RTCSync, ADamagedTimeStaysDefined) {
    // A battery file holding a time far in the past (or an impossible one).
    for (i64 last : {(i64)INT64_MIN, (i64)INT64_MIN + 5, (i64)-1000000}) {
        RTC rtc = {};
        RTCFileState block = {};
        // Near INT64_MIN the elapsed time cannot be held in an i64, so only the ranges of the
        // results are checked.
        block.wallClockTime = last;
        syncRTCTime(&rtc, &block);
        EXPECT_EQ(rtc.wallClockTime, block.wallClockTime);
        EXPECT_LT(block.seconds, 60u);
        EXPECT_LT(block.minutes, 60u);
        EXPECT_LT(block.hours, 24u);
        EXPECT_LE(block.daysHigh, 1u);
    }
}

// An MBC3 with a clock and 8 KiB of RAM, the window open.
struct ClockCart {
    std::unique_ptr<MMU> mmu = std::make_unique<MMU>();
    std::vector<u8> rom = std::vector<u8>(0x10000, 0);
    std::vector<u8> ram = std::vector<u8>(8192, 0);
    // The RAM image followed by the clock block, the shape of a battery file for a cartridge with
    // a clock.
    std::vector<u8> battery = std::vector<u8>(8192 + sizeof(RTCFileState), 0);

    ClockCart() {
        insertTestROM(mmu.get(), MBC3, rom);
        mmu->hasRAM = mmu->hasBattery = mmu->hasRTC = true;
        mmu->cartRAM = ram.data();
        mmu->cartRAMSize = 8192;
        mmu->batteryRAM = battery.data();
        mmu->batteryRAMSize = battery.size();
        mmu->rtcFileState = (RTCFileState*)(battery.data() + 8192);
        // Writing 0x0A to 0x0000 opens the RAM and clock window; ClosedWindowIgnoresClockAccess
        // closes it again with 0x00.
        wr(0x0000, 0x0A);
    }
    RTC& rtc() { return mmu->rtc; }
    RTCFileState& block() { return *mmu->rtcFileState; }
    u8 rd(u16 address) { return readByte(address, mmu.get()); }
    void wr(u16 address, u8 value) { writeByte(value, address, mmu.get(), nullptr); }
    // A select of 8 to 12 at 0x4000 maps one clock register onto 0xA000.
    u8 readRegister(u8 select) {
        wr(0x4000, select);
        return rd(0xA000);
    }
    void writeRegister(u8 select, u8 value) {
        wr(0x4000, select);
        wr(0xA000, value);
    }
    // A latch takes a 0 and then a 1 at 0x6000.
    void latch() {
        wr(0x6000, 0);
        wr(0x6000, 1);
    }
};

TEST(RTCRegisters, ReadsShowTheLatchedCopyUntilTheNextLatch) {
    ClockCart cart;
    // A latched value different from the one written shows that reads come from the latched copy.
    cart.rtc().latchedSeconds = 0x21;
    // A register write reaches the mirror and the block at once.
    cart.writeRegister(8, 0x05);
    EXPECT_EQ(cart.rtc().seconds, 0x05);
    EXPECT_EQ(cart.block().seconds, 0x05u);
    EXPECT_EQ(cart.readRegister(8), 0x21);
    cart.latch();
    EXPECT_EQ(cart.readRegister(8), 0x05);
    EXPECT_EQ(cart.block().latchedSeconds, 0x05u);
    EXPECT_EQ(cart.ram, std::vector<u8>(8192, 0)) << "clock writes never reach the RAM";
}

TEST(RTCRegisters, EachSelectReachesItsRegister) {
    ClockCart cart;
    // 200 hours and day 0xFE lie beyond a real clock's ranges; the registers still store them as
    // written.
    const u8 values[] = {0x3B, 0x3A, 200, 0xFE};
    for (u8 i = 0; i < 4; i++) cart.writeRegister((u8)(8 + i), values[i]);
    EXPECT_EQ(mirrorClock(cart.rtc()), (Clock{0x3B, 0x3A, 200, 0xFE, 0}));
    EXPECT_EQ(blockClock(cart.block()), (Clock{0x3B, 0x3A, 200, 0xFE, 0}));
    cart.latch();
    for (u8 i = 0; i < 4; i++) EXPECT_EQ(cart.readRegister((u8)(8 + i)), values[i]);
    EXPECT_EQ(cart.block().latchedHours, 200u);
    EXPECT_EQ(cart.block().latchedDays, 0xFEu);
}

TEST(RTCRegisters, DayHighCarriesTheFlags) {
    ClockCart cart;
    // 0xC1 sets bit 0, the day's high bit, and bits 6 and 7, which turn on isStopped and
    // didOverflow.
    cart.writeRegister(12, 0xC1);
    EXPECT_EQ(cart.rtc().daysHigh, 1);
    EXPECT_TRUE(cart.rtc().isStopped);
    EXPECT_TRUE(cart.rtc().didOverflow);
    EXPECT_EQ(cart.block().daysHigh, 1u);
    EXPECT_EQ(cart.readRegister(12), 0x00) << "not latched yet";
    cart.latch();
    EXPECT_EQ(cart.readRegister(12), 0xC1);
    EXPECT_EQ(cart.block().latchedMisc, 1u) << "the block keeps the day bit only";

    // 0x3E has none of bits 0, 6 and 7 set, so all three clear.
    cart.writeRegister(12, 0x3E);
    EXPECT_EQ(cart.rtc().daysHigh, 0);
    EXPECT_FALSE(cart.rtc().isStopped);
    EXPECT_FALSE(cart.rtc().didOverflow);
}

TEST(RTCRegisters, LatchNeedsAZeroBeforeTheOne) {
    struct Case { std::vector<u8> writes; int latches; };
    // A write of 1 latches only when the stored latchState is exactly 0. It starts at 0, so {1}
    // latches. {2,1} and {0xFF,1} do not, and {0,0,1,1} latches once.
    const Case cases[] = {
        {{1}, 1}, {{1, 1}, 1}, {{0, 1}, 1}, {{2, 1}, 0}, {{1, 0, 1}, 2},
        {{1, 2, 0, 1}, 2}, {{0, 0, 1, 1}, 1}, {{0xFF, 1}, 0},
    };
    for (const Case& c : cases) {
        ClockCart cart;
        int latches = 0;
        u8 marker = 1;
        for (u8 value : c.writes) {
            // A fresh marker before each write tells which write copied seconds into
            // latchedSeconds.
            cart.rtc().seconds = ++marker;
            cart.wr(0x6000, value);
            if (cart.rtc().latchedSeconds == marker) latches++;
        }
        EXPECT_EQ(latches, c.latches) << "after " << c.writes.size() << " writes";
        // latchState keeps the last byte written, whatever its value.
        EXPECT_EQ(cart.rtc().latchState, c.writes.back());
    }
}

TEST(RTCRegisters, TheLatchCopiesTheMirrorWithoutAnUpdate) {
    ClockCart cart;
    // Any sync here would move every field, so an unchanged time shows the latch made none.
    cart.block().wallClockTime = 1;  // long ago: an update would move everything
    cart.rtc().hours = 5;
    cart.latch();
    EXPECT_EQ(cart.rtc().latchedHours, 5);
    EXPECT_EQ(cart.block().wallClockTime, 1);
}

TEST(RTCRegisters, ClosedWindowIgnoresClockAccess) {
    ClockCart cart;
    cart.rtc().latchedMinutes = 9;
    cart.wr(0x0000, 0x00);
    EXPECT_EQ(cart.readRegister(9), 0xFF);
    cart.writeRegister(9, 30);
    EXPECT_EQ(cart.rtc().minutes, 0);
    EXPECT_EQ(cart.block().minutes, 0u);
}

}  // namespace
