// Loading a game as the program reports it: the ROM checks, the title that
// names the game's directory, and the battery RAM file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "core/program_state.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "host/battery_file.h"
#include "host/game_setup.h"
#include "tests/support.h"

namespace {

// The messages SetUp routes here by installing recordAlert as alertDialog, in order; each test
// clears the list before it checks it.
std::vector<std::string> alerts;
void recordAlert(const char* text) { alerts.push_back(text); }

// The header fields makeRom writes into a blank image; by default the title is GAME, and type, RAM
// size and colour flag are 0.
struct Header {
    std::string title = "GAME";
    u8 colourFlag = 0;
    u8 type = 0;
    u8 ramSize = 0;
};

// The title is written at 0x134, up to 16 bytes. The colour flag goes at 0x143 only when the title
// is shorter, because a 16-byte title already fills 0x134–0x143. fixChecksums then makes both sums
// match, so a test that changes a byte afterward breaks only what that byte covers.
std::string makeRom(const Header& header, size_t size = 32768) {
    std::vector<u8> rom(size, 0);
    memcpy(&rom[0x134], header.title.data(), std::min<size_t>(header.title.size(), 16));
    if (header.title.size() < 16) rom[0x143] = header.colourFlag;
    rom[0x147] = header.type;
    rom[0x149] = header.ramSize;
    fixChecksums(rom);
    return std::string(rom.begin(), rom.end());
}

// One program state for the whole run: the arena has room for one file stack.
ProgramState* sharedState() {
    static ProgramState* state = nullptr;
    if (!state) {
        ensureTestMemory();
        state = (ProgramState*)pushMemory(sizeof(ProgramState), true);
        // A 10 MiB file stack; the too-big cases use 11 MiB and 10 MiB files to go past what it
        // can hold.
        makeMemoryStack(10485760, "fileMem", &state->fileMemory);
    }
    return state;
}

class LoadGame : public ::testing::Test {
protected:
    ProgramState* state = nullptr;
    MMU* mmu = nullptr;
    u8* mark = nullptr;
    std::string root;
    char startDirectory[MAX_PATH_LENGTH];

    void SetUp() override {
        state = sharedState();
        // Everything a test pushes on general memory, the MMU included, sits above this mark and
        // is popped in TearDown.
        mark = generalMemory->top;
        resetStack(&state->fileMemory, false);
        // The state is shared between tests, so the name and save directory left by the last test
        // are cleared.
        memset(state->romName, 0, sizeof(state->romName));
        memset(state->saveDirectory, 0, sizeof(state->saveDirectory));
        root = makeTempDir();
        ASSERT_FALSE(root.empty());
        snprintf(state->homeDirectory, sizeof(state->homeDirectory), "%s", root.c_str());
        mmu = (MMU*)pushMemory(sizeof(MMU), true);
        // loadGame changes into the game's directory, so the starting directory is kept to return
        // to.
        ASSERT_NE(getcwd(startDirectory, sizeof(startDirectory)), nullptr);
        alerts.clear();
        alertDialog = recordAlert;
    }

