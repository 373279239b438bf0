#pragma once
// Growable arrays and texts whose length and capacity sit just before the data.
#include <cstdarg>
#include <type_traits>
#include "foundation/types.h"

typedef void* (*BufAllocate)(u64 bytes);
typedef void* (*BufResize)(void* block, u64 bytes);

struct BufHeader {
    u64 len;
    u64 cap;
};

#define buf__hdr(b) ((BufHeader*)((u8*)(b) - sizeof(BufHeader)))
#define buf_len(b) ((b) ? buf__hdr(b)->len : 0)
#define buf_cap(b) ((b) ? buf__hdr(b)->cap : 0)
// The block start of a buffer, as the allocation functions see it.
#define buf_block(b) ((b) ? (u8*)buf__hdr(b) : (u8*)0)
// Appends one element, growing by the growth rule.
#define buf_push(alloc, resize, b, ...)                                                         \
    ((buf_len(b) + 1 > buf_cap(b)                                                               \
          ? ((b) = (std::remove_reference_t<decltype(b)>)buf__grow((alloc), (resize), (b), buf_len(b) + 1, sizeof(*(b)))) \
          : (b)),                                                                               \
     (b)[buf__hdr(b)->len++] = (__VA_ARGS__))

void* buf__grow(BufAllocate allocate, BufResize resize, const void* buffer, u64 minCapacity,
                u64 elementSize);
char* buf__printf(BufAllocate allocate, BufResize resize, char* buffer, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// buf__printf with the arguments already collected.
char* buf__vprintf(BufAllocate allocate, BufResize resize, char* buffer, const char* format,
                   va_list args) __attribute__((format(printf, 4, 0)));
char* buf__strcat(BufAllocate allocate, BufResize resize, char* buffer, const char* text);

// The general-stack allocator pair.
void* _buf_pushMemory(u64 bytes);
void* _buf_resizeMemory(void* block, u64 bytes);

// A temporary text on the general stack; release it with releaseTempText.
#define tempPrintf(...) buf__printf(_buf_pushMemory, _buf_resizeMemory, (char*)0, __VA_ARGS__)
void releaseTempText(char* text);
