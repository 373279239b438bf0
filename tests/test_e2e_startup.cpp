// The real program from its command line to its first window: usage, home
// directory, first start, ROM checks, the ROM chooser and the window size.
#include "tests/e2e_harness.h"

using e2e::Session;
using e2e::Window;

namespace {

const char VERSION_LINE[] = "Quibo -- Version 0.0.3\n";


// Swaps the last '4' in the default config text for `scale`, so "10" turns that one character into
// two. This relies on that '4' being the screen scale, which the first-start test sees as a 640 x
// 576 window: 4 x 160 by 4 x 144.
std::string configWithScale(const std::string& scale) {
    std::string text = US_DEFAULT_CONFIG;
    text.replace(text.rfind('4'), 1, scale);
    return text;
}

// Each test gets its own Session, started in SetUp; a failed start stops the test before any
// launch.
class Startup : public ::testing::Test {
protected:
    Session session;
    void SetUp() override { ASSERT_TRUE(session.start()) << "Xvfb did not start"; }

    // Writes the bytes under the session's root and returns the full path, ready to pass as the
    // ROM argument.
    std::string writeRom(const std::string& name, const std::string& bytes) {
        std::string path = session.root + "/" + name;
        e2e::writeFile(path, bytes);
        return path;
    }
};

TEST_F(Startup, FourArgumentsPrintTheUsageAndEndWithStatusOne) {
    // Before the home directory is looked at: this one does not exist.
    session.launch({"-d", "a.gb", "b.gb", "-x"}, {{"QUIBO_HOME", session.root + "/missing"}});
    e2e::Exit exit = session.wait(10000);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 1);
    // Usage goes to standard output after the version line, and standard error stays empty even
    // though the home directory named in the environment does not exist.
    EXPECT_EQ(session.out(), std::string(VERSION_LINE) +
                                 "Usage :quibo -d path_to_ROM\n"
                                 "\t-d -- Start with the debugger screen up and emulator paused\n");
    EXPECT_EQ(session.err(), "");
}

TEST_F(Startup, AnUnusableHomeDirectoryEndsWithStatusOne) {
    const std::string pathFile = session.home + "/quibo_home_path.txt";
    const std::string missing = session.root + "/missing";
    // There are two endings for the same error: this one names the home-path file as the source,
    // and fromVariable below names QUIBO_HOME. The path between "directory, " and the ending is
    // printed as it was read.
    const std::string fromFileTail =
        ", either does not exist or is not writable.\nPlease correct the contents or delete the " +
        pathFile + " file and rerun Quibo. Exiting...";
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string pathFileBytes;  // written when not empty
        std::string expectedErr;
    };
    const std::string fromVariable =
        ", either does not exist or is not writable.\nPlease correct or unset the QUIBO_HOME "
        "environment variable and rerun Quibo. Exiting...";
    // The newline case expects the newline inside the printed path, so the file's text is taken
    // without trimming. The zero-byte case expects only the part before the zero byte, so the path
    // ends there.
    const std::vector<Case> cases = {
        {"QUIBO_HOME names no directory", {{"QUIBO_HOME", missing}}, "",
         "ERROR: The specified Quibo home directory, " + missing + fromVariable + "\n"},
        {"QUIBO_HOME is empty", {{"QUIBO_HOME", ""}}, "",
         "ERROR: The specified Quibo home directory, " + fromVariable + "\n"},
        {"the home-path file ends in a newline", {{"QUIBO_HOME", "\x01"}}, session.quiboHome + "\n",
         "ERROR: The specified Quibo home directory, " + session.quiboHome + "\n" + fromFileTail +
             "\n"},
        {"the home-path file holds a zero byte",
         {{"QUIBO_HOME", "\x01"}},
         session.quiboHome + std::string(1, '\0') + "/x",
         "ERROR: The specified Quibo home directory, " + session.quiboHome + fromFileTail + "\n"},
        {"HOME is empty", {{"QUIBO_HOME", "\x01"}, {"HOME", ""}}, "",
         "ERROR: Failed to find HOME env var\nERROR: Could not get user home directory! "
         "Exiting...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the home-path file an earlier case left, so only cases with bytes have one.
        unlink(pathFile.c_str());
        if (!c.pathFileBytes.empty()) e2e::writeFile(pathFile, c.pathFileBytes);
        session.launch({"game.gb"}, c.env);
        // Each refusal shows an alert titled "Error", which is dismissed before waiting. A missing
        // alert fails the case without skipping the exit checks.
        EXPECT_TRUE(session.dismissBox("Error")) << "no alert";
        e2e::Exit exit = session.wait(10000);
        ASSERT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 1);
        EXPECT_EQ(session.out(), VERSION_LINE);
        EXPECT_EQ(session.err(), c.expectedErr);
        // The file was only read, never rewritten.
        if (!c.pathFileBytes.empty()) {
            EXPECT_EQ(e2e::readFile(pathFile), c.pathFileBytes);
        }
    }
}

