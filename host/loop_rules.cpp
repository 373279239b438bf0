/*
 * Pure rules that the main loop applies to its own state, with no SDL calls. Key, button and axis
 * events set actions in the current input through the configured maps. The title message ages from
 * pass to pass, and each pass's sound is trimmed before it is queued. A pass the display did not
 * pace is given a delay. beginTitleMessagePass and updateTitleMessage must bracket each pass, in
 * that order, for the message's age to advance.
 */
#include "host/loop_rules.h"
#include <cstdio>
#include "config/input_map.h"

// --- Input -----------------------------------------------------------------

static void setCode(Input::CodeToActionMap* map, InputState* state, i32 code, bool isDown) {
    // A code with no action in the map changes nothing.
    Input::Action action;
    if (retrieveActionForInputCode(code, &action, map)) state->actionsDown[action] = isDown;
}

void applyKeyDown(Input* input, i32 keyCode, bool commandHeld) {
    InputState* state = &input->currentInput;
    // A key down consults only one map, chosen by whether Command is held.
    setCode(commandHeld ? &input->commandKeyMap : &input->keyMap, state, keyCode, true);
    if (keyCode == KEY_RETURN || keyCode == KEY_KEYPAD_ENTER) state->enterDown = true;
    if (keyCode == KEY_ESCAPE) state->escapeDown = true;
    // Digits pick the state slot. With Command held a save is requested, otherwise a load; for
    // example, Command+3 sets slot 3 and saveStateRequested.
    if (keyCode >= '0' && keyCode <= '9') {
        state->stateSlot = keyCode - '0';
        if (commandHeld) state->saveStateRequested = true;
        else state->loadStateRequested = true;
    }
}

void applyKeyUp(Input* input, i32 keyCode) {
    InputState* state = &input->currentInput;
    // Releasing the code in both maps means no action stays down when Command is pressed or let go
    // between a key's down and its up.
    setCode(&input->commandKeyMap, state, keyCode, false);
    setCode(&input->keyMap, state, keyCode, false);
    if (keyCode == KEY_RETURN || keyCode == KEY_KEYPAD_ENTER) state->enterDown = false;
    if (keyCode == KEY_ESCAPE) state->escapeDown = false;
    if (keyCode >= '0' && keyCode <= '9') {
        state->stateSlot = keyCode - '0';
        state->saveStateRequested = false;
        state->loadStateRequested = false;
    }
}

void applyControllerButton(Input* input, i32 button, bool isDown) {
    setCode(&input->gamepadMap, &input->currentInput, button, isDown);
}

static i32 magnitude(i32 value) { return value < 0 ? -value : value; }

void applyControllerAxis(Input* input, i32 axis, i32 value) {
    InputState* state = &input->currentInput;
    Input::CodeToActionMap* map = &input->gamepadMap;
    if (axis == AXIS_LEFT_X || axis == AXIS_LEFT_Y) {
        bool isHorizontal = axis == AXIS_LEFT_X;
        i32 negativeCode = isHorizontal ? PAD_LEFT : PAD_UP;
        i32 positiveCode = isHorizontal ? PAD_RIGHT : PAD_DOWN;
        // Only the other axis's last value decides which axis dominates.
        i32 other = isHorizontal ? state->leftStickY : state->leftStickX;
        if (isHorizontal) state->leftStickX = (i16)value;
        else state->leftStickY = (i16)value;
        // Example: X at 20000 with Y last at -5000 presses right and releases left. X at 9000 with
        // Y last at -12000 matches no branch, so the horizontal actions keep whatever state they
        // had.
        if (value >= -7999 && value <= 7999) {
            setCode(map, state, negativeCode, false);
            setCode(map, state, positiveCode, false);
        } else if (value >= 8000 && magnitude(other) < value) {
            setCode(map, state, negativeCode, false);
            setCode(map, state, positiveCode, true);
        } else if (value <= -8000 && magnitude(value) > magnitude(other)) {
            setCode(map, state, negativeCode, true);
            setCode(map, state, positiveCode, false);
        }
    } else if (axis == AXIS_LEFT_TRIGGER) {
        // A trigger counts as pressed from 8001 up.
        setCode(map, state, PAD_LEFT_TRIGGER, value >= 8001);
    } else if (axis == AXIS_RIGHT_TRIGGER) {
        setCode(map, state, PAD_RIGHT_TRIGGER, value >= 8001);
    }
}

