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

// Opens with open(2)'s flags (O_CREAT makes the file with mode 0666 less
// the process's mask) without waiting: a FIFO or a device left in a file's
// place would otherwise stall the open, or the reads and writes after it.
// Keeps only a regular file, its descriptor blocking again. -1 on failure,
// with errno from the open; when the open worked but the file was refused
// (not regular, or its status unreadable), *isRefused (may be null) is set
// and the descriptor is closed.
int openRegularFile(const char* path, int flags, bool* isRefused);

// The reads, writes and mappings below open their files with openRegularFile.
ReadFileResult readEntireFile(const char* path, MemoryStack* stack);
void freeFileBuffer(ReadFileResult* result, MemoryStack* stack);
FileSystemResultCode writeDataToFile(const void* data, i64 length, const char* path);
FileSystemResultCode copyFile(const char* source, const char* destination, MemoryStack* stack);
char* getCurrentWorkingDirectory(char* buffer);
bool getFilePathInHomeDir(const char* name, char* out);
FileSystemResultCode createDir(const char* path);
FileSystemResultCode changeDir(const char* path);
bool doesDirectoryExistAndIsWritable(const char* path);
// *isRefused (may be null): the file is there but is no regular file.
MemoryMappedFileHandle* mapFileToMemory(const char* path, u8** outAddress, u64* outLength,
                                        bool* isRefused = nullptr);
void closeMemoryMappedFile(MemoryMappedFileHandle* handle);
