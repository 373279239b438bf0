/*
 * Keeps messages in a ring of NUM_NOTIFICATIONS fixed slots. Push fills the slot at writeIndex,
 * pop empties the one at readIndex, and count tracks how many lie between, so a full queue refuses
 * new text rather than overwriting.
 */
#include "core/notifications.h"
#include "foundation/strings.h"

bool pushNotification(const char* text, i32 length, NotificationState* state) {
    if (state->count > NUM_NOTIFICATIONS - 1) return false;
    // Clamped so the terminator fits: a length of 200 copies 127 bytes, then writes 0 at index
    // 127.
    i32 n = length < NOTIFICATION_LENGTH ? length : NOTIFICATION_LENGTH - 1;
    if (n < 0) n = 0;
    char* slot = state->messages[state->writeIndex];
    copyMemory(text, slot, n);
    slot[n] = 0;
    state->writeIndex = state->writeIndex + 1 == NUM_NOTIFICATIONS ? 0 : state->writeIndex + 1;
    state->count++;
    return true;
}

// At most capacity - 1 characters, then always a terminator: a message never
// leaves the destination unterminated.
bool popNotification(NotificationState* state, char* destination, i32 capacity) {
    if (state->count <= 0) return false;
    if (capacity > 0) {
        i32 m = capacity < NOTIFICATION_LENGTH ? capacity - 1 : NOTIFICATION_LENGTH - 1;
        const char* slot = state->messages[state->readIndex];
        i32 i = 0;
        for (; i < m && slot[i]; i++) destination[i] = slot[i];
        // Zeros fill the rest through index m.
        for (; i <= m; i++) destination[i] = 0;
    }
    state->readIndex = (state->readIndex + 1) % NUM_NOTIFICATIONS;
    state->count--;
    return true;
}