TEST_F(Startup, TheFirstStartSettlesTheHomeAndWritesTheDefaultFiles) {
    std::string rom = writeRom("first.gb", e2e::makeRom(e2e::romTitled("FIRSTRUN")));
    const std::map<std::string, std::string> noVariable = {{"QUIBO_HOME", "\x01"}};
    // Both launches give QUIBO_HOME this same value, so both starts resolve the home the same way.
    session.launch({rom}, noVariable);
    ASSERT_TRUE(session.dismissBox("Attention!")) << "no first-run dialog";  // Return: "Default"
    ASSERT_TRUE(session.dismissBox("Quibo Controls")) << "no controls dialog";
    Window game;
    // The game window's name starts with the ROM title followed by a space; on failure the
    // program's standard error is shown.
    ASSERT_TRUE(session.waitForWindowNamed("FIRSTRUN ", 15000, &game)) << session.err();

    // The first start settles on quibo_home inside the user's home and records that path in
    // quibo_home_path.txt. It also creates ROMs and a folder named after the title.
    const std::string quiboHome = session.home + "/quibo_home";
    EXPECT_EQ(e2e::readFile(session.home + "/quibo_home_path.txt"), quiboHome);
    EXPECT_EQ(e2e::readFile(quiboHome + "/config.txt"), US_DEFAULT_CONFIG);
    EXPECT_TRUE(std::filesystem::is_directory(quiboHome + "/ROMs"));
    EXPECT_TRUE(std::filesystem::is_directory(quiboHome + "/FIRSTRUN"));
    // The default scale gives 4 x 160 by 4 x 144.
    EXPECT_EQ(game.width, 640);
    EXPECT_EQ(game.height, 576);
    // SIGTERM counts as a normal quit: the run ends with status 0.
    session.signal(SIGTERM);
    e2e::Exit exit = session.wait(10000);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);

    // The next start finds everything in place and asks nothing.
    session.launch({rom}, noVariable);
    ASSERT_TRUE(session.waitForWindowNamed("FIRSTRUN ", 15000, &game)) << session.err();
    // Every open window is checked, so a first-run dialog shown beside the game would fail here.
    for (const Window& w : session.windows()) EXPECT_NE(w.name, "Attention!");
    session.signal(SIGTERM);
    exit = session.wait(10000);
    EXPECT_EQ(exit.status, 0);
    // The second start leaves config.txt byte for byte as the first start wrote it.
    EXPECT_EQ(e2e::readFile(quiboHome + "/config.txt"), US_DEFAULT_CONFIG);
}

