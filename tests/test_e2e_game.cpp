// The real program playing: a game's window, its picture and keys, the
// state slots, the battery file and the end on SIGTERM.
#include "tests/e2e_harness.h"

using e2e::Session;
using e2e::Window;

namespace {


class Game : public ::testing::Test {
protected:
    Session session;
    Window window;

    void SetUp() override {
        ASSERT_TRUE(session.start()) << "Xvfb did not start";
        e2e::writeFile(session.quiboHome + "/config.txt", US_DEFAULT_CONFIG);
    }

    void TearDown() override {
        if (HasFailure()) fprintf(stderr, "program's standard error:\n%s\n", session.err().c_str());
    }

    // Starts the ROM and waits for the window that has its title.
    bool play(const std::string& rom, const std::string& windowTitle) {
        session.launch({rom});
        if (!session.waitForWindowNamed(windowTitle, 20000, &window)) return false;
        session.focus(window);
        return true;
    }

    // Waits for the next picture that differs from the one given.
    std::string waitForChange(const std::string& from, int timeoutMs = 5000) {
        auto deadline = e2e::Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string shot;
        do {
            e2e::sleepMs(100);
            shot = session.screenshot(window);
        } while (shot == from && e2e::Clock::now() < deadline);
        return shot;
    }

    // Waits until the window shows that picture.
    bool waitForPicture(const std::string& expected, int timeoutMs = 5000) {
        auto deadline = e2e::Clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (session.screenshot(window) == expected) return true;
            e2e::sleepMs(100);
        } while (e2e::Clock::now() < deadline);
        return false;
    }

    // Waits until two pictures 300 ms apart agree.
    std::string steadyPicture() {
        std::string last = session.screenshot(window);
        for (int i = 0; i < 30; i++) {
            e2e::sleepMs(300);
            std::string shot = session.screenshot(window);
            if (shot == last) return shot;
            last = shot;
        }
        return last;
    }

    void quit() {
        session.signal(SIGTERM);
        e2e::Exit exit = session.wait(10000);
        EXPECT_TRUE(exit.exited) << "did not end on SIGTERM";
        EXPECT_EQ(exit.status, 0);
    }
};

std::string geometrixPath() { return testRomPath("homebrew/geometrix/geometrix.gbc"); }

// Every pixel is one of the four greys, and the 640 x 576 picture is the
// 160 x 144 screen with each pixel a 4 x 4 block.
void expectScaledGreyScreen(const std::string& rgb, int width, int height) {
    ASSERT_EQ(rgb.size(), (size_t)width * height * 3);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 576);
    int bad = 0;
    for (int y = 0; y < height && bad < 5; y++) {
        for (int x = 0; x < width && bad < 5; x++) {
            const unsigned char* p = (const unsigned char*)&rgb[(y * width + x) * 3];
            const unsigned char* block = (const unsigned char*)&rgb[((y / 4 * 4) * width + x / 4 * 4) * 3];
            bool isGrey = p[0] == p[1] && p[1] == p[2] &&
                          (p[0] == 255 || p[0] == 170 || p[0] == 85 || p[0] == 0);
            if (!isGrey || memcmp(p, block, 3) != 0) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << (int)p[0] << "," << (int)p[1]
                              << "," << (int)p[2];
                bad++;
            }
        }
    }
}

TEST_F(Game, TheWindowShowsTheGameAndKeysReachIt) {
    std::string rom = geometrixPath();
    if (rom.empty()) GTEST_SKIP() << "no test ROMs";
    ASSERT_TRUE(play(rom, std::string(GEOMETRIX_TITLE) + " "));
    EXPECT_EQ(window.width, 640);
    EXPECT_EQ(window.height, 576);

    // The title menu stands still until a key moves its cursor.
    std::string menu = steadyPicture();
    expectScaledGreyScreen(menu, window.width, window.height);
    session.tap("s");  // Down
    std::string moved = waitForChange(menu);
    EXPECT_TRUE(moved != menu) << "Down did not reach the game";
    session.tap("w");  // Up
    EXPECT_TRUE(waitForChange(moved) != moved) << "Up did not reach the game";

    // Control is the Command key: Command-p pauses and the title says so.
    std::string title;
    session.tapWith("ctrl", "p");
    EXPECT_TRUE(session.waitForName(
        window, [](const std::string& n) { return n == std::string(GEOMETRIX_TITLE) + "  -- Paused"; },
        5000, &title))
        << title;
    session.tapWith("ctrl", "p");
    EXPECT_TRUE(session.waitForName(
        window, [](const std::string& n) { return n == std::string(GEOMETRIX_TITLE) + " "; }, 5000,
        &title))
        << title;

    session.tap("Return");  // Start: the game's board
    EXPECT_TRUE(waitForChange(menu) != menu) << "Start did not reach the game";
    quit();
}

