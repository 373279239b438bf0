/*
 * Keeps the clock on host time. syncRTCTime adds the seconds since the block's stored time,
 * carrying through minutes, hours and the 9-bit day count in both the battery block and the RTC.
 * Register writes change the live values in both. A 0-then-1 latch write copies them into the
 * latched set that reads return.
 */
#include "core/rtc.h"
#include "foundation/clock.h"

void syncRTCTime(RTC* rtc, RTCFileState* block) {
    if (!rtc || !block) return;
    i64 now = unixWallClockTime();
    // When host time has not moved past the stored time, nothing changes, so the clock never runs
    // backward.
    if (now <= block->wallClockTime) return;
    // Unsigned: a damaged file's time far in the past must not overflow.
    u64 elapsed = (u64)now - (u64)block->wallClockTime;
    block->wallClockTime = now;
    rtc->wallClockTime = now;
    // A stopped clock still takes the new time, so the stopped span is never counted later.
    if (rtc->isStopped) return;

    // For example, seconds 50 and 130 elapsed give s = 180: seconds become 0, and 3 minutes carry
    // on.
    u64 s = (u64)block->seconds + elapsed;
    block->seconds = (u32)(s % 60);
    rtc->seconds = (u8)block->seconds;
    // Each stage returns when nothing carries, leaving the higher fields untouched.
    if (s < 60) return;

    u64 m = (u64)block->minutes + s / 60;
    block->minutes = (u32)(m % 60);
    rtc->minutes = (u8)block->minutes;
    if (m < 60) return;

    u64 h = (u64)block->hours + m / 60;
    block->hours = (u32)(h % 24);
    rtc->hours = (u8)block->hours;
    if (h < 24) return;

    // Days count to 511 across days (low 8 bits) and daysHigh (bit 8): daysHigh 1 and days 255
    // plus one day gives 512, stored as 0 with the flag set.
    u64 d = (u64)block->daysHigh * 256 + block->days + h / 24;
    block->days = (u32)(d & 0xFF);
    rtc->days = (u8)block->days;
    if (d < 256) return;

    block->daysHigh = (u32)((d >> 8) & 1);
    rtc->daysHigh = (u8)block->daysHigh;
    rtc->didOverflow = d > 511;
}

// Reads always return the latched copies; a select outside 8 to 12 reads 0xFF.
u8 readRTCRegister(u8 select, MMU* mmu) {
    const RTC* rtc = &mmu->rtc;
    switch (select) {
        case 8: return rtc->latchedSeconds;
        case 9: return rtc->latchedMinutes;
        case 10: return rtc->latchedHours;
        case 11: return rtc->latchedDays;
        case 12: return rtc->latchedMisc;
        default: return 0xFF;
    }
}

void writeRTCRegister(u8 value, u8 select, MMU* mmu) {
    RTC* rtc = &mmu->rtc;
    RTCFileState* block = mmu->rtcFileState;
    switch (select) {
        case 8:
            rtc->seconds = value;
            if (block) block->seconds = value;
            break;
        case 9:
            rtc->minutes = value;
            if (block) block->minutes = value;
            break;
        case 10:
            rtc->hours = value;
            if (block) block->hours = value;
            break;
        case 11:
            rtc->days = value;
            if (block) block->days = value;
            break;
        case 12:
            // Register 12 packs day bit 8 in bit 0, the stop flag in bit 6 and the overflow flag
            // in bit 7.
            rtc->daysHigh = value & 1;
            if (block) block->daysHigh = value & 1;
            rtc->isStopped = (value & 0x40) != 0;
            rtc->didOverflow = (value & 0x80) != 0;
            break;
        default:
            break;
    }
}

void writeRTCLatch(u8 value, MMU* mmu) {
    RTC* rtc = &mmu->rtc;
    // Latches only on a 1 written after a 0; latchState keeps the last value, so repeated 1s do
    // not relatch.
    if (value == 1 && rtc->latchState == 0) {
        rtc->latchState = 1;
        rtc->latchedSeconds = rtc->seconds;
        rtc->latchedMinutes = rtc->minutes;
        rtc->latchedHours = rtc->hours;
        rtc->latchedDays = rtc->days;
        rtc->latchedMisc = (u8)(rtc->daysHigh | (rtc->isStopped ? 0x40 : 0) |
                                (rtc->didOverflow ? 0x80 : 0));
        if (RTCFileState* block = mmu->rtcFileState) {
            block->latchedSeconds = rtc->latchedSeconds;
            block->latchedMinutes = rtc->latchedMinutes;
            block->latchedHours = rtc->latchedHours;
            block->latchedDays = rtc->latchedDays;
            block->latchedMisc = rtc->daysHigh;
        }
        return;
    }
    rtc->latchState = value;
}
