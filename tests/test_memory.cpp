/*
 * Tests cover the bump-allocator stacks, the arena that startup carves them from, and the
 * fatal-report and checked heap wrappers. Most stack tests use LocalStack, a 64-byte buffer filled
 * with 0xAA, so a test can see which bytes pushMemory, resizeMemory and resetStack wrote. Death
 * tests run each failing case in a child process through EXPECT_EXIT. The child points alertDialog
 * at printingAlert, so the alert text reaches standard error and can be matched exactly.
 * In-process tests that change the globals generalMemory or alertDialog restore them before
 * returning, because later tests in the same process read them.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include "foundation/buffer.h"
#include "foundation/memory.h"
#include "tests/support.h"

#ifdef __SANITIZE_ADDRESS__
// The heap-exhaustion tests need a null answer from the allocator, not a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Alert handler the tests put in alertDialog. It writes the text to standard error with an ALERT
// prefix, so each alert becomes one line the death-test regexes can match.
void printingAlert(const char* text) { fprintf(stderr, "ALERT: %s\n", text); }

// Anchored at both ends, so the overflow must produce this single alert line and nothing else: no
// ERROR line and no "survived" marker from the child.
const char* const OVERFLOW_ALERT = "^ALERT: Ran out of bump allocator memory! Exiting\\.\\.\\.\n$";

// A stack over a local buffer, pre-filled so that untouched bytes can be told apart.
struct LocalStack {
    // Aligned to 8, so the 8-byte rounding the tests expect starts at bytes[0] and offsets such as
    // +16 and +24 are exact addresses.
    alignas(8) u8 bytes[64];
    MemoryStack stack;
    LocalStack() {
        // Every byte starts as 0xAA, so any 0 found later was written by a zero-filling push or
        // reset.
        memset(bytes, 0xAA, sizeof(bytes));
        // The stack starts empty, with its top at bytes and 64 bytes available; the first push in
        // each test returns bytes itself.
        stack = MemoryStack{bytes, bytes, (i64)sizeof(bytes), "local", true};
    }
};

TEST(MemoryStack, PushMovesTheTopAndZeroFillsOnRequest) {
    LocalStack s;
    u8* first = pushMemory(&s.stack, 10, false);
    EXPECT_EQ(first, s.bytes);
    // Without zero fill the block keeps whatever bytes were there.
    EXPECT_EQ(first[0], 0xAA);
    // Blocks start on 8-byte boundaries.
    u8* second = pushMemory(&s.stack, 6, true);
    EXPECT_EQ(second, s.bytes + 16);
    for (int i = 0; i < 6; i++) EXPECT_EQ(second[i], 0);
    // Byte 22 lies in the padding between the 6 requested bytes and the next 8-byte boundary at
    // 24; zero fill covers only the 6 bytes asked for.
    EXPECT_EQ(s.bytes[22], 0xAA);
    EXPECT_EQ(s.stack.top, s.bytes + 24);
    EXPECT_EQ(getAmountOfMemoryLeft(&s.stack), 64 - 24);

    // A push that ends exactly at the capacity succeeds.
    u8* last = pushMemory(&s.stack, 40, true);
    EXPECT_EQ(last, s.bytes + 24);
    EXPECT_EQ(s.stack.top, s.bytes + 64);
    EXPECT_EQ(getAmountOfMemoryLeft(&s.stack), 0);

    // Also when the capacity is no multiple of 8.
    MemoryStack odd = {s.bytes, s.bytes, 61, "odd", true};
    // 50 rounds up to 56. The next 5 bytes end exactly at 61, and the top stops at the capacity
    // instead of rounding on to 64.
    pushMemory(&odd, 50, false);
    EXPECT_EQ(pushMemory(&odd, 5, false), s.bytes + 56);
    EXPECT_EQ(odd.top, s.bytes + 61);
    EXPECT_EQ(getAmountOfMemoryLeft(&odd), 0);
}

TEST(MemoryStack, EmptyPushChangesNothing) {
    LocalStack s;
    pushMemory(&s.stack, 5, false);
    // One aligned top (8) and one unaligned top (5), to show a zero-size push neither rounds the
    // top nor writes a byte.
    for (u8* top : {s.bytes + 8, s.bytes + 5}) {
        s.stack.top = top;
        for (bool zero : {false, true}) {
            EXPECT_EQ(pushMemory(&s.stack, 0, zero), top);
            EXPECT_EQ(s.stack.top, top);
            EXPECT_EQ(*top, 0xAA);
        }
    }
}

TEST(MemoryStack, PopAndReset) {
    LocalStack s;
    u8* mark = s.stack.top;
    pushMemory(&s.stack, 20, false);
    // A null mark leaves the top where the 20-byte push put it, rounded to 24.
    popMemory(nullptr, &s.stack);
    EXPECT_EQ(s.stack.top, s.bytes + 24);
    popMemory(mark, &s.stack);
    EXPECT_EQ(s.stack.top, mark);

    pushMemory(&s.stack, 20, false);
    // Without zeroing, reset only moves the top back. Byte 63, never pushed, still holds 0xAA.
    resetStack(&s.stack, false);
    EXPECT_EQ(s.stack.top, s.bytes);
    EXPECT_EQ(s.bytes[63], 0xAA);
    pushMemory(&s.stack, 20, false);
    resetStack(&s.stack, true);
    EXPECT_EQ(s.stack.top, s.bytes);
    // Zeroing clears the whole 64-byte capacity, not just the part that was pushed.
    for (u8 b : s.bytes) EXPECT_EQ(b, 0);
}

TEST(MemoryStack, ResizeMakesTheBlockTheLastOne) {
    LocalStack s;
    u8* a = pushMemory(&s.stack, 8, false);
    pushMemory(&s.stack, 8, false);
    memset(a, 7, 8);
    // Resizing a moves the top to a plus the rounded new size (30 becomes 32). This discards the
    // block pushed after a and keeps a's contents.
    EXPECT_EQ(resizeMemory(a, &s.stack, 30), a);
    EXPECT_EQ(s.stack.top, a + 32);
    EXPECT_EQ(a[7], 7);
    EXPECT_EQ(resizeMemory(a, &s.stack, 3), a);
    EXPECT_EQ(s.stack.top, a + 8);
    // A size of 0 returns the top to the block's start, which frees it.
    EXPECT_EQ(resizeMemory(a, &s.stack, 0), a);
    EXPECT_EQ(s.stack.top, a);

    // A null block grows or shrinks from the current top.
    pushMemory(&s.stack, 8, false);
    u8* top = s.stack.top;
    // After the 8-byte push the top sits at a+8. A null block is taken to start there, so 12 bytes
    // put the top 16 further on.
    EXPECT_EQ(resizeMemory(nullptr, &s.stack, 12), top);
    EXPECT_EQ(s.stack.top, top + 16);
    // A null block of size 0 returns the current top and moves nothing.
    EXPECT_EQ(resizeMemory(nullptr, &s.stack, 0), top + 16);
    EXPECT_EQ(s.stack.top, top + 16);
    EXPECT_EQ(resizeMemory(a, &s.stack, 64), a);
    EXPECT_EQ(s.stack.top, s.bytes + 64);
}

TEST(MemoryStack, AmountLeft) {
    MemoryStack never = {};
    // A zero-initialized stack that was never set up reports no space instead of a garbage
    // difference.
    EXPECT_EQ(getAmountOfMemoryLeft(&never), 0);
    LocalStack s;
    // A top beyond base+size is clamped to 0 left.
    s.stack.top = s.bytes + 70;  // past the end: nothing left, never negative
    EXPECT_EQ(getAmountOfMemoryLeft(&s.stack), 0);
}

TEST(MemoryStack, AutoMemorySetsTheTopBack) {
    LocalStack s;
    pushMemory(&s.stack, 4, false);
    u8* mark = s.stack.top;
    {
        AutoMemory guard(&s.stack, mark);
        // 30 rounds to 32 bytes; the guard's destructor drops them and restores the saved top.
        pushMemory(&s.stack, 30, false);
    }
    EXPECT_EQ(s.stack.top, mark);
    {
        AutoMemory guard(&s.stack, nullptr);
        pushMemory(&s.stack, 30, false);
    }
    // With a null mark the guard restores nothing, so the 32 pushed bytes stay.
    EXPECT_EQ(s.stack.top, mark + 32);

    MemoryStack* saved = generalMemory;
    // The one-argument AutoMemory and pushMemory(n) act on generalMemory, so the local stack is
    // put there for this block.
    generalMemory = &s.stack;
    {
        AutoMemory guard(s.bytes);
        pushMemory(2);
    }
    generalMemory = saved;
    EXPECT_EQ(s.stack.top, s.bytes);
}

// Every way of passing the capacity ends with the overflow alert alone and status 1.
TEST(MemoryStackDeathTest, OverflowShowsTheAlertAndExits) {
    // Every case needs more than the 64-byte LocalStack holds. 65 is one byte too many. 60 rounds
    // to 64, leaving 0 for the next 5. A negative size or INT64_MAX cannot fit. Resizing an 8-byte
    // block at the start to 65 overruns. A negative resize is refused. A zeroed stack has no room
    // for 1 byte.
    struct Case {
        const char* what;
        void (*run)(MemoryStack*);
    } cases[] = {
        {"one byte past the end", [](MemoryStack* s) { pushMemory(s, 65, false); }},
        {"past the end after blocks", [](MemoryStack* s) { pushMemory(s, 60, false); pushMemory(s, 5, true); }},
        {"negative push", [](MemoryStack* s) { pushMemory(s, 8, false); pushMemory(s, -4, false); }},
        {"huge push", [](MemoryStack* s) { pushMemory(s, INT64_MAX, false); }},
        {"resize past the end", [](MemoryStack* s) { resizeMemory(pushMemory(s, 8, false), s, 65); }},
        {"negative resize", [](MemoryStack* s) { resizeMemory(pushMemory(s, 8, false), s, -1); }},
        {"never made", [](MemoryStack*) { MemoryStack never = {}; pushMemory(&never, 1, false); }},
    };
    // Each case runs in its own child. A child that gets past the failing call prints "survived"
    // and exits 0, which fails both the exit code and the regex.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                LocalStack s;
                alertDialog = printingAlert;
                c.run(&s.stack);
                fprintf(stderr, "survived\n");
                exit(0);
            },
            ::testing::ExitedWithCode(1), OVERFLOW_ALERT);
    }
}

// The context header sits at the start of the arena, the general stack's own header comes right
// after it, and the general stack's memory follows that.
TEST(MemoryArena, InitMemoryLaysOutTheHeaderAndTheGeneralStack) {
    ensureTestMemory();
    ASSERT_NE(memoryContext, nullptr);
    u8* base = memoryContext->base;
    EXPECT_EQ((u8*)memoryContext, base);
    EXPECT_EQ(getMemoryContext(), memoryContext);
    // The reserved total is the requested 62914560 bytes plus the two headers, so the headers do
    // not use up arena space.
    EXPECT_EQ(memoryContext->size, (i64)(62914560 + sizeof(MemoryContext) + sizeof(MemoryStack)));
    EXPECT_EQ(memoryContext->generalMemory, generalMemory);
    EXPECT_EQ((u8*)generalMemory, base + sizeof(MemoryContext));
    EXPECT_EQ(generalMemory->base, base + sizeof(MemoryContext) + sizeof(MemoryStack));
    EXPECT_EQ(generalMemory->size, 52428800);
    // The headers' sizes must keep the general memory on an 8-byte boundary, since pushes assume
    // one.
    EXPECT_EQ((uintptr_t)generalMemory->base % 8, 0u);
    EXPECT_STREQ(generalMemory->name, "general");
    EXPECT_TRUE(generalMemory->isInitialized);
    // The cursor is where the next makeMemoryStack takes its block: just past the general stack's
    // 52428800 bytes.
    EXPECT_EQ(memoryContext->cursor, generalMemory->base + generalMemory->size);
}

TEST(MemoryArena, FailedReservationReturnsFalseQuietly) {
    MemoryContext* before = memoryContext;
    testing::internal::CaptureStderr();
    // A reservation that cannot be made returns false and writes nothing to standard error. The
    // existing context is left as it was.
    EXPECT_FALSE(initMemory(INT64_MAX / 2, 1024));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(memoryContext, before);
}

// The name field holds 7 characters plus a terminator. "abcdefgh" loses its last character, and
// shorter names are copied whole.
TEST(MemoryArena, StackNamesKeepSevenCharacters) {
    ensureTestMemory();
    struct Case {
        const char* name;
        const char* kept;
    } cases[] = {{"general", "general"}, {"fileMem", "fileMem"}, {"abcdefgh", "abcdefg"},
                 {"ab", "ab"},           {"", ""}};
    for (const Case& c : cases) {
        MemoryStack stack;
        // The struct is filled with 0x55 first, so the checks show makeMemoryStack writes every
        // field, including the terminator at name[7].
        memset(&stack, 0x55, sizeof(stack));
        u8* cursor = memoryContext->cursor;
        makeMemoryStack(0, c.name, &stack);
        EXPECT_STREQ(stack.name, c.kept);
        EXPECT_EQ(stack.name[7], 0);
        EXPECT_EQ(stack.base, cursor);
        EXPECT_EQ(stack.top, cursor);
        // A zero-size stack takes no space: base, top and the arena cursor all stay at the old
        // cursor.
        EXPECT_EQ(stack.size, 0);
        EXPECT_TRUE(stack.isInitialized);
        EXPECT_EQ(memoryContext->cursor, cursor);
    }
}

TEST(MemoryArenaDeathTest, StartUpStacksFillTheArena) {
    // The general stack takes 52428800 bytes and fileMem 10485760, together the full 62914560. So
    // the 1-byte "third" stack finds 0 bytes left, and the error and alert lines are printed
    // before exit status 1. Exit codes 2 and 3 mark a failed setup step instead.
    EXPECT_EXIT(
        {
            alertDialog = printingAlert;
            if (!initMemory(62914560, 52428800)) exit(2);
            MemoryStack fileMem = {};
            makeMemoryStack(10485760, "fileMem", &fileMem);
            if (getAmountOfMemoryLeft(&fileMem) != 10485760) exit(3);
            MemoryStack third = {};
            makeMemoryStack(1, "third", &third);
            exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^ERROR: Out of memory while creating memory stack! Request size 1, bytes left: 0 "
        "Exiting\\.\\.\\.\nALERT: Out of memory while creating memory stack! Request size 1, "
        "bytes left: 0 Exiting\\.\\.\\.\n$");
}

TEST(MemoryArenaDeathTest, NegativeStackSizeIsRefused) {
    // 4096 minus the 1024-byte general stack leaves 3072. A size of -1 is refused, not treated as
    // a huge unsigned request. No alert handler is set here, so only part of the output is
    // matched.
    EXPECT_EXIT(
        {
            if (!initMemory(4096, 1024)) exit(2);
            MemoryStack stack = {};
            makeMemoryStack(-1, "neg", &stack);
            exit(0);
        },
        ::testing::ExitedWithCode(1), "Request size -1, bytes left: 3072 Exiting");
}

TEST(FatalReport, ReportErrorPrintsAlertsAndReleases) {
    u8 big[256];
    MemoryStack general = {big, big, (i64)sizeof(big), "general", true};
    MemoryStack* savedStack = generalMemory;
    AlertFunction savedAlert = alertDialog;
    generalMemory = &general;
    alertDialog = printingAlert;
    // The top is moved off the base first, so the check after reportError shows the top is put
    // back to this exact mark.
    pushMemory(3);
    u8* top = general.top;

    testing::internal::CaptureStderr();
    reportError("Could not open %s (%d)", "x.gb", 7);
    std::string err = testing::internal::GetCapturedStderr();
    // reportError prints the formatted message once as ERROR and once through the alert handler,
    // and it returns instead of exiting.
    EXPECT_EQ(err, "ERROR: Could not open x.gb (7)\nALERT: Could not open x.gb (7)\n");
    // The top is unchanged, so reportError leaves nothing pushed on the general stack.
    EXPECT_EQ(general.top, top);

    // Without an alert function only standard error gets the message.
    alertDialog = nullptr;
    testing::internal::CaptureStderr();
    reportError("plain");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: plain\n");

    generalMemory = savedStack;
    alertDialog = savedAlert;
}

TEST(FatalReportDeathTest, FatalReportsEndWithStatusOne) {
    // Each wrapper failure exits with status 1 after the ERROR and ALERT lines. 1ull << 60 prints
    // as 1152921504606846976. For calloc, 3 << 40 is 3298534883328, which times 100 is
    // 329853488332800, reported with the word malloc. The realloc block is static so its pointer
    // outlives the lambda. The last case pushes all but 8 bytes of the general stack, so a longer
    // message cannot be built there and the overflow alert appears alone.
    struct Case {
        const char* what;
        void (*run)();
        const char* expected;
    } cases[] = {
        {"fatalReport", [] { fatalReport("Bad thing %d", 42); },
         "^ERROR: Bad thing 42\nALERT: Bad thing 42\n$"},
        {"malloc", [] { chkMalloc(1ull << 60); },
         "ERROR: Ran out of memory trying to malloc 1152921504606846976 bytes! Exiting\\.\\.\\.\n"
         "ALERT: Ran out of memory trying to malloc 1152921504606846976 bytes! Exiting\\.\\.\\.\n$"},
        {"realloc", [] { static void* kept = chkMalloc(16); chkRealloc(kept, 1ull << 60); },
         "ERROR: Ran out of memory trying to realloc 1152921504606846976 bytes! Exiting\\.\\.\\.\n"
         "ALERT: Ran out of memory trying to realloc 1152921504606846976 bytes! Exiting\\.\\.\\.\n$"},
        // The count times the element size is reported.
        {"calloc", [] { chkCalloc(3ull << 40, 100); },
         "ERROR: Ran out of memory trying to malloc 329853488332800 bytes! Exiting\\.\\.\\.\n"
         "ALERT: Ran out of memory trying to malloc 329853488332800 bytes! Exiting\\.\\.\\.\n$"},
        // Before the arena exists the message is still printed and shown.
        {"no arena", [] { generalMemory = nullptr; fatalReport("early %s", "failure"); },
         "^ERROR: early failure\nALERT: early failure\n$"},
        // A general stack too full to hold the message: the overflow alert instead.
        {"full general stack", [] { pushMemory(getAmountOfMemoryLeft(generalMemory) - 8); fatalReport("a message longer than eight bytes"); },
         OVERFLOW_ALERT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                ensureTestMemory();
                alertDialog = printingAlert;
                c.run();
                exit(0);
            },
            ::testing::ExitedWithCode(1), c.expected);
    }
}

TEST(HeapWrappers, ReturnUsableBlocks) {
    // A request for 0 bytes still returns a non-null block, both from chkMalloc and when
    // chkRealloc shrinks to 0.
    u8* block = (u8*)chkMalloc(0);
    ASSERT_NE(block, nullptr);
    block = (u8*)chkRealloc(block, 32);
    memset(block, 1, 32);
    block = (u8*)chkRealloc(block, 0);
    ASSERT_NE(block, nullptr);
    free(block);
    u32* zeros = (u32*)chkCalloc(8, sizeof(u32));
    // chkCalloc returns memory already zeroed.
    for (int i = 0; i < 8; i++) EXPECT_EQ(zeros[i], 0u);
    free(zeros);
}

}  // namespace
