/*
 * Tests the clock functions. timestampFileNameAt writes a Unix time as
 * stem_MMDDYYYY_HHMMSS.extension in the local zone, and timestampFileName does the same for the
 * current wall-clock second. The monotonic readings in micro-, milli- and whole seconds must agree
 * with one another and with a real sleep. Zone-dependent tests run under FixedZone, which sets TZ
 * to UTC before each test and restores the caller's TZ afterwards. Every setenv of TZ is followed
 * by tzset so the C library picks up the change.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include "foundation/clock.h"

namespace {

// Runs a test in a fixed time zone and puts the old one back.
struct FixedZone : ::testing::Test {
    std::string saved;
    // This flag separates an unset TZ from a set one, so TearDown can unset TZ again rather than
    // leave UTC or an empty value behind.
    bool had = false;
    void SetUp() override {
        const char* tz = getenv("TZ");
        had = tz != nullptr;
        if (had) saved = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

TEST_F(FixedZone, TimestampedNames) {
    struct Case {
        i64 time;
        const char* stem;
        const char* extension;
        const char* name;
    } cases[] = {
        {1710430205, "GAME", "sav", "GAME_03142024_153005.sav"},
        {1704445443, "TETRIS", "qsta.backup", "TETRIS_01052024_090403.qsta.backup"},  // leading zeros
        {1704067199, "", "", "_12312023_235959."},
    };
    for (const Case& c : cases) {
        char out[4096];
        // The return value is the full name length. For example, 1710430205 is 15:30:05 UTC on 14
        // March 2024, so the first case gives 4+1+8+1+6+1+3 = 24 characters.
        EXPECT_EQ(timestampFileNameAt(c.stem, c.extension, c.time, out), (i32)strlen(c.name));
        EXPECT_STREQ(out, c.name);
    }

    // In another zone the same instant is named by its local time.
    setenv("TZ", "EST5", 1);
    // EST5 is a fixed five hours behind UTC, so the same instant reads 10:30:05. TearDown restores
    // the zone afterwards.
    tzset();
    char out[4096];
    timestampFileNameAt("GAME", "sav", 1710430205, out);
    EXPECT_STREQ(out, "GAME_03142024_103005.sav");
}

TEST_F(FixedZone, TooLongNameIsCutButReportsItsLength) {
    std::string stem(4090, 's');
    char out[4096];
    i32 length = timestampFileNameAt(stem.c_str(), "sav", 1710430205, out);
    // The name is 4090 stem + '_' + 15-character stamp + '.' + 3 extension = 4110 characters, but
    // only 4095 of them fit in out beside the terminator.
    EXPECT_EQ(length, 4090 + 1 + 15 + 1 + 3);
    EXPECT_EQ(strlen(out), 4095u);
}

TEST_F(FixedZone, NameForNowMatchesTheWallClock) {
    for (int attempt = 0; attempt < 5; attempt++) {
        i64 before = unixWallClockTime();
        char now[4096], expected[4096];
        timestampFileName("GAME", "sav", now);
        i64 after = unixWallClockTime();
        // Up to five tries look for a call that stayed within one second, so the name can be
        // compared with one built for exactly that second.
        if (before != after) continue;  // the second changed under us
        timestampFileNameAt("GAME", "sav", before, expected);
        EXPECT_STREQ(now, expected);
        // Two names made within the same second are identical.
        char again[4096];
        timestampFileName("GAME", "sav", again);
        if (unixWallClockTime() == before) {
            EXPECT_STREQ(again, now);
        }
        return;
    }
    FAIL() << "the clock never held still for a second";
}

TEST(Clock, WallClockIsUnixTime) {
    i64 before = (i64)time(nullptr);
    i64 now = unixWallClockTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now, (i64)time(nullptr));
    EXPECT_GT(now, 1700000000);
}

// The coarser readings truncate the finer ones: each lies between the finer
// readings taken just before and after it.
TEST(Clock, MonotonicReadingsAgree) {
    for (int i = 0; i < 2000; i++) {
        i64 microsBefore = nowInMicroseconds();
        i64 millis = nowInMilliseconds();
        f64 seconds = nowInSeconds();
        i64 microsAfter = nowInMicroseconds();
        ASSERT_LE(microsBefore, microsAfter);
        ASSERT_GE(millis, microsBefore / 1000);
        ASSERT_LE(millis, microsAfter / 1000);
        // The 1e-6 slack absorbs rounding when microseconds are converted to f64 seconds.
        ASSERT_GE(seconds, (f64)microsBefore / 1e6 - 1e-6);
        ASSERT_LE(seconds, (f64)microsAfter / 1e6 + 1e-6);
    }
}

TEST(Clock, OneSecondSleepIsAboutAMillionMicroseconds) {
    i64 before = nowInMicroseconds();
    sleep(1);
    i64 elapsed = nowInMicroseconds() - before;
    EXPECT_GE(elapsed, 1000000);
    EXPECT_LT(elapsed, 1500000);
}

}  // namespace
