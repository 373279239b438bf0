/*
 * Wraps POSIX file calls: whole-file reads onto a memory stack, whole-file writes, copies,
 * home-directory paths, directory creation and checks, and shared mappings of a file into memory.
 * Each function that opens a file goes through openRegularFile, which refuses anything but a
 * regular file. Failures are printed to stderr and turned into FileSystemResultCode values from
 * errno. A read result owns a block on the given stack that freeFileBuffer pops, and a mapping
 * owns a heap handle that closeMemoryMappedFile releases.
 */
#include "foundation/files.h"
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

const char* const resultCodeToString[8] = {
    "",
    "Permission denied",
    "Out of disk space",
    "Out of memory",
    "File already exists",
    "Error reading or writing to disk",
    "File not found",
    "Unknown error",
};

int openRegularFile(const char* path, int flags, bool* isRefused) {
    if (isRefused) *isRefused = false;
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end and is cleared once the
    // file is known to be regular; O_CLOEXEC keeps the descriptor out of programs this process
    // starts.
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat status;
    int fileFlags = fcntl(fd, F_GETFL);
    // A directory, device or FIFO is closed and refused with *isRefused set and errno EINVAL, so
    // callers can tell it from an open that failed.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || fileFlags < 0 ||
        fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
        close(fd);
        if (isRefused) *isRefused = true;
        errno = EINVAL;
        return -1;
    }
    return fd;
}

