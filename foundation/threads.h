/*
 * Declares handles for threads, periodic timers, mutexes and wait conditions. Mutex and
 * WaitCondition stay opaque, while Thread and Timer expose the fields the implementation shares
 * with the thread it starts.
 */
#pragma once
// Thin wrappers over POSIX threads; nothing in the program starts them.
#include <pthread.h>
#include <atomic>
#include "foundation/types.h"

// The one signature used for thread bodies and timer callbacks.
typedef void (*ThreadFunction)(void* argument);

struct Thread {
    pthread_t handle;
    ThreadFunction function;
    void* argument;
};

struct Timer {
    ThreadFunction callback;
    i64 periodInMilliseconds;
    void* userData;
    Thread* thread;
    // Written by the stopping thread and read by the timer thread, hence atomic.
    std::atomic<bool> shouldStop;
};

struct Mutex;
struct WaitCondition;

Thread* startThread(ThreadFunction function, void* argument);
Thread* startThread(ThreadFunction function);
void waitForAndFreeThread(Thread* thread);
Timer* startAsyncTimer(ThreadFunction callback, void* userData, i64 periodInMilliseconds);
void exitAndFreeTimerAndWait(Timer* timer);
Mutex* createMutex();
i32 lockMutex(Mutex* mutex);
i32 unlockMutex(Mutex* mutex);
bool tryLockMutex(Mutex* mutex);
void destroyMutex(Mutex* mutex);
WaitCondition* createWaitCondition();
i32 waitForCondition(WaitCondition* condition, Mutex* mutex);
i32 broadcastCondition(WaitCondition* condition);
void destroyWaitCondition(WaitCondition* condition);
pthread_t currentThreadID();
