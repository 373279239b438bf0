/*
 * Implements growth, formatted appending and text appending for the header-prefixed buffers, and
 * binds them to the general memory stack. Each function takes the allocate and resize pair and
 * returns the buffer's data pointer, which may have moved and must be stored back.
 */
#include "foundation/buffer.h"
#include <cstdio>
#include <cstring>
#include "foundation/memory.h"

static u64 largest(u64 a, u64 b) { return a > b ? a : b; }

void* buf__grow(BufAllocate allocate, BufResize resize, const void* buffer, u64 minCapacity,
                u64 elementSize) {
    // Capacity is the largest of the request, 16, and twice the old capacity plus one: a full
    // 16-element buffer grows to 33.
    u64 capacity = largest(minCapacity, 16);
    if (buffer) capacity = largest(capacity, 2 * buf__hdr(buffer)->cap + 1);
    u64 bytes = elementSize * capacity + sizeof(BufHeader);

    BufHeader* header;
    if (buffer) {
        header = (BufHeader*)resize(buf__hdr(buffer), bytes);
    } else {
        header = (BufHeader*)allocate(bytes);
        header->len = 0;
    }
    header->cap = capacity;
    return header + 1;
}

char* buf__vprintf(BufAllocate allocate, BufResize resize, char* buffer, const char* format,
                   va_list args) {
    u64 length = buf_len(buffer);
    u64 room = buf_cap(buffer) - length;

    va_list again;
    va_copy(again, args);
    // Formats straight into the spare room first; with a null buffer the room is 0 and vsnprintf
    // only measures.
    int n = vsnprintf(buffer ? buffer + length : nullptr, room, format, args);
    if (n < 0) {
        // The formatter failed: append nothing, but always hand back a valid text.
        va_end(again);
        if (!buffer) buffer = (char*)buf__grow(allocate, resize, buffer, 1, 1);
        buffer[buf__hdr(buffer)->len] = 0;
        return buffer;
    }
    // n characters need n + 1 bytes with the zero. If they did not fit, the buffer grows and the
    // copied argument list formats again, since the first pass used up args.
    if ((u64)n + 1 > room) {
        buffer = (char*)buf__grow(allocate, resize, buffer, length + (u64)n + 1, 1);
        vsnprintf(buffer + length, buf__hdr(buffer)->cap - length, format, again);
    }
    va_end(again);
    buf__hdr(buffer)->len += (u64)n;
    return buffer;
}

char* buf__printf(BufAllocate allocate, BufResize resize, char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    buffer = buf__vprintf(allocate, resize, buffer, format, args);
    va_end(args);
    return buffer;
}

char* buf__strcat(BufAllocate allocate, BufResize resize, char* buffer, const char* text) {
    u64 length = buf_len(buffer);
    u64 textLength = strlen(text);
    u64 newLength = length + textLength;
    u64 needed = newLength + 1;
    if (needed > buf_cap(buffer)) buffer = (char*)buf__grow(allocate, resize, buffer, needed, 1);
    // A freshly grown empty buffer needs its terminating zero before the scan below.
    if (length == 0) buffer[0] = 0;

    // Append after the existing text; its end is its terminating zero, which a
    // text buffer keeps at index length.
    u64 end = 0;
    while (end < length && buffer[end]) end++;
    memcpy(buffer + end, text, textLength);
    buffer[end + textLength] = 0;
    buf__hdr(buffer)->len = newLength;
    return buffer;
}

void* _buf_pushMemory(u64 bytes) { return pushMemory(generalMemory, (i64)bytes, false); }

void* _buf_resizeMemory(void* block, u64 bytes) {
    return resizeMemory((u8*)block, generalMemory, (i64)bytes);
}

// Pops the whole block, header included, back off the general stack.
void releaseTempText(char* text) {
    if (text) popMemory(buf_block(text), generalMemory);
}
