/*
 * Implements the thread, timer, mutex and condition wrappers over pthreads. Each object is a heap
 * record from chkMalloc, and its matching destroy or wait call frees it. A thread or timer record
 * is shared with the thread it starts, so it must stay alive until that thread is joined. Mutex
 * and WaitCondition are defined only here, so callers handle them through pointers.
 */
#include "foundation/threads.h"
#include <errno.h>
#include <cstdlib>
#include <ctime>
#include <new>
#include "foundation/memory.h"

struct Mutex {
    pthread_mutex_t mutex;
};

struct WaitCondition {
    pthread_cond_t condition;
};

// Entry point that pthread_create calls. It reads function and argument from the record, which
// waitForAndFreeThread frees only after the join.
static void* threadStart(void* record) {
    Thread* thread = (Thread*)record;
    thread->function(thread->argument);
    return nullptr;
}

// Returns null when the thread cannot start, having already freed the record. chkMalloc itself
// exits if the allocation fails.
Thread* startThread(ThreadFunction function, void* argument) {
    Thread* thread = (Thread*)chkMalloc(sizeof(Thread));
    thread->function = function;
    thread->argument = argument;
    // Without a started thread there is no handle to join later.
    if (pthread_create(&thread->handle, nullptr, threadStart, thread) != 0) {
        free(thread);
        return nullptr;
    }
    return thread;
}

Thread* startThread(ThreadFunction function) { return startThread(function, nullptr); }

void waitForAndFreeThread(Thread* thread) {
    if (!thread) return;
    pthread_join(thread->handle, nullptr);
    free(thread);
}

// Runs the callback first, then sleeps one period. The stop flag is checked only between rounds,
// so stopping can wait for up to one callback plus one period. A period of 1500 ms splits into 1 s
// and 500000000 ns.
static void timerLoop(void* argument) {
    Timer* timer = (Timer*)argument;
    i64 period = timer->periodInMilliseconds;
    timespec full;
    full.tv_sec = (time_t)(period / 1000);
    full.tv_nsec = (long)((period % 1000) * 1000000);
    while (!timer->shouldStop.load()) {
        timer->callback(timer->userData);
        // A signal cuts the sleep short; sleep on for what was left of it.
        timespec remaining = full;
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
    }
}

Timer* startAsyncTimer(ThreadFunction callback, void* userData, i64 periodInMilliseconds) {
    // Placement new constructs the atomic flag inside the malloc'd memory. The explicit destructor
    // calls below pair with it before free.
    Timer* timer = new (chkMalloc(sizeof(Timer))) Timer;
    timer->callback = callback;
    timer->periodInMilliseconds = periodInMilliseconds;
    timer->userData = userData;
    timer->shouldStop.store(false);
    // The new thread receives the timer pointer, so every field must be set before this call.
    timer->thread = startThread(timerLoop, timer);
    if (!timer->thread) {
        timer->~Timer();
        free(timer);
        return nullptr;
    }
    return timer;
}

void exitAndFreeTimerAndWait(Timer* timer) {
    if (!timer) return;
    // The flag is set before the join so the loop ends after its current round. The timer is
    // destroyed only once its thread has exited.
    timer->shouldStop.store(true);
    waitForAndFreeThread(timer->thread);
    timer->~Timer();
    free(timer);
}

Mutex* createMutex() {
    Mutex* mutex = (Mutex*)chkMalloc(sizeof(Mutex));
    pthread_mutex_init(&mutex->mutex, nullptr);
    return mutex;
}

i32 lockMutex(Mutex* mutex) { return pthread_mutex_lock(&mutex->mutex); }

i32 unlockMutex(Mutex* mutex) { return pthread_mutex_unlock(&mutex->mutex); }

// True only when the lock was taken now. A busy mutex gives false instead of blocking.
bool tryLockMutex(Mutex* mutex) { return pthread_mutex_trylock(&mutex->mutex) == 0; }

void destroyMutex(Mutex* mutex) {
    pthread_mutex_destroy(&mutex->mutex);
    free(mutex);
}

WaitCondition* createWaitCondition() {
    WaitCondition* condition = (WaitCondition*)chkMalloc(sizeof(WaitCondition));
    pthread_cond_init(&condition->condition, nullptr);
    return condition;
}

// The caller must hold the mutex. It is released while waiting and held again on return. The wait
// can end without a broadcast, so callers should test their condition again.
i32 waitForCondition(WaitCondition* condition, Mutex* mutex) {
    return pthread_cond_wait(&condition->condition, &mutex->mutex);
}

i32 broadcastCondition(WaitCondition* condition) {
    return pthread_cond_broadcast(&condition->condition);
}

void destroyWaitCondition(WaitCondition* condition) {
    pthread_cond_destroy(&condition->condition);
    free(condition);
}

pthread_t currentThreadID() { return pthread_self(); }
