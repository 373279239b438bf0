#pragma once
// The "Breakpoints" window: the slots in use and three forms that add PC,
// memory-write and register breakpoints.
#include "debugger/debug_state.h"

// A validation message and how long it has been shown.
struct FormMessage {
    const char* text;
    i64 timeShown;  // microseconds
};

// How long a validation message stays, in microseconds.
#define FORM_MESSAGE_TIME 2000000

struct MemoryWriteForm {
    char inputAddr[5];
    char inputExpectedValue[3];
    i32 indexOfHWBreakpointType;  // into the condition names: condition - 1
    FormMessage message;
};

struct RegisterForm {
    i32 currentRegisterIndex;
    i32 indexOfRegisterBreakpointType;
    char inputExpectedValue[3];
    FormMessage message;
};

extern const char* const breakpointOpItems[3];
extern const char* const breakpointConditionItems[4];
extern const char* const breakpointRegisterNames[14];

// A new message replaces the shown one but keeps its timer running.
void showFormMessage(FormMessage* message, const char* text);
// Adds a frame's time; returns the text to show in this frame (null for
// none). The message goes away once it has been shown for over 2 seconds.
const char* updateFormMessage(FormMessage* message, long long elapsedMicroseconds);

// The PC field on Enter; true when a breakpoint was handed to the slots.
bool submitPCBreakpointForm(const char* addressText, i32 opIndex, GameBoyDebug* debug);
// "Add##addbp" and "Add##addregbp".
void submitMemoryWriteForm(MemoryWriteForm* form, GameBoyDebug* debug);
void submitRegisterForm(RegisterForm* form, GameBoyDebug* debug);

void drawBreakpointsWindow(GameBoyDebug* debug, long long elapsedMicroseconds);
