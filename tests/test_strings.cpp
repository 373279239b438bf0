/*
 * Table-driven checks of the helpers in foundation/strings.h: capped lengths, copying with zero
 * padding, bounded equality, case-insensitive search within a window, UTF-8 encoding and decoding,
 * a 64-bit hash, and memory copies that overlap. Each row is checked on its own, and a failure
 * prints that row's inputs.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "foundation/strings.h"

namespace {

TEST(Strings, Lengths) {
    EXPECT_EQ(stringLength(""), 0);
    EXPECT_EQ(stringLength("config.txt"), 10);
    struct Case {
        const char* text;
        i32 max;
        i64 length;
    } cases[] = {{"abcdef", 3, 3}, {"abc", 10, 3}, {"abc", 3, 3}, {"abc", 0, 0}, {"abc", -5, 0}, {"", 4, 0}};
    // A cap of zero or below gives zero, and a cap longer than the text stops at its terminator,
    // so "abc" with cap 10 gives 3.
    for (const Case& c : cases) EXPECT_EQ(stringLength(c.text, c.max), c.length) << c.text << " " << c.max;
    EXPECT_TRUE(isEmptyString(""));
    EXPECT_FALSE(isEmptyString(" "));
}

TEST(Strings, CopyStringPadsAndTerminates) {
    char out[12];
    memset(out, 'x', sizeof(out));
    // copyString returns its destination; with n=4 it writes four characters and a zero at index
    // 4, and index 5 keeps its 'x'.
    EXPECT_EQ(copyString("ABCDEFGH", out, 4), out);
    EXPECT_EQ(std::string(out, 6), std::string("ABCD\0x", 6));

    memset(out, 'x', sizeof(out));
    copyString("AB", out, 6);  // shorter source: zeros up to and including index n
    EXPECT_EQ(std::string(out, 8), std::string("AB\0\0\0\0\0x", 8));

    memset(out, 'x', sizeof(out));
    // With n=0 only index 0 is written, and it holds the terminator.
    copyString("AB", out, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 'x');
}

TEST(Strings, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        i64 n;
        bool equal;
    } cases[] = {
        {"Left", "Left", 100, true},   // a shared zero ends the comparison
        {"Left", "Lefty", 100, false},
        {"Left", "Lefty", 4, true},    // n equal characters
        {"abc", "abd", 3, false},
        {"abc", "xyz", 0, true},
        {"abc", "xyz", -1, true},
        {"", "", 5, true},
    };
    // An n of zero or below compares nothing and reports equal; "Left" and "Lefty" differ at n=100
    // because the terminator meets 'y' within the window.
    for (const Case& c : cases) {
        EXPECT_EQ(areStringsEqual(c.a, c.b, c.n), c.equal) << c.a << " / " << c.b << " / " << c.n;
    }
    // isMemoryEqual compares raw bytes, so an embedded zero does not end the comparison.
    EXPECT_TRUE(isMemoryEqual("ab\0cd", "ab\0cd", 5));
    EXPECT_FALSE(isMemoryEqual("ab\0cd", "ab\0ce", 5));
    EXPECT_TRUE(isMemoryEqual("ab", "xy", 0));
    EXPECT_TRUE(isMemoryEqual("ab", "xy", -3));
}

TEST(Strings, CaseInsensitiveSubstring) {
    struct Case {
        const char* needle;
        std::string haystack;
        i64 n;
        bool found;
    } cases[] = {
        {"ld a", "LD A,(HL)", 32, true},
        {"LD", "ld a", 32, true},
        {"", "anything", 1, true},
        {"", "", 1, true},
        {"", "x", 0, false},
        {"ab", "aab", 32, true},         // the a that broke the first try starts the match
        {"235", "CALL $2235", 32, true},
        {"12", "JP $1123", 32, true},
        {"aab", "aaab", 32, true},
        {"xyz", "abxyz", 5, true},       // a match that ends on the n-th character
        {"XyZ", "abxYz", 5, true},
        {"bc", "abc", 2, false},         // c lies past the window
        {"zz", std::string("az\0zz", 5), 32, false},     // the haystack's zero ends the search
        {"\xC3", "\xE3", 32, false},     // only ASCII letters fold
    };
    for (const Case& c : cases) {
        // The zeroed 40-byte array gives every haystack a terminator after its text, and memcpy
        // keeps embedded zeros that a C string would cut off.
        char haystack[40] = {};
        memcpy(haystack, c.haystack.data(), c.haystack.size());
        // n bounds the window: in "abxyz" with n=5 the match ends on index 4 and is found, while
        // in "abc" with n=2 the 'c' at index 2 lies outside it.
        EXPECT_EQ(isSubstringCaseInsensitive(c.needle, haystack, c.n), c.found)
            << "'" << c.needle << "' in '" << c.haystack << "' n=" << c.n;
    }
}

TEST(Strings, UTF8RoundTrips) {
    struct Case {
        i32 codePoint;
        std::vector<u8> bytes;
    } cases[] = {
        {0x41, {0x41}},
        {0x7F, {0x7F}},
        {0x80, {0xC2, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xD7FF, {0xED, 0x9F, 0xBF}},
        {0xE000, {0xEE, 0x80, 0x80}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePoint);
        UTF8Character encoded = utf8FromUTF32(c.codePoint);
        // All eight bytes are checked, so every byte past the encoding must be zero; that is also
        // what lets strlen below return the encoded length.
        for (size_t i = 0; i < 8; i++) {
            u8 expected = i < c.bytes.size() ? c.bytes[i] : 0;
            EXPECT_EQ((u8)encoded.bytes[i], expected) << "byte " << i;
        }
        EXPECT_EQ(strlen(encoded.bytes), c.bytes.size());
        EXPECT_EQ(utf32FromUTF8(encoded), c.codePoint);
    }
    // A negative value keeps its low eight bits.
    EXPECT_EQ((u8)utf8FromUTF32(-1).bytes[0], 0xFF);
    // Only the one byte is written for -1, so the next byte is the terminator.
    EXPECT_EQ(utf8FromUTF32(-1).bytes[1], 0);
}

TEST(Strings, HashU64) {
    struct Case {
        u64 value;
        u64 hash;
        u64 bucket;
    } cases[] = {
        {0, 0, 0},
        {1, 0xFF51AFD792FD5B26ull, 38},
        {0x61, 0xBDF3A0D0B39389C5ull, 5},
        {(u64)(i64)(i32)-2, 0x08A6E9716906F875ull, 53},
    };
    // The bucket column is the hash masked to its low six bits: 0xFF51AFD792FD5B26 ends in 0x26,
    // which is 38.
    for (const Case& c : cases) {
        EXPECT_EQ(hashU64(c.value), c.hash) << c.value;
        EXPECT_EQ(hashU64(c.value) & 63, c.bucket) << c.value;
    }
}

// Every length (words and bytes), every overlap direction: the same as a copy
// through a separate buffer.
TEST(Strings, CopyMemoryHandlesOverlap) {
    // Lengths fall below, at and past multiples of 8; negative shifts put the destination before
    // the source, positive ones after it, and 0 copies a range onto itself.
    for (i64 n : {0, 1, 7, 8, 15, 16, 24}) {
        for (i64 shift : {-9, -8, -1, 0, 1, 8, 9}) {
            u8 area[64];
            for (int i = 0; i < 64; i++) area[i] = (u8)(i * 7 + 1);
            u8 expected[64];
            memcpy(expected, area, 64);
            u8 separate[64];
            // The expected bytes are built through a separate buffer, which overlap cannot
            // disturb.
            memcpy(separate, area + 20, (size_t)n);
            memcpy(expected + 20 + shift, separate, (size_t)n);
            copyMemory(area + 20, area + 20 + shift, n);
            EXPECT_EQ(memcmp(area, expected, 64), 0) << "n=" << n << " shift=" << shift;
        }
    }
    u8 a[4] = {1, 2, 3, 4}, b[4] = {9, 9, 9, 9};
    // A negative length copies nothing, so b keeps its 9s.
    copyMemory(a, b, -4);
    EXPECT_EQ(b[0], 9);
}

}  // namespace
