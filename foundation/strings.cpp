/*
 * Plain byte-level routines that need no allocator: lengths, bounded copy and compare, an ASCII
 * letter-folding substring search, conversion between one code point and its UTF-8 bytes, a 64-bit
 * mixing hash and a copy that handles overlap. Each works on raw pointers and relies on the
 * lengths the caller passes.
 */
#include "foundation/strings.h"
#include <cstring>

// Counts bytes up to the terminating zero, which must be there.
i64 stringLength(const char* text) {
    i64 length = 0;
    while (text[length]) length++;
    return length;
}

// Stops at max even without a zero, so it can measure a buffer that has no terminator. A max of 0
// or less gives 0.
i64 stringLength(const char* text, i32 max) {
    i64 length = 0;
    while (length < max && text[length]) length++;
    return length;
}

bool isEmptyString(const char* text) { return text[0] == 0; }

// Copies at most n characters, then writes zeros through index n inclusive, so the destination
// needs n + 1 bytes and always ends with a zero. For example, source "ab" with n 4 writes a, b and
// three zeros. A negative n leaves the destination untouched.
char* copyString(const char* source, char* destination, i64 n) {
    if (n < 0) return destination;
    i64 i = 0;
    for (; i < n && source[i]; i++) destination[i] = source[i];
    for (; i <= n; i++) destination[i] = 0;
    return destination;
}

bool isMemoryEqual(const void* a, const void* b, i64 n) {
    const u8* x = (const u8*)a;
    const u8* y = (const u8*)b;
    for (i64 i = 0; i < n; i++) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

// Compares up to n characters. A zero shared before n counts as equal, so "ab" against "ab" with n
// 10 matches without reading past the zero.
bool areStringsEqual(const char* a, const char* b, i64 n) {
    for (i64 i = 0; i < n; i++) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

static char toLowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

bool isSubstringCaseInsensitive(const char* needle, char* haystack, i64 n) {
    if (n <= 0) return false;
    // Every start is tried, so a partial match that breaks does not hide one
    // beginning inside it ("235" in "2235"). The haystack's zero ends it.
    for (i64 start = 0; start < n; start++) {
        // k counts the matched characters. The match may not run past n, so a needle that would
        // end beyond n fails at this start.
        i64 k = 0;
        while (needle[k] && start + k < n &&
               toLowerASCII(haystack[start + k]) == toLowerASCII(needle[k])) {
            k++;
        }
        // The whole needle matched. An empty needle matches at the first start.
        if (needle[k] == 0) return true;
        // No start past the haystack's zero can match.
        if (haystack[start] == 0) return false;
    }
    return false;
}

// Picks the byte count by range: below 0x80 one byte, up to 0x7FF two, the rest of the basic plane
// three, and 0x10000 upward four. The lead byte carries a length marker and each following byte
// carries six bits under 0x80. For example, 0xE9 gives 0xC3 0xA9. The zeroed result keeps the
// bytes terminated.
UTF8Character utf8FromUTF32(i32 cp) {
    UTF8Character result = {};
    char* b = result.bytes;
    if (cp < 0x80) {
        b[0] = (char)(u8)cp;
    } else if (cp <= 0x7FF) {
        b[0] = (char)(u8)(0xC0 + (cp >> 6));
        b[1] = (char)(u8)(0x80 | (cp & 0x3F));
    } else if (cp < 0xD800 || (cp >= 0xE000 && cp <= 0xFFFF)) {
        b[0] = (char)(u8)(0xE0 + (cp >> 12));
        b[1] = (char)(u8)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (char)(u8)(0x80 | (cp & 0x3F));
    } else if (cp >= 0x10000) {
        b[0] = (char)(u8)(0xF0 + (cp >> 18));
        b[1] = (char)(u8)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (char)(u8)(0x80 | ((cp >> 6) & 0x3F));
        b[3] = (char)(u8)(0x80 | (cp & 0x3F));
    }
    // A surrogate has no encoding of its own: it stays the empty text.
    return result;
}

// Strips the lead byte's marker and adds six bits for each following byte, so 0xC3 0xA9 gives 3*64
// + 0x29 = 0xE9. Any lead byte not matched by the first three tests is read as a four-byte
// sequence.
i32 utf32FromUTF8(UTF8Character character) {
    const u8* b = (const u8*)character.bytes;
    i32 lead = b[0];
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) return (lead - 0xC0) * 64 + (b[1] - 0x80);
    if ((lead & 0xF0) == 0xE0) return (lead - 0xE0) * 4096 + (b[1] - 0x80) * 64 + (b[2] - 0x80);
    return (lead - 0xF0) * 262144 + (b[1] - 0x80) * 4096 + (b[2] - 0x80) * 64 + (b[3] - 0x80);
}

// Folds the high half into the low half, multiplies by an odd constant to spread the bits, then
// folds again, so nearby inputs give far-apart results. 0 maps to 0.
u64 hashU64(u64 x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
}

// When the source lies below the destination it copies from the end, so overlapping bytes are read
// before they are overwritten. Lengths that are multiples of 8 move one word at a time through a
// temporary, read whole before being written. memcpy keeps unaligned addresses legal.
void copyMemory(const void* source, void* destination, i64 n) {
    if (n <= 0) return;
    const u8* from = (const u8*)source;
    u8* to = (u8*)destination;
    bool backwards = from < to;
    if (n % 8 == 0) {
        i64 words = n / 8;
        for (i64 w = 0; w < words; w++) {
            i64 offset = (backwards ? words - 1 - w : w) * 8;
            u64 word;
            memcpy(&word, from + offset, 8);
            memcpy(to + offset, &word, 8);
        }
    } else if (backwards) {
        for (i64 i = n - 1; i >= 0; i--) to[i] = from[i];
    } else {
        for (i64 i = 0; i < n; i++) to[i] = from[i];
    }
}
