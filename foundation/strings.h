#pragma once
// Allocation-free text helpers, UTF-8 conversion, the 64-bit hash and memory copy.
#include "foundation/types.h"

struct UTF8Character {
    char bytes[8];
};

i64 stringLength(const char* text);
i64 stringLength(const char* text, i32 max);
bool isEmptyString(const char* text);
char* copyString(const char* source, char* destination, i64 n);
bool isMemoryEqual(const void* a, const void* b, i64 n);
bool areStringsEqual(const char* a, const char* b, i64 n);
// Whether the needle occurs, ASCII letters folded, within the first n
// characters of the haystack (or before its zero, when that comes first).
bool isSubstringCaseInsensitive(const char* needle, char* haystack, i64 n);
UTF8Character utf8FromUTF32(i32 codePoint);
i32 utf32FromUTF8(UTF8Character character);
u64 hashU64(u64 value);
void copyMemory(const void* source, void* destination, i64 n);
