/*
 * Unit tests for the file helpers: reading whole files onto a MemoryStack, writing, copying,
 * directories, the working directory, paths under HOME and memory-mapped files. Each Files test
 * gets a fresh temporary directory and a 64 KiB stack over a local buffer. It checks both the
 * returned code and the exact line the helper writes to standard error, captured by gtest. A
 * process-wide replacement for write, steered by failingWrites, makes file writes fail with a
 * chosen errno so that the code for each cause can be checked. It must be switched off again
 * before anything else writes.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "foundation/files.h"
#include "tests/support.h"

namespace {

// While active, writes to any descriptor but the standard ones fail with
// `error`, or take nothing when it is 0; the test program's write stands in
// for the C library's.
struct FailingWrites {
    // When false, every write goes to the C library unchanged.
    bool active;
    // The errno to report; 0 means a write that returns 0 bytes with no error.
    int error;
} failingWrites;

}  // namespace

// Defined with C linkage in the test program, this write is the one the file helpers call.
// RTLD_NEXT finds the next definition, the C library's, once on the first call. Descriptors 0 to 2
// always pass through, so gtest's output and captured standard error keep working while failures
// are on.
extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
    typedef ssize_t (*Real)(int, const void*, size_t);
    static Real real = (Real)dlsym(RTLD_NEXT, "write");
    if (!failingWrites.active || fd <= 2) return real(fd, bytes, size);
    if (failingWrites.error == 0) return 0;
    errno = failingWrites.error;
    return -1;
}

namespace {

// True when stat succeeds, for a path of any type.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A temporary directory and a stack over a local buffer.
struct Files : ::testing::Test {
    std::string dir;
    // 1 << 16 is 65,536 bytes.
    alignas(16) u8 bytes[1 << 16];
    MemoryStack stack;
    void SetUp() override {
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        // The stack starts empty with its top at the buffer's start; tests check that failures
        // leave stack.top equal to bytes.
        stack = MemoryStack{bytes, bytes, (i64)sizeof(bytes), "fileMem", true};
    }
    // The quoted rm removes the directory and everything in it; tests that take write permission
    // away give it back first.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const char* name) const { return dir + "/" + name; }
};

TEST(FileResultCodes, Texts) {
    // The table is indexed by the code's value: Success at 0 has the empty text, and UnknownError
    // at 7 is the last.
    const char* expected[8] = {"", "Permission denied", "Out of disk space", "Out of memory",
                               "File already exists", "Error reading or writing to disk",
                               "File not found", "Unknown error"};
    for (int i = 0; i < 8; i++) EXPECT_STREQ(resultCodeToString[i], expected[i]);
    EXPECT_EQ((int)FileSystemResultCode::UnknownError, 7);
}

TEST_F(Files, ReadWholeFileOntoTheStack) {
    std::string content(3000, '\0');
    // i * 13 cut to a char gives each byte a value tied to its position, so a shifted or partial
    // read would not compare equal.
    for (size_t i = 0; i < content.size(); i++) content[i] = (char)(i * 13);
    writeFile(path("rom.gb"), content);
    // Three bytes pushed first move the top away from the buffer's start, which shows that the
    // read lands at the current top.
    pushMemory(&stack, 3, false);
    u8* before = stack.top;

    testing::internal::CaptureStderr();
    ReadFileResult read = readEntireFile(path("rom.gb").c_str(), &stack);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read.resultCode, FileSystemResultCode::Success);
    EXPECT_EQ(read.data, before);
    EXPECT_EQ(read.size, 3000);
    EXPECT_EQ(stack.top, before + 3000);
    EXPECT_EQ(std::string((char*)read.data, 3000), content);
    // Freeing moves the top back by exactly the 3,000 bytes that were read.
    freeFileBuffer(&read, &stack);
    EXPECT_EQ(stack.top, before);

    // An empty file: success, no line, an empty block at the top.
    writeFile(path("empty"), "");
    testing::internal::CaptureStderr();
    read = readEntireFile(path("empty").c_str(), &stack);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read.resultCode, FileSystemResultCode::Success);
    EXPECT_EQ(read.size, 0);
    EXPECT_EQ(read.data, before);
    EXPECT_EQ(stack.top, before);
}

// Failures leave the stack as it was and say so on standard error.
TEST_F(Files, ReadFailures) {
    // The directory and the FIFO exist; only their types make them unreadable as whole files.
    mkdir(path("directory").c_str(), 0755);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        FileSystemResultCode code;
        std::string error;
    } cases[] = {
        {path("missing"), FileSystemResultCode::FileNotFound, "ERROR: Error opening file: " + path("missing") + "\n"},
        {path("missing/inner"), FileSystemResultCode::FileNotFound, "ERROR: Error opening file: " + path("missing/inner") + "\n"},
        // No length to read: refused before anything is allocated (a FIFO must not block).
        {path("directory"), FileSystemResultCode::UnknownError, "ERROR: Error reading file " + path("directory") + "\n"},
        {path("fifo"), FileSystemResultCode::UnknownError, "ERROR: Error reading file " + path("fifo") + "\n"},
        {"/dev/null", FileSystemResultCode::UnknownError, "ERROR: Error reading file /dev/null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        ReadFileResult read = readEntireFile(c.path.c_str(), &stack);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(read.resultCode, c.code);
        // Every failure returns a null pointer and zero size, and leaves the top at the start.
        EXPECT_EQ(read.data, nullptr);
        EXPECT_EQ(read.size, 0);
        EXPECT_EQ(stack.top, bytes);
    }
}

TEST_F(Files, ReadWithoutPermission) {
    // Root ignores file modes, so the denied case cannot happen there.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    writeFile(path("secret"), "data");
    // Mode 0 leaves no access for anyone but root.
    chmod(path("secret").c_str(), 0);
    testing::internal::CaptureStderr();
    ReadFileResult read = readEntireFile(path("secret").c_str(), &stack);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Error opening file: " + path("secret") + "\n");
    EXPECT_EQ(read.resultCode, FileSystemResultCode::PermissionDenied);
    EXPECT_EQ(stack.top, bytes);
}

TEST_F(Files, ReadOntoANeverMadeStack) {
    writeFile(path("empty"), "");
    // A zero-filled stack has no memory, so even the empty file, which needs 0 bytes, is refused
    // with OutOfMemory.
    MemoryStack never = {};
    ReadFileResult read = readEntireFile(path("empty").c_str(), &never);
    EXPECT_EQ(read.resultCode, FileSystemResultCode::OutOfMemory);
    EXPECT_EQ(read.data, nullptr);
}

// A file larger than what is left on the stack is refused, not fatal, and
// one that fits exactly is read.
TEST_F(Files, ReadLargerThanTheStackIsRefused) {
    u8 small[104];
    // Four of the 100 bytes are in use, leaving 96: a 97-byte file is refused, and a 96-byte one
    // fits exactly.
    MemoryStack tiny = {small, small + 4, 100, "tiny", true};
    writeFile(path("big"), std::string(97, 'b'));
    testing::internal::CaptureStderr();
    ReadFileResult read = readEntireFile(path("big").c_str(), &tiny);
    // The refusal prints some line on standard error; its text is not checked.
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read.resultCode, FileSystemResultCode::OutOfMemory);
    EXPECT_EQ(read.data, nullptr);
    EXPECT_EQ(tiny.top, small + 4);

    writeFile(path("fits"), std::string(96, 'f'));
    read = readEntireFile(path("fits").c_str(), &tiny);
    ASSERT_EQ(read.resultCode, FileSystemResultCode::Success);
    // The read lands at small + 4, the top before the call.
    EXPECT_EQ(read.data, small + 4);
    EXPECT_EQ(std::string((char*)read.data, 96), std::string(96, 'f'));
}

TEST_F(Files, WriteCreatesOrTruncates) {
    std::string target = path("out.bin");
    // Fifty bytes are written first, so the 4-byte write proves the old content is cut off, not
    // overwritten in place.
    writeFile(target, std::string(50, 'o'));
    testing::internal::CaptureStderr();
    // The zero byte among the four shows that the length, not a terminator, decides what is
    // written.
    EXPECT_EQ(writeDataToFile("\x01\x02\x00\x03", 4, target.c_str()), FileSystemResultCode::Success);
    EXPECT_EQ(readFile(target), std::string("\x01\x02\x00\x03", 4));
    // A null pointer with size 0 still creates an empty file.
    EXPECT_EQ(writeDataToFile(nullptr, 0, path("zero").c_str()), FileSystemResultCode::Success);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(exists(path("zero")));
    EXPECT_EQ(readFile(path("zero")), "");
}

TEST_F(Files, WriteFailures) {
    struct Case {
        std::string path;
        FileSystemResultCode code;
        std::string error;
    } cases[] = {
        {path("missing/out"), FileSystemResultCode::UnknownError, "ERROR: Error opening file " + path("missing/out") + "\n"},
        {dir, FileSystemResultCode::UnknownError, "ERROR: Error opening file " + dir + "\n"},
        // Only regular files are written: a FIFO or a device is refused at
        // once, whether or not anything reads at its other end.
        {path("fifo"), FileSystemResultCode::UnknownError, "ERROR: Error opening file " + path("fifo") + "\n"},
        {path("read fifo"), FileSystemResultCode::UnknownError, "ERROR: Error opening file " + path("read fifo") + "\n"},
        {"/dev/full", FileSystemResultCode::UnknownError, "ERROR: Error opening file /dev/full\n"},
    };
    // The FIFOs are made after the cases are listed, since the cases only hold paths.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(path("read fifo").c_str(), 0644), 0);
    // A non-blocking reader keeps "read fifo" open, so a writer could open it without blocking; it
    // is refused all the same.
    int reader = open(path("read fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Systems without /dev/full skip that case.
        if (c.path == "/dev/full" && !exists("/dev/full")) continue;
        testing::internal::CaptureStderr();
        EXPECT_EQ(writeDataToFile("data", 4, c.path.c_str()), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    }
    char got[4];
    // Either 0 at end of file or -1 with no data means no byte of "data" got through.
    EXPECT_LE(read(reader, got, sizeof(got)), 0) << "nothing reached the FIFO";
    close(reader);
    if (geteuid() != 0) {
        // Without write permission on dir, creating "locked" fails with PermissionDenied; root
        // would get past the mode, hence the check.
        chmod(dir.c_str(), 0555);
        testing::internal::CaptureStderr();
        EXPECT_EQ(writeDataToFile("data", 4, path("locked").c_str()), FileSystemResultCode::PermissionDenied);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Error opening file " + path("locked") + "\n");
        // Write permission comes back so that TearDown can remove the directory's contents.
        chmod(dir.c_str(), 0755);
    }
}

// The error of a failed write decides the code.
TEST_F(Files, WriteErrorsByTheirCause) {
    struct Case {
        int error;
        FileSystemResultCode code;
    } cases[] = {{ENOSPC, FileSystemResultCode::OutOfDiskSpace},
                 {EIO, FileSystemResultCode::IOError},
                 {EFBIG, FileSystemResultCode::UnknownError},
                 {0, FileSystemResultCode::UnknownError}};  // a short write without an error
    std::string target = path("out.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Only writes to descriptors above 2 fail, so the error message still reaches the captured
        // standard error.
        failingWrites = {true, c.error};
        testing::internal::CaptureStderr();
        FileSystemResultCode code = writeDataToFile("data", 4, target.c_str());
        std::string error = testing::internal::GetCapturedStderr();
        // Switched off before any assertion, so gtest's own output and the next case's file writes
        // are unaffected.
        failingWrites.active = false;
        EXPECT_EQ(code, c.code);
        // The message is the same for every cause, with the byte count and the path; only the code
        // differs.
        EXPECT_EQ(error, "ERROR: Error writing 4 bytes to file " + target + "\n");
    }
}

TEST_F(Files, CopyFile) {
    writeFile(path("game.sav"), "battery bytes");
    testing::internal::CaptureStderr();
    // A successful copy writes nothing on standard error and leaves the stack top where it was, so
    // its buffer is released.
    EXPECT_EQ(copyFile(path("game.sav").c_str(), path("backup.sav").c_str(), &stack), FileSystemResultCode::Success);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readFile(path("backup.sav")), "battery bytes");
    EXPECT_EQ(stack.top, bytes);

    writeFile(path("empty"), "");
    // An empty source still creates the target, also empty.
    EXPECT_EQ(copyFile(path("empty").c_str(), path("empty.copy").c_str(), &stack), FileSystemResultCode::Success);
    EXPECT_TRUE(exists(path("empty.copy")));
    EXPECT_EQ(stack.top, bytes);

    testing::internal::CaptureStderr();
    EXPECT_EQ(copyFile(path("none").c_str(), path("none.copy").c_str(), &stack), FileSystemResultCode::FileNotFound);
    // The source is readable, but the target's folder is missing, so the write fails.
    EXPECT_EQ(copyFile(path("game.sav").c_str(), path("no/dir").c_str(), &stack), FileSystemResultCode::UnknownError);
    // The two error lines are captured only to keep them out of the test output.
    testing::internal::GetCapturedStderr();
    // A failed read creates no target.
    EXPECT_FALSE(exists(path("none.copy")));
    EXPECT_EQ(stack.top, bytes);
}

TEST_F(Files, Directories) {
    std::string sub = path("ROMs");
    EXPECT_EQ(createDir(sub.c_str()), FileSystemResultCode::Success);
    struct stat st;
    ASSERT_EQ(stat(sub.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A second create of the same folder reports FileAlreadyExists, not Success.
    EXPECT_EQ(createDir(sub.c_str()), FileSystemResultCode::FileAlreadyExists);
    // Parent folders are not created: with "a" missing, a/b fails.
    EXPECT_EQ(createDir(path("a/b").c_str()), FileSystemResultCode::UnknownError);  // one level only

    writeFile(path("file"), "x");
    EXPECT_TRUE(doesDirectoryExistAndIsWritable(sub.c_str()));
    EXPECT_FALSE(doesDirectoryExistAndIsWritable(path("file").c_str()));
    EXPECT_FALSE(doesDirectoryExistAndIsWritable(path("missing").c_str()));
    if (geteuid() != 0) {
        chmod(sub.c_str(), 0555);
        // A read-only directory counts as not writable, and creating inside it gives
        // PermissionDenied.
        EXPECT_FALSE(doesDirectoryExistAndIsWritable(sub.c_str()));
        EXPECT_EQ(createDir((sub + "/inner").c_str()), FileSystemResultCode::PermissionDenied);
        chmod(sub.c_str(), 0755);
    }
}

TEST_F(Files, ChangeDirAndWorkingDirectory) {
    // The caller's directory is saved first and restored afterwards, so later tests keep their
    // working directory.
    char saved[MAX_PATH_LENGTH];
    ASSERT_NE(getCurrentWorkingDirectory(saved), nullptr);
    EXPECT_EQ(changeDir(dir.c_str()), FileSystemResultCode::Success);
    char now[MAX_PATH_LENGTH];
    // The result is the buffer that was passed in, now holding the new directory.
    EXPECT_EQ(getCurrentWorkingDirectory(now), now);
    char real[PATH_MAX];
    // The comparison uses the realpath of dir, so a temporary folder reached through a symbolic
    // link still matches.
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_STREQ(now, real);
    EXPECT_EQ(changeDir(saved), FileSystemResultCode::Success);

    writeFile(path("file"), "x");
    struct Case {
        std::string path;
        int error;
    } cases[] = {{path("missing"), ENOENT}, {path("file"), ENOTDIR}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(changeDir(c.path.c_str()), FileSystemResultCode::UnknownError);
        // The failure line carries the errno number: ENOENT for a missing path, ENOTDIR for a
        // regular file.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ERROR: Could not change directory to " + c.path + ". Error Code: " + std::to_string(c.error) + "\n");
    }
}

// Restores HOME after each case.
struct HomeEnvironment : Files {
    std::string savedHome;
    // hadHome tells an unset HOME apart from an empty one, so TearDown restores whichever it was.
    bool hadHome = false;
    void SetUp() override {
        Files::SetUp();
        const char* home = getenv("HOME");
        hadHome = home != nullptr;
        if (home) savedHome = home;
    }
    void TearDown() override {
        if (hadHome) setenv("HOME", savedHome.c_str(), 1);
        else unsetenv("HOME");
        Files::TearDown();
    }
};

TEST_F(HomeEnvironment, PathInHomeDir) {
    char out[MAX_PATH_LENGTH];
    setenv("HOME", "/home/player", 1);
    EXPECT_TRUE(getFilePathInHomeDir("quibo_home_path.txt", out));
    EXPECT_STREQ(out, "/home/player/quibo_home_path.txt");

    // The longest path that fits: 4,095 characters.
    std::string home(4000, 'h');
    std::string name(94, 'n');
    // 4,000 + 1 for the slash + 94 gives 4,095 characters; one more n makes 4,096, which is
    // refused.
    setenv("HOME", home.c_str(), 1);
    EXPECT_TRUE(getFilePathInHomeDir(name.c_str(), out));
    EXPECT_EQ(std::string(out), home + "/" + name);

    struct Case {
        const char* what;
        const char* home;
        std::string name;
        std::string error;
    } cases[] = {
        {"unset", nullptr, "x", "ERROR: Failed to find HOME env var\n"},
        {"empty", "", "x", "ERROR: Failed to find HOME env var\n"},
        {"one too long", home.c_str(), name + "n",
         "ERROR: The path of " + name + "n in HOME is longer than 4095 characters\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null home means HOME is unset for that case.
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        // Filling out with 'x' first shows that a failure writes a terminator at the start rather
        // than leaving old bytes.
        memset(out, 'x', sizeof(out));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(getFilePathInHomeDir(c.name.c_str(), out));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(out[0], 0);  // never a shortened path
    }
}

TEST_F(Files, MapFileReadsAndWritesThrough) {
    std::string save = path("GAME.sav");
    std::string content(8240, '\0');
    // i % 251 gives the 8,240 bytes a pattern with period 251, so misplaced bytes would not
    // compare equal.
    for (size_t i = 0; i < content.size(); i++) content[i] = (char)(i % 251);
    writeFile(save, content);

    u8* address = nullptr;
    u64 length = 0;
    MemoryMappedFileHandle* handle = mapFileToMemory(save.c_str(), &address, &length);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->len, 8240u);
    EXPECT_EQ(length, 8240u);
    EXPECT_EQ(address, handle->addr);
    EXPECT_EQ(std::string((char*)address, 8240), content);  // readable, not only writable
    // The first and last bytes are changed through the mapping, which must be writable as well as
    // readable.
    address[0] = 0xEE;
    address[8239] = 0x77;
    closeMemoryMappedFile(handle);
    // Closing a null handle is accepted.
    closeMemoryMappedFile(nullptr);

    std::string after = readFile(save);
    ASSERT_EQ(after.size(), 8240u);
    EXPECT_EQ((u8)after[0], 0xEE);
    EXPECT_EQ((u8)after[8239], 0x77);
    // The 8,238 bytes in between are left as they were.
    EXPECT_EQ(after.substr(1, 8238), content.substr(1, 8238));
}

TEST_F(Files, MapFileFailuresLeaveTheOutputsAlone) {
    writeFile(path("empty.sav"), "");
    mkdir(path("dir.sav").c_str(), 0755);
    ASSERT_EQ(mkfifo(path("fifo.sav").c_str(), 0644), 0);
    // An existing directory is not refused but fails at open, and a FIFO is refused. An empty
    // regular file opens, but its zero-length mapping fails with EINVAL, whose number the message
    // carries.
    struct Case {
        std::string path;
        std::string error;
        bool isRefused;  // there, but no regular file
    } cases[] = {
        {path("missing.sav"), "ERROR: Could not find file " + path("missing.sav") + "!\n", false},
        {path("dir.sav"), "ERROR: Could not open file " + path("dir.sav") + "!\n", false},
        {path("fifo.sav"), "ERROR: Could not open file " + path("fifo.sav") + "!\n", true},
        {path("empty.sav"), "ERROR: Could not map file to memory! Errno: " + std::to_string(EINVAL) + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Both outputs start at marker values, and every failure must leave them untouched.
        u8* address = (u8*)0x1234;
        u64 length = 99;
        // The flag starts as the opposite of the expected value, so each case proves it is written
        // on failure.
        bool isRefused = !c.isRefused;
        testing::internal::CaptureStderr();
        // The fourth argument is optional: the mapping test above passes only three.
        EXPECT_EQ(mapFileToMemory(c.path.c_str(), &address, &length, &isRefused), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
        EXPECT_EQ(isRefused, c.isRefused);
        EXPECT_EQ(address, (u8*)0x1234);
        EXPECT_EQ(length, 99u);
    }
}

}  // namespace
