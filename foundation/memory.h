#pragma once
// One memory arena, reserved once at start-up, cut into named bump stacks.
#include "foundation/types.h"

struct MemoryStack {
    u8* base;
    u8* top;
    i64 size;
    char name[8];
    bool isInitialized;
};

struct MemoryContext {
    u8* cursor;
    u8* base;
    i64 size;
    MemoryStack* generalMemory;
};

typedef void (*AlertFunction)(const char* text);

extern MemoryContext* memoryContext;
extern MemoryStack* generalMemory;
extern AlertFunction alertDialog;

bool initMemory(i64 totalSize, i64 generalSize);
void makeMemoryStack(i64 size, const char* name, MemoryStack* stack);

u8* pushMemory(i64 size, bool zero = false);
u8* pushMemory(MemoryStack* stack, i64 size, bool zero = false);
void popMemory(u8* mark);
void popMemory(u8* mark, MemoryStack* stack);
u8* resizeMemory(u8* block, i64 newSize);
u8* resizeMemory(u8* block, MemoryStack* stack, i64 newSize);
void resetStack(MemoryStack* stack, bool zero);
i64 getAmountOfMemoryLeft(MemoryStack* stack);

MemoryContext* getMemoryContext();
void setPlatformContext(MemoryContext* context, AlertFunction alert);
void initPlatformFunctions(AlertFunction alert);

// Sets the stack's top back to the mark when the scope ends.
struct AutoMemory {
    MemoryStack* stack;
    void* mark;
    AutoMemory(MemoryStack* stack, void* mark);
    explicit AutoMemory(void* mark);
    ~AutoMemory();
    AutoMemory(const AutoMemory&) = delete;
    AutoMemory& operator=(const AutoMemory&) = delete;
};

void* chkMalloc(u64 size);
void* chkRealloc(void* block, u64 size);
void* chkCalloc(u64 count, u64 size);

// Formats the message on the general stack, prints "ERROR: <message>\n" to
// standard error, shows it through alertDialog and releases it.
void reportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// reportError, then exit(1).
[[noreturn]] void fatalReport(const char* format, ...) __attribute__((format(printf, 1, 2)));
