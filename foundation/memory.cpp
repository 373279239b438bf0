#include "foundation/memory.h"
#include <sys/mman.h>
#include <sys/types.h>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "foundation/buffer.h"

MemoryContext* memoryContext = nullptr;
MemoryStack* generalMemory = nullptr;
AlertFunction alertDialog = nullptr;

static const char* const OVERFLOW_MESSAGE = "Ran out of bump allocator memory! Exiting...";

[[noreturn]] static void bumpOverflow() {
    if (alertDialog) alertDialog(OVERFLOW_MESSAGE);
    exit(1);
}

static void vreportError(const char* format, va_list args) {
    MemoryStack* stack = generalMemory;
    if (stack && stack->isInitialized) {
        char* message = buf__vprintf(_buf_pushMemory, _buf_resizeMemory, nullptr, format, args);
        const char* text = message ? message : "";
        fprintf(stderr, "ERROR: %s\n", text);
        if (alertDialog) alertDialog(text);
        releaseTempText(message);
        return;
    }
    // No arena yet (a failure before start-up reserved it): a local buffer will do.
    char message[1024];
    vsnprintf(message, sizeof(message), format, args);
    fprintf(stderr, "ERROR: %s\n", message);
    if (alertDialog) alertDialog(message);
}

void reportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vreportError(format, args);
    va_end(args);
}

void fatalReport(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vreportError(format, args);
    va_end(args);
    exit(1);
}

bool initMemory(i64 totalSize, i64 generalSize) {
    if (totalSize < 0) return false;
    u64 headerBytes = sizeof(MemoryContext) + sizeof(MemoryStack);
    u64 length = (u64)totalSize + headerBytes;
    // Populated up front: the emulation later writes into fresh blocks (the
    // rewind slots) and must not pay their page faults mid-frame.
    void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (region == MAP_FAILED) return false;

    MemoryContext* context = (MemoryContext*)region;
    context->base = (u8*)region;
    context->size = (i64)length;
    context->cursor = context->base + sizeof(MemoryContext);
    context->generalMemory = nullptr;
    memoryContext = context;

    generalMemory = (MemoryStack*)context->cursor;
    context->cursor += sizeof(MemoryStack);

    makeMemoryStack(generalSize, "general", generalMemory);
    context->generalMemory = generalMemory;
    return true;
}

void makeMemoryStack(i64 size, const char* name, MemoryStack* stack) {
    i64 left = 0;
    if (memoryContext) left = (i64)(memoryContext->base + memoryContext->size - memoryContext->cursor);
    // Unsigned, so a negative request counts as far too large.
    if (!memoryContext || (u64)size > (u64)left) {
        fatalReport("Out of memory while creating memory stack! Request size %zd, bytes left: %zd Exiting...",
                    (ssize_t)size, (ssize_t)left);
    }

    memset(stack->name, 0, sizeof(stack->name));
    for (int i = 0; i < 7 && name && name[i]; i++) stack->name[i] = name[i];

    stack->base = memoryContext->cursor;
    stack->top = memoryContext->cursor;
    stack->size = size;
    memoryContext->cursor += size;
    stack->isInitialized = true;
}

// True when a block of `size` bytes starting at `start` stays inside the stack.
// Done on integers so that a wild size cannot wrap a pointer.
static bool fitsInStack(const MemoryStack* stack, const u8* start, i64 size) {
    if (size < 0) return false;
    i64 used = (i64)((intptr_t)start - (intptr_t)stack->base);
    return size <= stack->size - used;
}

// The top after a block that ends at `end`: rounded up to 8 bytes, so that the
// next block can hold any plain record, but never past the stack's end.
static u8* alignedTop(const MemoryStack* stack, u8* end) {
    uintptr_t rounded = ((uintptr_t)end + 7) & ~(uintptr_t)7;
    uintptr_t limit = (uintptr_t)stack->base + (uintptr_t)stack->size;
    if (rounded > limit) rounded = limit;  // the block itself always fits
    return end + (rounded - (uintptr_t)end);
}

u8* pushMemory(MemoryStack* stack, i64 size, bool zero) {
    if (!fitsInStack(stack, stack->top, size)) bumpOverflow();
    u8* block = stack->top;
    if (size == 0) return block;
    stack->top = alignedTop(stack, block + size);
    if (zero) memset(block, 0, (size_t)size);
    return block;
}

u8* pushMemory(i64 size, bool zero) { return pushMemory(generalMemory, size, zero); }

void popMemory(u8* mark, MemoryStack* stack) {
    if (mark) stack->top = mark;
}

void popMemory(u8* mark) { popMemory(mark, generalMemory); }

u8* resizeMemory(u8* block, MemoryStack* stack, i64 newSize) {
    if (!block) block = stack->top;
    if (!fitsInStack(stack, block, newSize)) bumpOverflow();
    stack->top = newSize == 0 ? block : alignedTop(stack, block + newSize);
    return block;
}

u8* resizeMemory(u8* block, i64 newSize) { return resizeMemory(block, generalMemory, newSize); }

void resetStack(MemoryStack* stack, bool zero) {
    stack->top = stack->base;
    if (zero && stack->size != 0) memset(stack->base, 0, (size_t)stack->size);
}

i64 getAmountOfMemoryLeft(MemoryStack* stack) {
    if (!stack->isInitialized) return 0;
    i64 left = stack->size - (i64)((intptr_t)stack->top - (intptr_t)stack->base);
    return left < 0 ? 0 : left;
}

MemoryContext* getMemoryContext() { return memoryContext; }

void setPlatformContext(MemoryContext* context, AlertFunction alert) {
    memoryContext = context;
    generalMemory = context ? context->generalMemory : nullptr;
    alertDialog = alert;
}

void initPlatformFunctions(AlertFunction alert) { alertDialog = alert; }

AutoMemory::AutoMemory(MemoryStack* stack, void* mark) : stack(stack), mark(mark) {}

AutoMemory::AutoMemory(void* mark) : stack(generalMemory), mark(mark) {}

AutoMemory::~AutoMemory() {
    if (mark && stack) stack->top = (u8*)mark;
}

// A zero-byte request asks for a valid block too, so it is never passed on as 0
// (where the platform may legally answer null).
void* chkMalloc(u64 size) {
    void* block = malloc(size ? size : 1);
    if (!block) fatalReport("Ran out of memory trying to malloc %zu bytes! Exiting...", (size_t)size);
    return block;
}

void* chkRealloc(void* block, u64 size) {
    void* result = realloc(block, size ? size : 1);
    if (!result) fatalReport("Ran out of memory trying to realloc %zu bytes! Exiting...", (size_t)size);
    return result;
}

void* chkCalloc(u64 count, u64 size) {
    void* block = calloc(count ? count : 1, size ? size : 1);
    if (!block) fatalReport("Ran out of memory trying to malloc %zu bytes! Exiting...", (size_t)(count * size));
    return block;
}