ReadFileResult readEntireFile(const char* path, MemoryStack* stack) {
    ReadFileResult result = {nullptr, 0, FileSystemResultCode::Success};

    bool isRefused = false;
    int fd = openRegularFile(path, O_RDONLY, &isRefused);
    // A refused path skips this branch and falls to the check below, which reports it as a read
    // error with UnknownError.
    if (fd < 0 && !isRefused) {
        int error = errno;
        fprintf(stderr, "ERROR: Error opening file: %s\n", path);
        if (error == EPERM || error == EACCES) result.resultCode = FileSystemResultCode::PermissionDenied;
        else if (error == ENOENT || error == EBADF) result.resultCode = FileSystemResultCode::FileNotFound;
        else result.resultCode = FileSystemResultCode::UnknownError;
        return result;
    }

    // Only a regular file has a length to allocate for.
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || status.st_size < 0) {
        fprintf(stderr, "ERROR: Error reading file %s\n", path);
        if (fd >= 0) close(fd);
        result.resultCode = FileSystemResultCode::UnknownError;
        return result;
    }
    i64 length = (i64)status.st_size;

    // Checked before the push: a stack overflow would end the program.
    if (length > getAmountOfMemoryLeft(stack)) {
        fprintf(stderr, "ERROR: File %s is too big to read: %lld bytes\n", path, (long long)length);
        close(fd);
        result.resultCode = FileSystemResultCode::OutOfMemory;
        return result;
    }
    u8* block = pushMemory(stack, length, false);
    if (!block) {
        close(fd);
        result.resultCode = FileSystemResultCode::OutOfMemory;
        return result;
    }
    // An empty file succeeds without reading, with size 0 and the pushed block as its data.
    if (length == 0) {
        close(fd);
        result.data = block;
        return result;
    }

    i64 done = 0;
    int error = 0;
    // read may return fewer bytes than asked, so it loops. An interrupted read retries, and an
    // early end of file leaves error 0, which gives UnknownError below.
    while (done < length) {
        ssize_t n = read(fd, block + done, (size_t)(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        done += n;
    }
    close(fd);
    if (done == length) {
        result.data = block;
        result.size = length;
        return result;
    }

    fprintf(stderr, "ERROR: Error reading file %s\n", path);
    if (error == EPERM || error == EACCES) result.resultCode = FileSystemResultCode::PermissionDenied;
    else if (error == EIO) result.resultCode = FileSystemResultCode::IOError;
    else result.resultCode = FileSystemResultCode::UnknownError;
    // On failure the block is popped, leaving the stack as it was before the call.
    popMemory(block, stack);
    return result;
}

void freeFileBuffer(ReadFileResult* result, MemoryStack* stack) {
    if (result->data) popMemory(result->data, stack);
}

static FileSystemResultCode writeErrorCode(int error) {
    if (error == ENOSPC) return FileSystemResultCode::OutOfDiskSpace;
    if (error == EIO) return FileSystemResultCode::IOError;
    return FileSystemResultCode::UnknownError;
}

FileSystemResultCode writeDataToFile(const void* data, i64 length, const char* path) {
    int fd = openRegularFile(path, O_WRONLY | O_CREAT, nullptr);
    if (fd < 0) {
        int error = errno;
        fprintf(stderr, "ERROR: Error opening file %s\n", path);
        if (error == EPERM || error == EACCES) return FileSystemResultCode::PermissionDenied;
        return FileSystemResultCode::UnknownError;
    }

    const u8* bytes = (const u8*)data;
    i64 done = 0;
    // Emptied only once it is known to be a regular file.
    int error = ftruncate(fd, 0) == 0 ? 0 : errno;
    // A partial write resumes where it stopped; a write of zero bytes ends the loop, and with
    // bytes still left it counts as a failure with no errno.
    while (error == 0 && done < length) {
        ssize_t n = write(fd, bytes + done, (size_t)(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        done += n;
    }
    bool written = error == 0 && done >= length;
    // A delayed write error (a full disk on some file systems) surfaces at close.
    if (close(fd) != 0 && written && errno != EINTR) {
        error = errno;
        written = false;
    }
    if (written) return FileSystemResultCode::Success;

    fprintf(stderr, "ERROR: Error writing %zd bytes to file %s\n", (ssize_t)length, path);
    // ENOSPC and EIO get their own codes; anything else, including a short write with no errno, is
    // UnknownError.
    return writeErrorCode(error);
}

FileSystemResultCode copyFile(const char* source, const char* destination, MemoryStack* stack) {
    // The whole source stays on the stack during the write and is popped after, so it must fit in
    // the stack's free space.
    ReadFileResult read = readEntireFile(source, stack);
    if (read.resultCode != FileSystemResultCode::Success) return read.resultCode;
    FileSystemResultCode code = writeDataToFile(read.data, read.size, destination);
    freeFileBuffer(&read, stack);
    return code;
}

char* getCurrentWorkingDirectory(char* buffer) { return getcwd(buffer, MAX_PATH_LENGTH); }

bool getFilePathInHomeDir(const char* name, char* out) {
    out[0] = 0;
    // An empty HOME would put the file at the root of the file system.
    const char* home = getenv("HOME");
    if (!home || !home[0]) {
        fprintf(stderr, "ERROR: Failed to find HOME env var\n");
        return false;
    }
    int n = snprintf(out, MAX_PATH_LENGTH, "%s/%s", home, name);
    // snprintf returns the full length it wanted, so a value of MAX_PATH_LENGTH or more means the
    // path was cut.
    if (n < 0 || n >= MAX_PATH_LENGTH) {
        // A shortened path would name another file.
        out[0] = 0;
        fprintf(stderr, "ERROR: The path of %s in HOME is longer than %d characters\n", name,
                MAX_PATH_LENGTH - 1);
        return false;
    }
    return true;
}

FileSystemResultCode createDir(const char* path) {
    // Mode 0755 is reduced by the process umask, and an existing path of any kind gives
    // FileAlreadyExists.
    if (mkdir(path, 0755) == 0) return FileSystemResultCode::Success;
    switch (errno) {
        case EIO: return FileSystemResultCode::IOError;
        case EEXIST: return FileSystemResultCode::FileAlreadyExists;
        case EACCES: return FileSystemResultCode::PermissionDenied;
        default: return FileSystemResultCode::UnknownError;
    }
}

FileSystemResultCode changeDir(const char* path) {
    if (chdir(path) == 0) return FileSystemResultCode::Success;
    int error = errno;
    fprintf(stderr, "ERROR: Could not change directory to %s. Error Code: %d\n", path, error);
    if (error == EACCES) return FileSystemResultCode::PermissionDenied;
    if (error == EIO) return FileSystemResultCode::IOError;
    return FileSystemResultCode::UnknownError;
}

bool doesDirectoryExistAndIsWritable(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0) return false;
    // access checks against the real user identity and also fails on a read-only file system.
    return S_ISDIR(status.st_mode) && access(path, W_OK) == 0;
}

MemoryMappedFileHandle* mapFileToMemory(const char* path, u8** outAddress, u64* outLength,
                                        bool* isRefused) {
    bool refused = false;
    int fd = openRegularFile(path, O_RDWR, &refused);
    if (isRefused) *isRefused = refused;
    if (fd < 0) {
        if (!refused && errno == ENOENT) fprintf(stderr, "ERROR: Could not find file %s!\n", path);
        else fprintf(stderr, "ERROR: Could not open file %s!\n", path);
        return nullptr;
    }
    // The length of the file actually opened.
    struct stat status;
    if (fstat(fd, &status) != 0) status.st_size = 0;
    // A failed fstat or a negative size becomes a length of 0.
    u64 length = status.st_size > 0 ? (u64)status.st_size : 0;

    // Readable too: callers read the battery RAM back through the mapping.
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // mmap rejects a zero length, so an empty file fails here and its descriptor is closed.
    if (address == MAP_FAILED) {
        fprintf(stderr, "ERROR: Could not map file to memory! Errno: %d\n", errno);
        close(fd);
        return nullptr;
    }

    // With MAP_SHARED, stores through the mapping reach the file; the descriptor stays open in the
    // handle until closeMemoryMappedFile.
    MemoryMappedFileHandle* handle = (MemoryMappedFileHandle*)chkMalloc(sizeof(MemoryMappedFileHandle));
    handle->fd = fd;
    handle->addr = address;
    handle->len = length;
    *outAddress = (u8*)address;
    *outLength = length;
    return handle;
}

void closeMemoryMappedFile(MemoryMappedFileHandle* handle) {
    if (!handle) return;
    // Unmaps with the length recorded at mapping time, then closes the descriptor and frees the
    // handle.
    munmap(handle->addr, handle->len);
    close(handle->fd);
    free(handle);
}
