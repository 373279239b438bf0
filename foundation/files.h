#pragma once
// Whole-file reads and writes, directories and shared file mappings.
#include "foundation/memory.h"

#define MAX_PATH_LENGTH 4096

// Scoped: X11 headers define Success as a macro.
enum class FileSystemResultCode : i32 {
    Success = 0,
    PermissionDenied = 1,
    OutOfDiskSpace = 2,
    OutOfMemory = 3,
    FileAlreadyExists = 4,
    IOError = 5,
    FileNotFound = 6,
    UnknownError = 7,
};

extern const char* const resultCodeToString[8];

struct ReadFileResult {
    u8* data;
    i64 size;
    FileSystemResultCode resultCode;
};

struct MemoryMappedFileHandle {
    i32 fd;
    void* addr;
    u64 len;
};

ReadFileResult readEntireFile(const char* path, MemoryStack* stack);
void freeFileBuffer(ReadFileResult* result, MemoryStack* stack);
FileSystemResultCode writeDataToFile(const void* data, i64 length, const char* path);
FileSystemResultCode copyFile(const char* source, const char* destination, MemoryStack* stack);
char* getCurrentWorkingDirectory(char* buffer);
bool getFilePathInHomeDir(const char* name, char* out);
FileSystemResultCode createDir(const char* path);
FileSystemResultCode changeDir(const char* path);
bool doesDirectoryExistAndIsWritable(const char* path);
MemoryMappedFileHandle* mapFileToMemory(const char* path, u8** outAddress, u64* outLength);
void closeMemoryMappedFile(MemoryMappedFileHandle* handle);
