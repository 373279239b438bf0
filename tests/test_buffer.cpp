/*
 * Tests the growable buffers, whose data follows a BufHeader, against two allocator pairs: the
 * general MemoryStack through GEN and the heap through HEAP. The expected capacities follow one
 * rule: a first block holds at least 16 elements, and growth takes twice the old capacity plus
 * one, or the needed count when that is larger. Examples are 16, 33 and 67, and 20 plus 100
 * characters giving 121. On the stack a block at the top grows in place, and releaseTempText moves
 * the top back to where the text's block began.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "foundation/buffer.h"
#include "foundation/memory.h"

namespace {

// Prints the alert text to stderr, where the death test matches it.
void printingAlert(const char* text) { fprintf(stderr, "ALERT: %s\n", text); }

// Points the general stack at a local buffer for the length of a test.
struct LocalGeneralStack : ::testing::Test {
    alignas(16) u8 bytes[4096];
    MemoryStack stack;
    MemoryStack* saved;
    // SetUp swaps generalMemory for the 4 KiB local stack, and TearDown restores the saved
    // pointer, so later tests see the stack they had before.
    void SetUp() override {
        stack = MemoryStack{bytes, bytes, (i64)sizeof(bytes), "general", true};
        saved = generalMemory;
        generalMemory = &stack;
    }
    void TearDown() override { generalMemory = saved; }
};

using GeneralBuffer = LocalGeneralStack;

// Each macro fills the first two arguments of a buf__ call with an allocate function and a resize
// function.
#define GEN _buf_pushMemory, _buf_resizeMemory
#define HEAP chkMalloc, chkRealloc

// The heap block begins at the header, so free takes buf_block and not the data pointer.
void freeHeapBuffer(void* buffer) { free(buf_block(buffer)); }

TEST_F(GeneralBuffer, PrintfOnANullBufferSizesTheBlock) {
    struct Case {
        const char* format;
        const char* arg;
        u64 length;
        u64 capacity;
    } cases[] = {
        {"%s", "twenty characters!!!", 20, 21},
        {"%s", "", 0, 16},
        {"%s", "short", 5, 16},
    };
    // Capacity is the text plus its terminator, at least 16: the 20-character text needs 21, while
    // the empty and the 5-character texts get 16.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        u8* before = stack.top;
        char* text = buf__printf(GEN, nullptr, c.format, c.arg);
        EXPECT_STREQ(text, c.arg);
        EXPECT_EQ(buf_len(text), c.length);
        EXPECT_EQ(buf_cap(text), c.capacity);
        EXPECT_EQ(buf_block(text), before);
        // The stack top moves by the header plus the capacity, rounded up to a multiple of 8, and
        // the release brings it back exactly.
        EXPECT_EQ(stack.top, before + ((sizeof(BufHeader) + c.capacity + 7) & ~7ull));
        releaseTempText(text);
        EXPECT_EQ(stack.top, before);
    }
}

TEST_F(GeneralBuffer, AppendingGrowsInPlaceByTheRule) {
    char* text = buf__printf(GEN, nullptr, "%s", "0123456789");
    ASSERT_EQ(buf_cap(text), 16u);
    // Ten more characters make 20 plus the terminator, over 16, so capacity becomes 2 * 16 + 1 =
    // 33. The block is the stack's top, so its pointer stays.
    char* grown = buf__printf(GEN, text, "%d%s", 12345, "abcde");
    EXPECT_EQ(grown, text);  // enlarged at the stack's top, not copied
    EXPECT_STREQ(grown, "012345678912345abcde");
    EXPECT_EQ(buf_len(grown), 20u);
    EXPECT_EQ(buf_cap(grown), 33u);
    // It fits now: no growth.
    grown = buf__printf(GEN, grown, "!");
    EXPECT_EQ(buf_cap(grown), 33u);
    EXPECT_STREQ(grown, "012345678912345abcde!");
    releaseTempText(grown);
    EXPECT_EQ(stack.top, bytes);
    // Releasing null leaves the stack as it is.
    releaseTempText(nullptr);
    EXPECT_EQ(stack.top, bytes);
}

TEST_F(GeneralBuffer, TempPrintfIsReleasedToItsStart) {
    pushMemory(5);
    u8* before = stack.top;
    char* text = tempPrintf("Reason: %s", "File not found");
    EXPECT_STREQ(text, "Reason: File not found");
    // This later 100-byte push sits above the text, so the release drops it too, while the 5 bytes
    // below the text stay.
    pushMemory(100);
    releaseTempText(text);
    EXPECT_EQ(stack.top, before);
}

TEST(HeapBuffer, StrcatGrowsByTheRule) {
    char* text = buf__strcat(HEAP, nullptr, "");
    EXPECT_STREQ(text, "");
    EXPECT_EQ(buf_len(text), 0u);
    EXPECT_EQ(buf_cap(text), 16u);

    text = buf__strcat(HEAP, text, "0123456789");
    EXPECT_EQ(buf_cap(text), 16u);
    text = buf__strcat(HEAP, text, "abcdefghij");  // 10 onto 10 in 16: 2 * 16 + 1
    EXPECT_STREQ(text, "0123456789abcdefghij");
    EXPECT_EQ(buf_len(text), 20u);
    EXPECT_EQ(buf_cap(text), 33u);

    std::string longText(100, 'x');
    text = buf__strcat(HEAP, text, longText.c_str());  // the need beats doubling
    EXPECT_EQ(buf_len(text), 120u);
    EXPECT_EQ(buf_cap(text), 121u);
    EXPECT_EQ(std::string(text), "0123456789abcdefghij" + longText);
    freeHeapBuffer(text);
}

TEST(HeapBuffer, StrcatOntoAFreshBlockStartsAnEmptyText) {
    // Growing null with element size 1 and minimum 0 gives length 0 and a 16-byte first block. The
    // z fill leaves no terminator, yet strcat still writes from length 0.
    char* text = (char*)buf__grow(HEAP, nullptr, 0, 1);
    memset(text, 'z', buf_cap(text));
    text = buf__strcat(HEAP, text, "abc");
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(buf_len(text), 3u);
    text = buf__printf(HEAP, text, "-%03d", 7);
    EXPECT_STREQ(text, "abc-007");
    freeHeapBuffer(text);
}

TEST(HeapBuffer, GrowAndPushArrays) {
    i32* values = (i32*)buf__grow(HEAP, nullptr, 0, sizeof(i32));
    EXPECT_EQ(buf_len(values), 0u);
    EXPECT_EQ(buf_cap(values), 16u);
    freeHeapBuffer(values);

    values = nullptr;
    std::vector<u64> capacities;
    for (i32 i = 0; i < 40; i++) {
        // Capacity changes at the 17th and the 34th push, going from 16 to 33 to 67.
        buf_push(chkMalloc, chkRealloc, values, i * 3);
        if (capacities.empty() || capacities.back() != buf_cap(values)) capacities.push_back(buf_cap(values));
    }
    EXPECT_EQ(capacities, (std::vector<u64>{16, 33, 67}));
    EXPECT_EQ(buf_len(values), 40u);
    for (i32 i = 0; i < 40; i++) EXPECT_EQ(values[i], i * 3);
    freeHeapBuffer(values);

    // An explicit minimum above the doubling wins.
    u64* words = (u64*)buf__grow(HEAP, nullptr, 100, sizeof(u64));
    EXPECT_EQ(buf_cap(words), 100u);
    words[99] = 1;
    freeHeapBuffer(words);
}

// The 64-byte stack holds the short text, but growing it by 60 characters does not fit, so the run
// ends in the overflow alert instead of returning.
void overflowWhileGrowing() {
    u8 bytes[64];
    MemoryStack stack = {bytes, bytes, (i64)sizeof(bytes), "general", true};
    generalMemory = &stack;
    alertDialog = printingAlert;
    char* text = tempPrintf("%s", "fits");
    text = buf__printf(GEN, text, "%s", std::string(60, 'y').c_str());
}

TEST(GeneralBufferDeathTest, GrowingPastTheStackShowsTheOverflowAlert) {
    EXPECT_EXIT({ overflowWhileGrowing(); exit(0); }, ::testing::ExitedWithCode(1),
                "^ALERT: Ran out of bump allocator memory! Exiting\\.\\.\\.\n$");
}

}  // namespace