TEST_F(Game, ControlDigitSavesAStateAndTheDigitLoadsIt) {
    std::string rom = geometrixPath();
    if (rom.empty()) GTEST_SKIP() << "no test ROMs";
    ASSERT_TRUE(play(rom, std::string(GEOMETRIX_TITLE) + " "));
    const std::string slotFile =
        session.quiboHome + "/" + GEOMETRIX_TITLE + "/" + GEOMETRIX_TITLE + "_1.qsta";

    std::string saved = steadyPicture();
    session.tapWith("ctrl", "1");
    std::string title;
    EXPECT_TRUE(session.waitForName(
        window, [](const std::string& n) { return n.find("-- Saved state to slot 1!") != std::string::npos; },
        5000, &title))
        << title;
    EXPECT_TRUE(e2e::exists(slotFile));

    session.tap("s");  // the cursor moves away from where it was saved
    ASSERT_TRUE(waitForChange(saved) != saved) << "Down did not reach the game";

    session.tap("1");
    EXPECT_TRUE(session.waitForName(
        window,
        [](const std::string& n) { return n.find("-- Restored save state from slot 1!") != std::string::npos; },
        5000, &title))
        << title;
    EXPECT_TRUE(waitForPicture(saved)) << "the loaded state does not show the saved picture";
    quit();
}

// Enables the cartridge RAM, writes "QUIBO" at A000 and waits forever.
e2e::RomImage batteryGame() {
    e2e::RomImage image;
    image.title = "BATTERY";
    image.type = 0x03;     // MBC1 + RAM + battery
    image.ramSize = 0x02;  // 8 KiB
    image.program = {0x3E, 0x0A, 0xEA, 0x00, 0x00,  // LD A,0Ah; LD (0000h),A
                    0x21, 0x00, 0xA0,              // LD HL,A000h
                    0x3E, 'Q', 0x22, 0x3E, 'U', 0x22, 0x3E, 'I', 0x22, 0x3E, 'B', 0x22, 0x3E, 'O', 0x22,
                    0x18, 0xFE};
    return image;
}

TEST_F(Game, SigtermEndsWithStatusZeroAndTheBatteryFileHoldsWhatTheGameWrote) {
    std::string rom = session.root + "/battery.gb";
    e2e::writeFile(rom, e2e::makeRom(batteryGame()));
    ASSERT_TRUE(play(rom, "BATTERY "));
    e2e::sleepMs(500);
    quit();

    // A missing file was made without a word, and every byte written went to it.
    EXPECT_EQ(session.err().find("ERROR: Invalid"), std::string::npos);
    std::string sav = e2e::readFile(session.quiboHome + "/BATTERY/BATTERY.sav");
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(sav.substr(0, 5), "QUIBO");
    EXPECT_EQ(sav.find_first_not_of('\0', 5), std::string::npos);
}

// "BATTERY_MMDDYYYY_HHMMSS.sav"
bool isBackupName(const std::string& name) {
    const std::string pattern = "BATTERY_dddddddd_dddddd.sav";
    if (name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); i++) {
        if (pattern[i] == 'd' ? !isdigit((unsigned char)name[i]) : name[i] != pattern[i]) return false;
    }
    return true;
}

TEST_F(Game, ABatteryFileOfTheWrongSizeIsBackedUpAndReplaced) {
    std::string rom = session.root + "/battery.gb";
    e2e::writeFile(rom, e2e::makeRom(batteryGame()));
    const std::string directory = session.quiboHome + "/BATTERY";
    mkdir(directory.c_str(), 0755);
    std::string old(8193, 'x');  // one byte too long
    old[0] = 'A';
    e2e::writeFile(directory + "/BATTERY.sav", old);

    session.launch({rom});
    EXPECT_TRUE(session.dismissBox("Error")) << "the wrong size was not reported";
    ASSERT_TRUE(session.waitForWindowNamed("BATTERY ", 20000, &window));
    e2e::sleepMs(500);
    quit();

    std::vector<std::string> backups;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        if (isBackupName(name)) backups.push_back(name);
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(e2e::readFile(directory + "/" + backups[0]), old);
    std::string expected = "ERROR: Invalid cart RAM file: " + directory + "/BATTERY.sav! This file will be copied to " +
                           directory + "/" + backups[0] + " and a new file will be created.\n";
    EXPECT_NE(session.err().find(expected), std::string::npos) << session.err();

    std::string sav = e2e::readFile(directory + "/BATTERY.sav");
    ASSERT_EQ(sav.size(), 8192u);
    EXPECT_EQ(sav.substr(0, 5), "QUIBO");
    EXPECT_EQ(sav.find_first_not_of('\0', 5), std::string::npos);
}

}  // namespace
