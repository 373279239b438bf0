/*
 * Reads the monotonic clock in seconds, milliseconds or microseconds, suited to measuring
 * intervals but not to telling calendar time, and builds file names stamped with local calendar
 * time from the wall clock.
 */
#include "foundation/clock.h"
#include <cstdio>
#include <ctime>

static timespec monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

f64 nowInSeconds() {
    timespec now = monotonicNow();
    return (f64)now.tv_sec + (f64)now.tv_nsec / 1000000000.0;
}

i64 nowInMilliseconds() {
    timespec now = monotonicNow();
    return (i64)now.tv_sec * 1000 + (i64)now.tv_nsec / 1000000;
}

i64 nowInMicroseconds() {
    timespec now = monotonicNow();
    return (i64)now.tv_sec * 1000000 + (i64)now.tv_nsec / 1000;
}

i64 unixWallClockTime() { return (i64)time(nullptr); }

i32 timestampFileNameAt(const char* stem, const char* extension, i64 unixTime, char* out) {
    time_t seconds = (time_t)unixTime;
    tm local = {};
    localtime_r(&seconds, &local);
    char stamp[64];
    // The stamp has no separators inside its date or time part: 15 characters, with one underscore
    // between them.
    strftime(stamp, sizeof(stamp), "%m%d%Y_%H%M%S", &local);
    return snprintf(out, 4096, "%s_%s.%s", stem, stamp, extension);
}

i32 timestampFileName(const char* stem, const char* extension, char* out) {
    return timestampFileNameAt(stem, extension, unixWallClockTime(), out);
}