TEST_F(Startup, ARefusedROMIsReportedAndEndsWithStatusOne) {
    e2e::writeFile(session.quiboHome + "/config.txt", US_DEFAULT_CONFIG);
    std::string good = e2e::makeRom(e2e::romTitled("CHECKS"));
    // Each copy differs from the good image in the low bit of one byte. 0x14D is flipped for the
    // case expecting the checksum message, and 0x14E for the global-checksum one.
    std::string headerSum = good, globalSum = good;
    headerSum[0x14D] ^= 1;
    globalSum[0x14E] ^= 1;
    // Only the type differs from a default image here, and only the size in `small`. The expected
    // messages tie them to "not yet supported" and "too small".
    e2e::RomImage unsupported;
    unsupported.type = 0x05;
    e2e::RomImage small;
    small.size = 335;
    struct Case {
        const char* file;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"small.gb", e2e::makeRom(small),
         "This file is not a valid Game Boy ROM file. File is too small."},
        {"header.gb", headerSum, "This file is not a valid Game Boy ROM file. Checksum does not match."},
        {"global.gb", globalSum,
         "This file is not a valid Game Boy ROM file. Global checksum does not match."},
        {"mbc2.gb", e2e::makeRom(unsupported), "This game is not yet supported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = writeRom(c.file, c.bytes);
        session.launch({path});
        EXPECT_TRUE(session.dismissBox("Error")) << "no alert";
        e2e::Exit exit = session.wait(10000);
        ASSERT_TRUE(exit.exited);
        EXPECT_EQ(exit.status, 1);
        EXPECT_EQ(session.out(), VERSION_LINE);
        // The message goes to standard error with an "ERROR: " prefix and one newline, and
        // standard output holds only the version line.
        EXPECT_EQ(session.err(), "ERROR: " + c.message + "\n");
    }

    // A missing file names its path.
    std::string missing = session.root + "/none.gb";
    session.launch({missing});
    EXPECT_TRUE(session.dismissBox("Error"));
    e2e::Exit exit = session.wait(10000);
    EXPECT_EQ(exit.status, 1);
    // Only a search, since standard error may hold more than this line.
    EXPECT_NE(session.err().find("ERROR: Could not open ROM: " + missing + ". File not found.\n"),
              std::string::npos)
        << session.err();
}

// Without any display, as on a server: a start-up that fails says so in its
// exit status, and a quit does not.
TEST_F(Startup, WithoutADisplayFailuresEndWithStatusOneAndAQuitWithZero) {
    // The SDL variables select its dummy video driver and software rendering, so the program runs
    // with no X display.
    const std::map<std::string, std::string> headless = {
        {"DISPLAY", "\x01"}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}};
    e2e::writeFile(session.quiboHome + "/config.txt", US_DEFAULT_CONFIG);
    const std::string missing = session.root + "/none.gb";
    session.launch({missing}, headless);
    // A missing ROM must still fail with status 1 when no window can open.
    e2e::Exit exit = session.wait(10000);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 1);
    EXPECT_NE(session.err().find("ERROR: Could not open ROM: " + missing + ". File not found.\n"),
              std::string::npos)
        << session.err();

    // The game's folder appears once the main loop sets the game up, long
    // after the media library took over SIGTERM.
    std::string rom = writeRom("quiet.gb", e2e::makeRom(e2e::romTitled("QUIET")));
    session.launch({rom}, headless);
    auto deadline = e2e::Clock::now() + std::chrono::seconds(60);
    // Polls every 50 ms until the folder appears, the process ends or 60 seconds pass; the two
    // asserts after it tell which of these stopped the loop.
    while (!std::filesystem::is_directory(session.quiboHome + "/QUIET") && session.isRunning() &&
           e2e::Clock::now() < deadline) {
        e2e::sleepMs(50);
    }
    ASSERT_TRUE(std::filesystem::is_directory(session.quiboHome + "/QUIET")) << session.err();
    ASSERT_TRUE(session.isRunning()) << session.err();
    // Sent only once the folder exists, so the signal reaches the program's own handling, which
    // ends with status 0.
    session.signal(SIGTERM);
    exit = session.wait(10000);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);

    // A config.txt that does not parse ends the start before any window.
    e2e::writeFile(session.quiboHome + "/config.txt", "Up = Key w,\nScreenScale = four\n");
    session.launch({rom}, headless);
    exit = session.wait(10000);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 1);
    // rfind from position 0 checks a prefix: standard error must start with "ERROR: ".
    EXPECT_EQ(session.err().rfind("ERROR: ", 0), 0u) << session.err();
    // The rejected file is left exactly as written, not replaced by defaults.
    EXPECT_EQ(e2e::readFile(session.quiboHome + "/config.txt"), "Up = Key w,\nScreenScale = four\n");
}