bool isRisingEdge(const Input* input, Input::Action action) {
    return input->currentInput.actionsDown[action] && !input->previousInput.actionsDown[action];
}

// --- Window title ----------------------------------------------------------

void buildWindowTitle(const char* gameTitle, bool isPaused, bool isMuted, const char* message,
                      char out[WINDOW_TITLE_SIZE]) {
    // Paused takes precedence over muted.
    const char* suffix = isPaused ? " -- Paused" : isMuted ? " -- Muted" : "";
    if (message && message[0]) {
        snprintf(out, WINDOW_TITLE_SIZE, "%s %s -- %s", gameTitle, suffix, message);
    } else {
        snprintf(out, WINDOW_TITLE_SIZE, "%s %s", gameTitle, suffix);
    }
}

void beginTitleMessagePass(TitleMessage* message) {
    // The age grows by the step measured at the end of the previous pass, so it trails the clock
    // by one pass.
    message->age += message->stepTime;
    message->stepTime = 0;
}

bool updateTitleMessage(TitleMessage* message, NotificationState* notifications, i64 now) {
    bool changed = false;
    // One message per pass, so each queued one replaces the one before.
    if (popNotification(notifications, message->text, NOTIFICATION_LENGTH)) {
        changed = true;
        message->mark = now;
        message->age = 0;
    } else if (message->age >= MESSAGE_SHOW_MICROSECONDS) {
        changed = true;
        message->text[0] = 0;
        message->age = 0;
    }
    // Example: a message taken at now 1,000,000 sets mark to now and a step of 0. The next pass
    // ends at 1,016,000 and gives a step of 16,000, which is added to the age when the pass after
    // it begins. The message clears at the first pass end where its age is at least 2,000,000.
    if (message->text[0]) {
        message->stepTime = now - message->mark;
        message->mark = now;
    } else {
        message->stepTime = 0;
    }
    return changed;
}

// --- Audio -----------------------------------------------------------------

AudioHandOff planAudioHandOff(i64 framesTaken, i64 framesQueued) {
    // By default every frame taken is queued, starting from index 0. A count of zero or less
    // queues nothing.
    AudioHandOff plan = {false, 0, framesTaken};
    if (framesTaken <= 0) {
        plan.frameCount = 0;
        return plan;
    }
    if (framesTaken > AUDIO_STALL_FRAMES) {
        // After a stall only the newest sound is worth hearing.
        plan.clearQueue = true;
        // Example: taking 1,500 frames clears the queue and queues the last 1,000, starting at
        // index 500.
        plan.firstFrame = framesTaken - AUDIO_STALL_FRAMES;
        plan.frameCount = AUDIO_STALL_FRAMES;
        return plan;
    }
    // Over the bound, the oldest of the new frames give way: in steady play
    // that is about one frame a pass, too little to hear.
    i64 over = (framesQueued > 0 ? framesQueued : 0) + framesTaken - AUDIO_QUEUE_BOUND_FRAMES;
    // Example: 7,900 queued plus 735 taken is 443 over the 8,192 bound, so frames 443 to 734 are
    // queued, 292 in all. A negative queued count counts as 0, and the cap on the excess means at
    // most every new frame is dropped.
    if (over > 0) {
        if (over > framesTaken) over = framesTaken;
        plan.firstFrame = over;
        plan.frameCount = framesTaken - over;
    }
    return plan;
}

// --- Pacing ----------------------------------------------------------------

i64 refreshPeriodMicroseconds(i32 refreshRate) {
    // A rate of 0 or less, or above 1,000, counts as 60. A rate of 60 gives 16,666 microseconds
    // after integer division.
    if (refreshRate <= 0 || refreshRate > 1000) refreshRate = 60;
    return 1000000 / refreshRate;
}

i64 pacingDelayMicroseconds(i64 passMicroseconds, i64 periodMicroseconds) {
    // A present that waited for the display makes the pass about one period
    // long; a pass clearly shorter than that was not paced.
    if (passMicroseconds < 0) passMicroseconds = 0;
    // Example: a period of 16,666 sets the cut-off at 16,666 - 2,083 = 14,583. A 15,000 pass then
    // waits 0, a 5,000 pass waits 11,666, and a negative pass waits the whole period.
    if (passMicroseconds >= periodMicroseconds - periodMicroseconds / 8) return 0;
    return periodMicroseconds - passMicroseconds;
}