    void TearDown() override {
        // The battery file is closed before the memory and the directory it lives in are removed.
        closeBatteryFile(mmu);
        ASSERT_EQ(chdir(startDirectory), 0);
        popMemory(mark);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string rom(const std::string& bytes) {
        std::string path = root + "/game.gb";
        writeFile(path, bytes);
        return path;
    }

    bool load(const std::string& bytes) { return loadGame(rom(bytes).c_str(), mmu, state); }
};

TEST_F(LoadGame, RefusedImagesAreReportedWithTheirMessage) {
    std::string good = makeRom({});
    std::string headerSum = good, globalSum = good;
    // 0x140 lies in the title, which both the header and global sums cover.
    headerSum[0x140] ^= 1;  // inside the title: both sums break, the header's is reported
    globalSum[0x7FFF] ^= 1;
    Header mbc2;
    mbc2.type = 0x05;
    Header unlisted;
    unlisted.type = 0x1F;
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {
        {std::string(335, '\0'), "This file is not a valid Game Boy ROM file. File is too small."},
        {headerSum, "This file is not a valid Game Boy ROM file. Checksum does not match."},
        {globalSum, "This file is not a valid Game Boy ROM file. Global checksum does not match."},
        {makeRom(mbc2), "This game is not yet supported."},
        {makeRom(unlisted), "This game is not yet supported."},
    };
    for (const auto& c : cases) {
        alerts.clear();
        EXPECT_FALSE(load(c.bytes)) << c.message;
        EXPECT_EQ(alerts, std::vector<std::string>{c.message});
    }
    // Nothing was made in the home directory beside the ROM.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);

    alerts.clear();
    std::string missing = root + "/missing.gb";
    EXPECT_FALSE(loadGame(missing.c_str(), mmu, state));
    EXPECT_EQ(alerts, std::vector<std::string>{"Could not open ROM: " + missing + ". File not found."});
}

// Larger than the file stack holds: refused with a report, not a crash.
TEST_F(LoadGame, AROMTooBigForTheFileStackIsRefused) {
    std::string path = root + "/huge.gb";
    writeFile(path, makeRom({}));
    // Grown to 11 MiB, which is larger than the 10 MiB file stack.
    ASSERT_EQ(truncate(path.c_str(), 11 << 20), 0);
    EXPECT_FALSE(loadGame(path.c_str(), mmu, state));
    EXPECT_EQ(alerts, std::vector<std::string>{"Could not open ROM: " + path + ". File is too big!"});
}

TEST_F(LoadGame, ASmallestImageWithRightSumsIsAccepted) {
    EXPECT_TRUE(load(makeRom({}, 336)));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LoadGame, TheTitleNamesOneDirectoryInsideTheHome) {
    const struct {
        const char* title;
        u8 colourFlag;
        const char* directory;
    } cases[] = {
        {"POKEMON BLUE", 0x00, "POKEMON BLUE"},
        {"ABCDEFGHIJKLMNOP", 0x00, "ABCDEFGHIJKLMNOP"},   // 16 bytes: no flag byte
        {"ABCDEFGHIJKLMNO", 0x80, "ABCDEFGHIJKLMNO"},     // colour flag: 15
        {"AB/CD", 0x00, "AB_CD"},
        {"..", 0x00, "__"},
        {"", 0x00, "_"},                                  // empty: not the home itself
        {"A\x01" "B", 0x00, "A_B"},
        {"ABCDE\xff" "FG", 0x00, "ABCDE"},
        {"%s%n", 0x00, "%s%n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(chdir(startDirectory), 0);
        // Pops what the last load pushed but keeps the MMU itself, which sits just below this
        // point.
        popMemory((u8*)mmu + sizeof(MMU));
        resetStack(&state->fileMemory, false);
        memset(mmu, 0, sizeof(MMU));
        Header header;
        header.title = c.title;
        header.colourFlag = c.colourFlag;
        ASSERT_TRUE(load(makeRom(header)));
        EXPECT_STREQ(state->romName, c.directory);
        EXPECT_EQ(std::string(state->saveDirectory), root + "/" + c.directory);
        EXPECT_TRUE(std::filesystem::is_directory(root + "/" + c.directory));
        char cwd[MAX_PATH_LENGTH];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        // Compared in canonical form because the temporary root may be reached through a symbolic
        // link.
        EXPECT_EQ(std::filesystem::canonical(cwd), std::filesystem::canonical(root + "/" + c.directory));
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(LoadGame, AFileWhereTheGameDirectoryGoesIsReported) {
    // A plain file named after the default title takes the place the game directory needs.
    writeFile(root + "/GAME", "not a directory");
    EXPECT_FALSE(load(makeRom({})));
    EXPECT_EQ(alerts, std::vector<std::string>{"A file already exists at " + root +
                                               "/GAME. Please move or delete this file so Quibo can "
                                               "use this path for save files. Exiting..."});
}

// --- Battery RAM file ---------------------------------------------------------

Header batteryHeader(u8 type, u8 ramSize) {
    // A title of SAVES puts the battery file at SAVES/SAVES.sav under the root.
    Header header;
    header.title = "SAVES";
    header.type = type;
    header.ramSize = ramSize;
    return header;
}

TEST_F(LoadGame, TheBatteryFileHoldsTheRAMAndTheClockBlock) {
    const struct {
        u8 type, ramSize;
        size_t fileSize;
    } cases[] = {
        {0x03, 0x02, 8192},   // MBC1 with 8 KiB
        {0x03, 0x01, 2048},   // 2 KiB of RAM in an 8 KiB buffer
        {0x10, 0x03, 32816},  // MBC3 with 32 KiB and the clock
        {0x0F, 0x00, 48},     // the clock alone
        {0x1B, 0x04, 131072},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << (int)c.type << " RAM " << (int)c.ramSize);
        closeBatteryFile(mmu);
        ASSERT_EQ(chdir(startDirectory), 0);
        std::filesystem::remove_all(root + "/SAVES");
        memset(mmu, 0, sizeof(MMU));
        resetStack(&state->fileMemory, false);
        ASSERT_TRUE(load(makeRom(batteryHeader(c.type, c.ramSize))));
        EXPECT_EQ(std::filesystem::file_size(root + "/SAVES/SAVES.sav"), c.fileSize);
        EXPECT_EQ(mmu->batteryRAMSize, c.fileSize);
        // Only sizes with the 48-byte clock block added have a remainder of 48 modulo 2048: 32816
        // and 48 do, while 8192, 2048 and 131072 do not.
        EXPECT_EQ(mmu->rtcFileState != nullptr, c.fileSize % 2048 == 48);
    }
    EXPECT_TRUE(alerts.empty()) << "a missing file is made without a word";
}

TEST_F(LoadGame, ABatteryCartridgeWithoutRAMOrClockRunsWithoutAFile) {
    ASSERT_TRUE(load(makeRom(batteryHeader(0x03, 0x00))));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(mmu->batteryRAM, nullptr);
    EXPECT_FALSE(std::filesystem::exists(root + "/SAVES/SAVES.sav"));
}

TEST_F(LoadGame, AnExistingFileOfTheRightSizeIsLoaded) {
    std::filesystem::create_directory(root + "/SAVES");
    std::string saved(8192 + 48, '\0');
    // A pattern of i × 7 mod 256, so a misplaced byte would show up in the compare.
    for (size_t i = 0; i < 8192; i++) saved[i] = (char)(i * 7);
    RTCFileState block = {};
    block.seconds = 0x105;  // only the low byte counts
    block.minutes = 12;
    block.hours = 3;
    block.days = 200;
    block.latchedMinutes = 9;
    // Last updated a little ahead of now, so that the update at load time
    // finds no time passed: a second ticking over during the test would
    // otherwise carry the whole 32-bit seconds word into the minutes.
    block.wallClockTime = (i64)time(nullptr) + 3600;
    // The clock block is stored right after the 8192 bytes of RAM.
    memcpy(&saved[8192], &block, sizeof(block));
    writeFile(root + "/SAVES/SAVES.sav", saved);

    ASSERT_TRUE(load(makeRom(batteryHeader(0x10, 0x02))));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(memcmp(mmu->cartRAM, saved.data(), 8192), 0);
    // The clock block is read in place in the mapped file, 8192 bytes in.
    EXPECT_EQ(mmu->rtcFileState, (RTCFileState*)(mmu->batteryRAM + 8192));
    EXPECT_EQ(mmu->rtc.minutes, 12);
    EXPECT_EQ(mmu->rtc.hours, 3);
    EXPECT_EQ(mmu->rtc.days, 200);
    EXPECT_EQ(mmu->rtc.latchedMinutes, 9);
    EXPECT_LE(mmu->rtc.seconds, 6);  // 5, plus the time the test took

    // Writes through the mapping reach the file.
    mmu->batteryRAM[0] = 'Q';
    closeBatteryFile(mmu);
    EXPECT_EQ(readFile(root + "/SAVES/SAVES.sav")[0], 'Q');
}

TEST_F(LoadGame, AFileOfTheWrongSizeIsBackedUpAndReplaced) {
    std::filesystem::create_directory(root + "/SAVES");
    // One byte more than the 8192 this cartridge expects.
    std::string old(8193, 'x');
    writeFile(root + "/SAVES/SAVES.sav", old);

    ASSERT_TRUE(load(makeRom(batteryHeader(0x03, 0x02))));
    std::string backup;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/SAVES")) {
        std::string name = entry.path().filename().string();
        if (name != "SAVES.sav") backup = name;
    }
    // The backup keeps the base name with a date and time added, so only its length is checked.
    ASSERT_EQ(backup.size(), strlen("SAVES_MMDDYYYY_HHMMSS.sav")) << backup;
    EXPECT_EQ(readFile(root + "/SAVES/" + backup), old);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Invalid cart RAM file: " + root + "/SAVES/SAVES.sav! This file will be copied to " +
                             root + "/SAVES/" + backup + " and a new file will be created.");
    // The new file is all zero, and so is the RAM the game sees.
    EXPECT_EQ(readFile(root + "/SAVES/SAVES.sav"), std::string(8192, '\0'));
    for (int i = 0; i < 8192; i++) ASSERT_EQ(mmu->cartRAM[i], 0);
}

// A new clock starts at zero from the present, not from 1970.
TEST_F(LoadGame, ANewClockBlockStartsNow) {
    i64 before = (i64)time(nullptr);
    ASSERT_TRUE(load(makeRom(batteryHeader(0x0F, 0x00))));
    RTCFileState block;
    std::string file = readFile(root + "/SAVES/SAVES.sav");
    // A clock-only cartridge gets a file exactly one clock block long.
    ASSERT_EQ(file.size(), sizeof(block));
    memcpy(&block, file.data(), sizeof(block));
    EXPECT_GE(block.wallClockTime, before);
    EXPECT_LE(block.wallClockTime, (i64)time(nullptr));
    EXPECT_EQ(mmu->rtc.wallClockTime, block.wallClockTime);
    RTCFileState zeroRegisters = {};
    zeroRegisters.wallClockTime = block.wallClockTime;
    // Apart from its time stamp, the new block is all zero.
    EXPECT_EQ(memcmp(&block, &zeroRegisters, sizeof(block)), 0);
    EXPECT_FALSE(mmu->rtc.didOverflow);
}

// A wrong-sized file too large to copy through the file stack: reported,
// the set-up ends, and the file is left as it was.
TEST_F(LoadGame, AWrongSizedFileTooBigToBackUpIsLeftAlone) {
    std::filesystem::create_directory(root + "/SAVES");
    std::string path = root + "/SAVES/SAVES.sav";
    writeFile(path, "old save");
    // Grown to 10 MiB, which fails the size check and is too big to copy through the file stack.
    ASSERT_EQ(truncate(path.c_str(), 10 << 20), 0);
    EXPECT_FALSE(load(makeRom(batteryHeader(0x03, 0x02))));
    ASSERT_EQ(alerts.size(), 2u);
    // The first alert is the invalid-file notice; this second one ends the set-up before any
    // backup or new file is made.
    EXPECT_EQ(alerts[1], "Could not copy file. File is too big.  Quibo will now exit.");
    EXPECT_EQ(std::filesystem::file_size(path), (uintmax_t)(10 << 20));
    EXPECT_EQ(readFile(path).substr(0, 8), "old save");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root + "/SAVES"), {}), 1);
}

// Anything but a regular file in the battery file's place is refused at
// once: opening a pipe for writing would wait for a reader forever.
TEST_F(LoadGame, APipeInTheBatteryFilesPlaceIsRefused) {
    std::filesystem::create_directory(root + "/SAVES");
    // A named pipe takes the file's place; the test checks it is still a pipe afterward.
    ASSERT_EQ(mkfifo((root + "/SAVES/SAVES.sav").c_str(), 0644), 0);
    EXPECT_FALSE(load(makeRom(batteryHeader(0x03, 0x02))));
    EXPECT_EQ(alerts, std::vector<std::string>{"Could not open cart RAM file: SAVES.sav!"});
    EXPECT_TRUE(std::filesystem::is_fifo(root + "/SAVES/SAVES.sav"));
}

}  // namespace
