/*
 * Exercises the thread, mutex, wait-condition and periodic-timer helpers from real threads, timing
 * them with the millisecond clock. Each test starts a helper thread or timer and synchronises with
 * it through atomics or a mutex and condition pair. It then joins or stops it before checking, so
 * the checks read values the other thread has finished writing. The timer tests record each call's
 * time in a Ticks block through tick and compare the gaps with the requested period.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <atomic>
#include <cstring>
#include "foundation/clock.h"
#include "foundation/threads.h"

namespace {

TEST(Threads, RunsTheFunctionWithItsArgument) {
    // Kept static so the lambda, which captures nothing, can still reach them from the new thread.
    static std::atomic<void*> seen;
    static std::atomic<bool> otherThread;
    static pthread_t mainThread;
    mainThread = currentThreadID();
    int value = 5;
    auto record = [](void* argument) {
        seen = argument;
        // True only when the callback runs on a thread other than the test's own.
        otherThread = !pthread_equal(currentThreadID(), mainThread);
    };

    Thread* thread = startThread(record, &value);
    ASSERT_NE(thread, nullptr);
    // Joining before the checks guarantees the callback has finished its stores.
    waitForAndFreeThread(thread);
    EXPECT_EQ(seen.load(), &value);
    EXPECT_TRUE(otherThread.load());

    // The one-argument form passes null.
    thread = startThread(record);
    ASSERT_NE(thread, nullptr);
    waitForAndFreeThread(thread);
    EXPECT_EQ(seen.load(), nullptr);
}

// The other thread holds the mutex until told to let go.
struct Holder {
    // The mutex under test; the helper thread owns it from setting holding until it sees release.
    Mutex* mutex;
    // Guards holding and release; changed is broadcast when either flips, waking whichever side
    // waits.
    Mutex* stateLock;
    WaitCondition* changed;
    bool holding = false;
    bool release = false;
};

TEST(Threads, TryLockFailsAtOnceWhileAnotherThreadHolds) {
    Holder h;
    h.mutex = createMutex();
    h.stateLock = createMutex();
    h.changed = createWaitCondition();

    Thread* thread = startThread(
        [](void* argument) {
            Holder* h = (Holder*)argument;
            lockMutex(h->mutex);
            lockMutex(h->stateLock);
            h->holding = true;
            broadcastCondition(h->changed);
            while (!h->release) waitForCondition(h->changed, h->stateLock);
            unlockMutex(h->stateLock);
            unlockMutex(h->mutex);
        },
        &h);
    ASSERT_NE(thread, nullptr);

    // Waiting under stateLock until holding is set ensures the helper already owns mutex, so the
    // try-lock must fail rather than race it.
    EXPECT_EQ(lockMutex(h.stateLock), 0);
    while (!h.holding) EXPECT_EQ(waitForCondition(h.changed, h.stateLock), 0);
    i64 before = nowInMilliseconds();
    EXPECT_FALSE(tryLockMutex(h.mutex));
    // A lock that blocked would stall until release is set, far past 100 ms.
    EXPECT_LT(nowInMilliseconds() - before, 100);
    h.release = true;
    EXPECT_EQ(broadcastCondition(h.changed), 0);
    EXPECT_EQ(unlockMutex(h.stateLock), 0);
    waitForAndFreeThread(thread);

    // The join has released mutex, so this try-lock succeeds.
    EXPECT_TRUE(tryLockMutex(h.mutex));
    EXPECT_EQ(unlockMutex(h.mutex), 0);
    destroyMutex(h.mutex);
    destroyMutex(h.stateLock);
    destroyWaitCondition(h.changed);
}

struct Ticks {
    std::atomic<int> count{0};
    // Call times in milliseconds, recorded only for the first 16 calls.
    i64 at[16] = {};
    std::atomic<void*> userData{nullptr};
};

void tick(void* data) {
    Ticks* ticks = (Ticks*)data;
    int n = ticks->count.load();
    if (n < 16) ticks->at[n] = nowInMilliseconds();
    ticks->userData = data;
    // count is stored after at[n], so a thread that sees count above n also sees that slot filled.
    ticks->count = n + 1;
}

TEST(Timers, CallsBackOncePerPeriod) {
    Ticks ticks;
    Timer* timer = startAsyncTimer(tick, &ticks, 50);
    ASSERT_NE(timer, nullptr);
    while (ticks.count < 4) usleep(1000);
    exitAndFreeTimerAndWait(timer);
    int calls = ticks.count;
    EXPECT_GE(calls, 4);
    EXPECT_LE(calls, 5);  // at most one more call after the stop
    EXPECT_EQ(ticks.userData.load(), &ticks);
    // Each gap must reach the 50 ms period, allowing 1 ms of slack.
    for (int i = 1; i < 4; i++) EXPECT_GE(ticks.at[i] - ticks.at[i - 1], 49);
}

TEST(Timers, StoppedAtOnceEndsPromptly) {
    Ticks ticks;
    i64 before = nowInMilliseconds();
    Timer* timer = startAsyncTimer(tick, &ticks, 200);
    ASSERT_NE(timer, nullptr);
    // Stopping right after the start must not wait out the 200 ms period: at most one call, and
    // under a second overall.
    exitAndFreeTimerAndWait(timer);
    EXPECT_LE(ticks.count.load(), 1);
    EXPECT_LT(nowInMilliseconds() - before, 1000);
}

void ignoreSignal(int) {}

// A signal that cuts a sleep short does not shorten the period.
TEST(Timers, SignalDuringASleepKeepsThePeriod) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    // A no-op handler lets SIGUSR1 interrupt the timer thread's sleep without ending the process.
    action.sa_handler = ignoreSignal;
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    Ticks ticks;
    Timer* timer = startAsyncTimer(tick, &ticks, 250);
    ASSERT_NE(timer, nullptr);
    while (ticks.count < 1) usleep(1000);
    // 100 ms into the 250 ms wait after the first call, so the signal lands mid-sleep.
    usleep(100000);
    pthread_kill(timer->thread->handle, SIGUSR1);
    while (ticks.count < 3) usleep(1000);
    exitAndFreeTimerAndWait(timer);
    // Puts back whatever handler was installed before.
    sigaction(SIGUSR1, &previous, nullptr);

    for (int i = 1; i < 3; i++) {
        i64 gap = ticks.at[i] - ticks.at[i - 1];
        // Each gap, including the one the signal fell in, stays between the period less 1 ms and
        // 400 ms.
        EXPECT_GE(gap, 249) << "gap " << i;
        EXPECT_LT(gap, 400) << "gap " << i;
    }
}

}  // namespace
