#pragma once
// A fixed first-in first-out queue of short messages for the window title.
#include "foundation/types.h"

#define NUM_NOTIFICATIONS 10
#define NOTIFICATION_LENGTH 128

struct NotificationState {
    char messages[NUM_NOTIFICATIONS][NOTIFICATION_LENGTH];
    i64 writeIndex;
    i64 readIndex;
    i64 count;
};

bool pushNotification(const char* text, i32 length, NotificationState* state);
bool popNotification(NotificationState* state, char* destination, i32 capacity);