TEST_F(Startup, TheROMChooserStartsInROMsAndACancelEndsWithStatusOne) {
    e2e::writeFile(session.quiboHome + "/config.txt", US_DEFAULT_CONFIG);
    // An unknown option alone is reported, and the start carries on to the ROM chooser because no
    // ROM was given.
    session.launch({"-x"});
    Window chooser;
    ASSERT_TRUE(session.waitForWindowNamed("Open Game Boy ROM File", 20000, &chooser));
    // A half-second pause before focusing and pressing keys gives the chooser time to take input.
    e2e::sleepMs(500);
    session.focus(chooser);
    // Escape cancels the chooser, and a cancelled choice ends with status 1.
    session.tap("Escape");
    e2e::Exit exit = session.wait(10000);
    ASSERT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 1);
    // GTK may add its own notes; the program itself reports nothing else.
    EXPECT_EQ(session.err().rfind("Unknown option -x\n", 0), 0u) << session.err();
    EXPECT_EQ(session.err().find("ERROR"), std::string::npos) << session.err();
    // The ROMs folder exists after this run too, even though no game was chosen.
    EXPECT_TRUE(std::filesystem::is_directory(session.quiboHome + "/ROMs"));

    // A bare file name typed into the chooser is looked up in "ROMs".
    e2e::writeFile(session.quiboHome + "/ROMs/picked.gb", e2e::makeRom(e2e::romTitled("PICKED")));
    session.launch({});
    ASSERT_TRUE(session.waitForWindowNamed("Open Game Boy ROM File", 20000, &chooser));
    e2e::sleepMs(500);
    session.focus(chooser);
    // Ctrl+L opens the chooser's location entry, so the name is typed as a path.
    session.tapWith("ctrl", "l");
    // The bare name, typed relative to the chooser's starting folder, resolves to ROMs/picked.gb.
    session.command("xdotool type --delay 30 picked.gb");
    e2e::sleepMs(300);
    session.tap("Return");
    Window game;
    // A game window named after PICKED shows that the file in ROMs was loaded.
    EXPECT_TRUE(session.waitForWindowNamed("PICKED ", 15000, &game)) << session.err();
    session.signal(SIGTERM);
    exit = session.wait(10000);
    EXPECT_EQ(exit.status, 0);
}

TEST_F(Startup, AnEmptyTitleNamesTheGameDirectoryUnderscore) {
    e2e::writeFile(session.quiboHome + "/config.txt", US_DEFAULT_CONFIG);
    std::string rom = writeRom("untitled.gb", e2e::makeRom(e2e::romTitled("")));
    session.launch({rom});
    Window game;
    // An empty title gives "_" both as the start of the window name and as the name of the game
    // folder.
    ASSERT_TRUE(session.waitForWindowNamed("_ ", 15000, &game)) << session.err();
    EXPECT_TRUE(std::filesystem::is_directory(session.quiboHome + "/_"));
    session.signal(SIGTERM);
    e2e::Exit exit = session.wait(10000);
    EXPECT_EQ(exit.status, 0);
}

TEST_F(Startup, AWindowTooLargeForTheDisplayShrinksToTheLargestScaleThatFits) {
    std::string rom = writeRom("big.gb", e2e::makeRom(e2e::romTitled("BIGSCALE")));
    // The display is 1280 x 1024: 7 x 144 = 1008 fits, 8 x 144 does not.
    for (const char* scale : {"10", "2147483647"}) {
        SCOPED_TRACE(scale);
        e2e::writeFile(session.quiboHome + "/config.txt", configWithScale(scale));
        session.launch({rom});
        // The shrink is reported in an alert that must be dismissed, and the game still opens.
        EXPECT_TRUE(session.dismissBox("Error"));
        Window game;
        ASSERT_TRUE(session.waitForWindowNamed("BIGSCALE ", 15000, &game)) << session.err();
        EXPECT_EQ(game.width, 7 * 160);
        EXPECT_EQ(game.height, 7 * 144);
        // The message repeats the configured scale as written, then the scale actually used.
        EXPECT_EQ(session.err(),
                  std::string("ERROR: The Quibo window is too big for your display.  We have shrank "
                              "the window size from ") +
                      scale + " times to 7 times the scale of the GameBoy screen.\n");
        session.signal(SIGTERM);
        e2e::Exit exit = session.wait(10000);
        EXPECT_EQ(exit.status, 0);
    }
}

}  // namespace
