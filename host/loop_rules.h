#pragma once
// The main loop's decisions that need no window system: how events change
// the input record, the window title and its message, what reaches the audio
// queue, and how long a pass that the display did not pace waits.
#include "core/input.h"
#include "core/notifications.h"
#include "foundation/types.h"

// --- Input -----------------------------------------------------------------

#define KEY_RETURN 13
#define KEY_ESCAPE 27
#define KEY_KEYPAD_ENTER 0x40000058

#define PAD_UP 11
#define PAD_DOWN 12
#define PAD_LEFT 13
#define PAD_RIGHT 14
#define PAD_LEFT_TRIGGER (-2)
#define PAD_RIGHT_TRIGGER (-3)

#define AXIS_LEFT_X 0
#define AXIS_LEFT_Y 1
#define AXIS_LEFT_TRIGGER 4
#define AXIS_RIGHT_TRIGGER 5

// A key down; commandHeld picks the Command-key map instead of the keyboard map.
void applyKeyDown(Input* input, i32 keyCode, bool commandHeld);
// A key up releases the code in both maps.
void applyKeyUp(Input* input, i32 keyCode);
void applyControllerButton(Input* input, i32 button, bool isDown);
// Left stick (with its dead zone and dominant axis) and the two triggers;
// other axes are ignored.
void applyControllerAxis(Input* input, i32 axis, i32 value);
// Set in the current input and clear in the previous one.
bool isRisingEdge(const Input* input, Input::Action action);

// --- Window title ----------------------------------------------------------

#define WINDOW_TITLE_SIZE 128
#define MESSAGE_SHOW_MICROSECONDS 2000000

// "title suffix" or "title suffix -- message", cut to 127 characters; the
// suffix is " -- Paused", else " -- Muted", else empty.
void buildWindowTitle(const char* gameTitle, bool isPaused, bool isMuted, const char* message,
                      char out[WINDOW_TITLE_SIZE]);

// The notification shown in the title and how long it has been shown.
struct TitleMessage {
    char text[NOTIFICATION_LENGTH];
    i64 mark;      // end-of-pass time when the age was last advanced
    i64 age;       // microseconds shown
    i64 stepTime;  // added to the age when the next pass begins
};

// The start of a pass: the time of the previous pass's message step counts.
void beginTitleMessagePass(TitleMessage* message);
// The end of a pass at time now: takes the oldest notification, or lets a
// message expire after 2 seconds. True when the title must be rebuilt.
bool updateTitleMessage(TitleMessage* message, NotificationState* notifications, i64 now);

// --- Audio -----------------------------------------------------------------

#define AUDIO_FREQUENCY 44100
#define AUDIO_BUFFER_FRAMES 4096
// More than this many frames in one pass means the loop stalled.
#define AUDIO_STALL_FRAMES 1000
// The queue is kept at most this full. The machine makes 44,150.6 frames a
// second for a 44,100 Hz device, so without a bound the queue, and the
// sound's lag, would grow by about 4 seconds an hour.
#define AUDIO_QUEUE_BOUND_FRAMES (2 * AUDIO_BUFFER_FRAMES)

struct AudioHandOff {
    bool clearQueue;  // empty the device's queue before queueing
    i64 firstFrame;   // index of the first frame to queue among those taken
    i64 frameCount;   // frames to queue from there
};

// What to do with the frames taken from the ring in one pass while not
// muted, given how many frames the device still holds queued.
AudioHandOff planAudioHandOff(i64 framesTaken, i64 framesQueued);

// --- Pacing ----------------------------------------------------------------

// The display's refresh period, 60 Hz when the display does not say.
i64 refreshPeriodMicroseconds(i32 refreshRate);
// How long to wait after a pass of passMicroseconds (from the end of the
// previous pass to the end of this one's present): the rest of the refresh
// period when the present did not wait for the display, else 0.
i64 pacingDelayMicroseconds(i64 passMicroseconds, i64 periodMicroseconds);
