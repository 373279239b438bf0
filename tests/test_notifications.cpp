/*
 * Tests cover the notification queue: a ring of ten message slots tracked by readIndex, writeIndex
 * and count. pushNotification copies a text whose length includes the terminator; popNotification
 * copies the oldest message into a caller's buffer. When full, the queue refuses new messages.
 * Texts are cut to 127 characters, and a pop never writes past the given capacity.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "core/notifications.h"

namespace {

bool push(NotificationState* state, const std::string& text) {
    // The length passed includes the terminator, hence size + 1.
    return pushNotification(text.c_str(), (i32)text.size() + 1, state);
}

std::string pop(NotificationState* state) {
    // Zero-initialized and expecting success, so a failed pop shows up as a test failure rather
    // than as garbage text.
    char buffer[NOTIFICATION_LENGTH] = {};
    EXPECT_TRUE(popNotification(state, buffer, sizeof(buffer)));
    return buffer;
}

TEST(Notifications, AFullQueueDropsNewMessagesAndKeepsTheOld) {
    NotificationState state = {};
    for (int i = 0; i < 10; i++) EXPECT_TRUE(push(&state, "message " + std::to_string(i)));
    // The eleventh push is refused and the ten queued messages stay, in first-in first-out order.
    EXPECT_FALSE(push(&state, "one too many"));
    EXPECT_EQ(state.count, 10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(pop(&state), "message " + std::to_string(i));
    char buffer[NOTIFICATION_LENGTH];
    EXPECT_FALSE(popNotification(&state, buffer, sizeof(buffer)));
}

TEST(Notifications, IndicesWrapAroundTheTenSlots) {
    NotificationState state = {};
    for (int i = 0; i < 10; i++) push(&state, "x");
    for (int i = 0; i < 10; i++) pop(&state);
    EXPECT_EQ(state.count, 0);
    EXPECT_EQ(state.writeIndex, 0);
    EXPECT_EQ(state.readIndex, 0);
    EXPECT_TRUE(push(&state, "eleventh"));
    // After ten pushes and ten pops every index has wrapped to 0, so the next message goes to slot
    // 0.
    EXPECT_STREQ(state.messages[0], "eleventh");

    // Interleaved pushes and pops keep the order across the wrap.
    for (int i = 0; i < 16; i++) {
        // With "eleventh" already queued, each odd i pops once: eleventh, then "0" through "6", 8
        // pops in all. Of 17 messages, 9 remain ("7" to "15"). The count peaks at 10 on the last
        // push, which is still accepted.
        ASSERT_TRUE(push(&state, std::to_string(i)));
        if (i % 2) pop(&state);
    }
    std::string left[10];
    int n = 0;
    while (state.count > 0 && n < 10) left[n++] = pop(&state);
    ASSERT_EQ(n, 9);
    for (int i = 0; i < 9; i++) EXPECT_EQ(left[i], std::to_string(7 + i));
}

TEST(Notifications, LongTextsKeepTheirFirst127Characters) {
    struct Case { size_t characters; size_t kept; };
    // 126 and 127 characters fit whole; 128 and 200 are cut to 127; an empty text stays empty.
    const Case cases[] = {{200, 127}, {127, 127}, {126, 126}, {128, 127}, {0, 0}};
    for (const Case& c : cases) {
        NotificationState state = {};
        std::string text;
        for (size_t i = 0; i < c.characters; i++) text += (char)('a' + i % 26);
        ASSERT_TRUE(push(&state, text));
        EXPECT_EQ(state.count, 1);
        EXPECT_EQ(pop(&state), text.substr(0, c.kept)) << c.characters;
    }
}

TEST(Notifications, TheLengthCountsTheTerminator) {
    NotificationState state = {};
    // Only 4 characters are taken and a terminator is added, giving "abcd".
    EXPECT_TRUE(pushNotification("abcdef", 4, &state));  // no terminator among the 4
    // A length of 0 still queues one empty message.
    EXPECT_TRUE(pushNotification("xyz", 0, &state));
    EXPECT_EQ(pop(&state), "abcd");
    EXPECT_EQ(pop(&state), "") << "an empty text is still one message";
}

TEST(Notifications, PopIsBoundedByTheDestinationAndAlwaysTerminated) {
    struct Case { std::string text; i32 capacity; std::string written; };
    const Case cases[] = {
        {"hello world", 5, std::string("hell\0", 5)},
        {"hi", 10, std::string("hi\0\0\0\0\0\0\0\0", 10)},
        {"hi", 3, std::string("hi\0", 3)},
        {"x", 1, std::string("\0", 1)},
        {std::string(127, 'z'), 128, std::string(127, 'z') + '\0'},
        {std::string(127, 'z'), 300, std::string(127, 'z') + '\0'},
    };
    for (const Case& c : cases) {
        NotificationState state = {};
        push(&state, c.text);
        char buffer[320];
        memset(buffer, '#', sizeof(buffer));
        ASSERT_TRUE(popNotification(&state, buffer, c.capacity));
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written) << c.capacity;
        EXPECT_EQ(buffer[c.written.size()], '#') << "nothing written past the terminator";
        EXPECT_EQ(state.count, 0);
    }

    NotificationState state = {};
    push(&state, "dropped");
    char untouched = '#';
    // With capacity 0 nothing is written, but the message is still removed and the call reports
    // success.
    EXPECT_TRUE(popNotification(&state, &untouched, 0)) << "no room, the message still leaves";
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(state.count, 0);
}

TEST(Notifications, PopFromAnEmptyQueueLeavesTheDestination) {
    NotificationState state = {};
    char buffer[NOTIFICATION_LENGTH];
    strcpy(buffer, "previous title");
    // An empty queue returns false without touching the buffer or advancing readIndex.
    EXPECT_FALSE(popNotification(&state, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "previous title");
    EXPECT_EQ(state.readIndex, 0);
    EXPECT_EQ(state.count, 0);
}

}  // namespace
