#pragma once
// The "Breakpoints" window: the slots in use and three forms that add PC,
// memory-write and register breakpoints.
#include "debugger/debug_state.h"

// A validation message and how long it has been shown.
struct FormMessage {
    const char* errMessage;          // null while none is shown
    i64 timeShownTheErrorMessage;    // microseconds
};

// How long a validation message stays, in microseconds.
#define FORM_MESSAGE_TIME 2000000

struct PCForm {
    i32 indexOfCurrentItem;  // into opItems
    char inputAddr[5];
    FormMessage message;
};

struct MemoryWriteForm {
    char inputAddr[5];
    char inputExpectedValue[3];
    i32 indexOfHWBreakpointType;  // into hwBreakpointTypes: condition - 1
    FormMessage message;
};

struct RegisterForm {
    i32 currentRegisterIndex;  // into registers
    i32 indexOfRegisterBreakpointType;
    char inputExpectedValue[3];
    FormMessage message;
};

extern const char* const opItems[3];
extern const char* const hwBreakpointTypes[4];
extern const char* const registers[14];

// A new message replaces the shown one but keeps its timer running.
void showFormMessage(FormMessage* message, const char* text);
// Adds a frame's time; returns the text to show in this frame (null for
// none). The message goes away once it has been shown for over 2 seconds.
const char* updateFormMessage(FormMessage* message, long long elapsedMicroseconds);

// The PC field on Enter, "Add##addbp" and "Add##addregbp". A breakpoint that
// is added empties the texts it was read from; one that finds every slot in
// use keeps them and sets the form's message.
void submitPCBreakpointForm(PCForm* form, GameBoyDebug* debug);
void submitMemoryWriteForm(MemoryWriteForm* form, GameBoyDebug* debug);
void submitRegisterForm(RegisterForm* form, GameBoyDebug* debug);

void drawBreakpointsWindow(GameBoyDebug* debug, long long elapsedMicroseconds);
