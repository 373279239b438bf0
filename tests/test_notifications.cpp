#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "core/notifications.h"

namespace {

bool push(NotificationState* state, const std::string& text) {
    return pushNotification(text.c_str(), (i32)text.size() + 1, state);
}

std::string pop(NotificationState* state) {
    char buffer[NOTIFICATION_LENGTH] = {};
    EXPECT_TRUE(popNotification(state, buffer, sizeof(buffer)));
    return buffer;
}

TEST(Notifications, AFullQueueDropsNewMessagesAndKeepsTheOld) {
    NotificationState state = {};
    for (int i = 0; i < 10; i++) EXPECT_TRUE(push(&state, "message " + std::to_string(i)));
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
    EXPECT_STREQ(state.messages[0], "eleventh");

    // Interleaved pushes and pops keep the order across the wrap.
    for (int i = 0; i < 16; i++) {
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
    EXPECT_TRUE(pushNotification("abcdef", 4, &state));  // no terminator among the 4
    EXPECT_TRUE(pushNotification("xyz", 0, &state));
    EXPECT_EQ(pop(&state), "abcd");
    EXPECT_EQ(pop(&state), "") << "an empty text is still one message";
}

TEST(Notifications, PopIsBoundedByTheDestination) {
    NotificationState state = {};
    push(&state, "hello world");
    char small[8];
    memset(small, '#', sizeof(small));
    ASSERT_TRUE(popNotification(&state, small, 5));
    EXPECT_EQ(std::string(small, 5), "hello");
    EXPECT_EQ(small[5], '#') << "nothing written at index capacity or past it";

    push(&state, "hi");
    char padded[16];
    memset(padded, '#', sizeof(padded));
    ASSERT_TRUE(popNotification(&state, padded, 10));
    EXPECT_EQ(std::string(padded, 10), std::string("hi\0\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(padded[10], '#');

    push(&state, std::string(127, 'z'));
    char big[300];
    memset(big, '#', sizeof(big));
    ASSERT_TRUE(popNotification(&state, big, (i32)sizeof(big)));
    EXPECT_EQ(std::string(big, 127), std::string(127, 'z'));
    EXPECT_EQ(big[127], '#') << "capacities of 128 and more copy 127 characters";
}

TEST(Notifications, PopFromAnEmptyQueueLeavesTheDestination) {
    NotificationState state = {};
    char buffer[NOTIFICATION_LENGTH];
    strcpy(buffer, "previous title");
    EXPECT_FALSE(popNotification(&state, buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "previous title");
    EXPECT_EQ(state.readIndex, 0);
    EXPECT_EQ(state.count, 0);
}

}  // namespace
