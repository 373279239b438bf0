/*
 * Tests config.txt handling through doConfigFileParsing. When the file is missing, a default built
 * from the keyboard layout is written, parsed, and the controls box is shown once. An existing
 * file fills the key, Command-key and gamepad maps and the screen scale. Bad content or file
 * errors end the process with status 1 and one ERROR line on stderr. The ConfigFile fixture gives
 * each test a temporary home, a zeroed ProgramState and captured alerts and boxes. After every
 * parse it checks that general memory is back at the mark taken in SetUp, and freeState empties
 * the maps between parses of one state.
 */
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "config/config_file.h"
#include "config/controls_dialog.h"
#include "config/input_map.h"
#include "foundation/buffer.h"
#include "foundation/memory.h"
#include "tests/support.h"

namespace {

std::string lastAlert;
// initPlatformFunctions installs this in SetUp, and it keeps the latest alert text for comparison.
void captureAlert(const char* text) { lastAlert = text; }

int boxesShown = 0;
std::string lastBoxText;
// This replaces showControlsBox, and the count shows whether a parse opened the box at all.
void captureBox(SDL_Window*, const char* text) {
    boxesShown++;
    lastBoxText = text;
}

const char usDefaultControls[] =
    "Below are the keyboard and gamepad controls for Quibo.\n"
    "You can pull this message up at any time with Command-n.\n"
    "\n[[Keyboard]]\n"
    "Game Boy D-Pad Up      ->  w Key\n"
    "Game Boy D-Pad Down    ->  s Key\n"
    "Game Boy D-Pad Left    ->  a Key\n"
    "Game Boy D-Pad Right   ->  d Key\n"
    "Game Boy Button Start  ->  Enter Key\n"
    "Game Boy Button Select ->  \\ Key\n"
    "Game Boy Button A      ->  / Key\n"
    "Game Boy Button B      ->  . Key\n"
    "Emulator Rewind        ->  Left Arrow Key\n"
    "Debugger Step          ->  n Key\n"
    "Debugger Continue      ->  c Key\n"
    "Show Quibo Home Path   ->  h Key\n"
    "\n"
    "Mute Sound             ->  Command-u\n"
    "Pause Emulator         ->  Command-p\n"
    "Reset Emulator         ->  Command-r\n"
    "Show Debugger          ->  Command-b\n"
    "Make Full Screen       ->  Command-f\n"
    "Show This Message      ->  Command-n\n"
    "\n[[Gamepad]]\n"
    "Game Boy D-Pad Up      ->  D-Pad Up\n"
    "Game Boy D-Pad Down    ->  D-Pad Down\n"
    "Game Boy D-Pad Left    ->  D-Pad Left\n"
    "Game Boy D-Pad Right   ->  D-Pad Right\n"
    "Game Boy Button Start  ->  Start Button\n"
    "Game Boy Button Select ->  Back Button\n"
    "Game Boy Button A      ->  A Button\n"
    "Game Boy Button B      ->  B Button\n"
    "Emulator Rewind        ->  Left Bumper\n";

// This frees the same buffers as the dialog test's Maps, then zeroes the map so the next parse
// starts from empty buckets with no stale pointers.
void freeMap(Input::CodeToActionMap* map) {
    free(buf_block(map->allMappings));
    for (auto* bucket : map->buckets) free(buf_block(bucket));
    *map = {};
}

// A POSIX extended regular expression matching the text literally.
std::string literalRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each regex metacharacter gets a backslash, so the dots and parentheses in error messages
        // match only themselves in EXPECT_EXIT.
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestMemory();
        initPlatformFunctions(captureAlert);
        showControlsBox = captureBox;
        boxesShown = 0;
        lastAlert.clear();
        home = makeTempDir();
        state = (ProgramState*)calloc(1, sizeof(ProgramState));
        // apply compares against this mark to check that parsing gave back all the general memory
        // it took.
        mark = generalMemory->top;
    }
    void TearDown() override {
        freeState();
        free(state);
        remove((home + "/config.txt").c_str());
        rmdir(home.c_str());
    }
    void freeState() {
        freeMap(&state->input.keyMap);
        freeMap(&state->input.commandKeyMap);
        freeMap(&state->input.gamepadMap);
        state->screenScale = 0;
    }
    void writeConfig(const std::string& text) {
        writeFile(home + "/config.txt", text);
    }
    bool apply() {
        testing::internal::CaptureStderr();
        bool ok = doConfigFileParsing(home.c_str(), state);
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(generalMemory->top, mark);
        return ok;
    }
    Input::Action find(Input::CodeToActionMap& map, i32 code) {
        Input::Action action = Input::NumActions;
        retrieveActionForInputCode(code, &action, &map);
        return action;
    }
    std::string home, err;
    ProgramState* state = nullptr;
    u8* mark = nullptr;
};

// Needs SDL's dummy video driver: its keyboard layout is the US one.
TEST_F(ConfigFile, FreshStartWritesUSDefaultsAndShowsControlsOnce) {
    // The dummy driver lets SDL_Init succeed without a display and supplies the US layout that the
    // expected file and box text rely on.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();

    ASSERT_TRUE(apply()) << err;
    std::string file = readFile(home + "/config.txt");
    EXPECT_EQ(file, US_DEFAULT_CONFIG);
    EXPECT_EQ(file.size(), 555u);
    // Only the failed first read is reported.
    EXPECT_EQ(err, "ERROR: Error opening file: " + home + "/config.txt\n");

    Input& input = state->input;
    // The counts are 12 keyboard, 6 Command and 9 gamepad bindings, the same as the rows of
    // usDefaultControls.
    EXPECT_EQ(buf_len(input.keyMap.allMappings), 12u);
    EXPECT_EQ(buf_len(input.commandKeyMap.allMappings), 6u);
    EXPECT_EQ(buf_len(input.gamepadMap.allMappings), 9u);
    EXPECT_EQ(state->screenScale, 4);
    EXPECT_EQ(find(input.keyMap, 'w'), Input::Up);
    EXPECT_EQ(find(input.keyMap, 13), Input::Start);
    EXPECT_EQ(find(input.keyMap, 0x40000050), Input::Rewind);
    EXPECT_EQ(find(input.keyMap, 'n'), Input::DebuggerStep);
    // n maps to DebuggerStep as a plain key and to ShowControls with Command, because the two maps
    // are searched separately.
    EXPECT_EQ(find(input.commandKeyMap, 'n'), Input::ShowControls);
    EXPECT_EQ(find(input.commandKeyMap, 'u'), Input::Mute);
    EXPECT_EQ(find(input.gamepadMap, 4), Input::Select);
    EXPECT_EQ(find(input.gamepadMap, 9), Input::Rewind);
    EXPECT_EQ(find(input.gamepadMap, 11), Input::Up);

    EXPECT_EQ(boxesShown, 1);
    EXPECT_EQ(lastBoxText, usDefaultControls);

    // The next start only reads it.
    freeState();
    // config.txt now exists, so this parse only reads it and the box count stays at 1.
    ASSERT_TRUE(apply()) << err;
    EXPECT_EQ(boxesShown, 1);
    EXPECT_EQ(readFile(home + "/config.txt"), US_DEFAULT_CONFIG);
    EXPECT_EQ(buf_len(state->input.keyMap.allMappings), 12u);
    EXPECT_EQ(state->screenScale, 4);
    SDL_Quit();
}

// defaultConfigKeyText gives a layout key's text for the default file. It gives the fallback when
// the code cannot be written as a key value, as with control codes, space, digits, negative codes
// and codes without text.
TEST(DefaultConfigKeys, TextPerLayoutKey) {
    const struct {
        i32 keyCode;
        const char* text;
    } cases[] = {
        {'z', "z"},        {'Q', "q"},          {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"},
        {',', ","},        {'=', "="},          {'-', "-"},         {'_', "_"},
        // Not writable as a key value: the fallback.
        {0, "w"},          {0x40000050, "w"},   {' ', "w"},         {'\t', "w"},
        {'\r', "w"},       {'\n', "w"},         {1, "w"},           {127, "w"},
        {'0', "w"},        {'7', "w"},          {-1, "w"},
    };
    for (const auto& c : cases) {
        char text[8];
        defaultConfigKeyText(c.keyCode, 'w', text);
        EXPECT_STREQ(text, c.text) << c.keyCode;
    }
}

// Whatever the layout, the default file that is written can be read back.
TEST_F(ConfigFile, DefaultFileOfAnyLayoutApplies) {
    const struct {
        const char* name;
        i32 keys[NUM_DEFAULT_CONFIG_KEYS];
        i32 up, left, select, mute;
    } layouts[] = {
        {"azerty-like", {'z', 's', 'q', 'd', '*', '!', ':', 'n', 'c', 'u', 'p', 'r', 'b', 'f', 'h', 'n'},
         'z', 'q', '*', 'u'},
        {"keys without text", {0, ' ', '\t', '5', 0x40000039, 127, '\r', 'n', 'c', '\n', 'p', 'r', 'b', 'f', 'h', 'n'},
         'w', 'a', '\\', 'u'},
        {"punctuation and accents", {',', 's', '=', 'd', 0xE9, '/', '.', 'n', 'c', 0xF1, 'p', 'r', 'b', 'f', 'h', 'n'},
         ',', '=', 0xE9, 0xF1},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        char* text = formatDefaultConfigFile(layout.keys);
        writeConfig(text);
        // The text is released before apply, whose memory check expects general memory back at the
        // SetUp mark.
        releaseTempText(text);
        ASSERT_TRUE(apply()) << err;
        EXPECT_EQ(buf_len(state->input.keyMap.allMappings), 12u);
        EXPECT_EQ(buf_len(state->input.commandKeyMap.allMappings), 6u);
        EXPECT_EQ(find(state->input.keyMap, layout.up), Input::Up);
        EXPECT_EQ(find(state->input.keyMap, layout.left), Input::Left);
        EXPECT_EQ(find(state->input.keyMap, layout.select), Input::Select);
        EXPECT_EQ(find(state->input.commandKeyMap, layout.mute), Input::Mute);
        freeState();
    }
    // Each file already exists when parsed, so no layout opens the controls box.
    EXPECT_EQ(boxesShown, 0);
}

TEST_F(ConfigFile, ValuesBecomeCodes) {
    // Gamepad names match regardless of case, as 'guide' shows. A repeated ScreenScale keeps its
    // last value.
    writeConfig("Rewind = Key SpaceBar, Gamepad LeftTrigger, Gamepad RightTrigger, Key Command-Tab\n"
                "A = Key \xC3\xA9, Gamepad guide\n"
                "ScreenScale = 2\n"
                "ScreenScale = 3\n");
    ASSERT_TRUE(apply()) << err;
    EXPECT_EQ(find(state->input.keyMap, 32), Input::Rewind);
    EXPECT_EQ(find(state->input.commandKeyMap, 9), Input::Rewind);
    // The triggers become negative gamepad codes: LeftTrigger is -2 and RightTrigger is -3.
    EXPECT_EQ(find(state->input.gamepadMap, -2), Input::Rewind);
    EXPECT_EQ(find(state->input.gamepadMap, -3), Input::Rewind);
    EXPECT_EQ(find(state->input.gamepadMap, 5), Input::A);
    EXPECT_EQ(find(state->input.keyMap, 0xE9), Input::A);
    EXPECT_EQ(state->screenScale, 3);
    EXPECT_EQ(err, "");
}

TEST_F(ConfigFile, MissingScreenScaleDefaultsToFour) {
    writeConfig("Up = Key w\n");
    ASSERT_TRUE(apply());
    const char* message = "ScreenScale not found in config.txt.  Defaulting to a ScreenScale of 4.";
    // A missing ScreenScale is not fatal: the message goes to stderr with the ERROR prefix and to
    // the alert callback, and parsing still succeeds.
    EXPECT_EQ(err, "ERROR: " + std::string(message) + "\n");
    EXPECT_EQ(lastAlert, message);
    EXPECT_EQ(state->screenScale, 4);
    EXPECT_EQ(find(state->input.keyMap, 'w'), Input::Up);
}

// Start-up ends with status 1 whenever the configuration step fails.
void startUpConfiguration(const char* home, ProgramState* state) {
    // EXPECT_EXIT runs this in a child process, so the result must leave through exit for its
    // status to be checked.
    exit(doConfigFileParsing(home, state) ? 0 : 1);
}

TEST_F(ConfigFile, FailuresEndWithStatusOne) {
    // Duplicates are found after normalising, so Key w and Key W, Command-p and ctrl-P, and
    // Gamepad Up and UP are each one binding. The message quotes the value with its spacing as
    // written.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"Mute = 5",
         "'Mute' at line: 1, column 1 in config.txt must be bound to a gamepad or key mapping. Exiting..."},
        {"Up = Key w\n\nDown = Key W",
         "In config.txt: 'Key W' cannot be bound multiple to emulator actions ('Up' and 'Down'). Exiting..."},
        {"Down = Gamepad Up\nUp = Gamepad UP",
         "In config.txt: 'Gamepad UP' cannot be bound multiple to emulator actions ('Down' and 'Up'). "
         "Exiting..."},
        {"Up = Key w,   Key   w",
         "In config.txt: 'Key   w' cannot be bound multiple to emulator actions ('Up' and 'Up'). Exiting..."},
        {"Pause = Key Command-p\nReset = Key ctrl-P",
         "In config.txt: 'Key ctrl-P' cannot be bound multiple to emulator actions ('Pause' and 'Reset'). "
         "Exiting..."},
        {"Up = Key %\nDown = Key %",
         "In config.txt: 'Key %' cannot be bound multiple to emulator actions ('Up' and 'Down'). Exiting..."},
        {"ScreenScale = 0",
         "'ScreenScale' at line: 1, column 1 in config.txt must be bound to a number greater than 0. "
         "Exiting..."},
        {"Up = Key w\n  screenscale = Key s",
         "'screenscale' at line: 2, column 3 in config.txt must be bound to a number greater than 0. "
         "Exiting..."},
        {"ScreenScale = 4, 5", "ScreenScale config option must only take one value. Exiting..."},
        {"ScreenScale = 99999999999",
         "Invalid value '99999999999' in config.txt on line 1 -- Invalid config value.\n\n"
         "ScreenScale = <<99999999999>>\n\nExiting..."},
        {"Up = Key 1", "Invalid value '1' in config.txt on line 1 -- Mapping to a number key is not "
                       "supported.\n\nUp = Key <<1>>\n\nExiting..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeConfig(c.text);
        EXPECT_EXIT(startUpConfiguration(home.c_str(), state), testing::ExitedWithCode(1),
                    literalRegex("ERROR: " + std::string(c.message) + "\n"));
    }
}

TEST_F(ConfigFile, FileFailuresEndWithStatusOne) {
    // A home directory that does not exist: the default cannot be written.
    std::string missing = home + "/missing";
    // With no directory to write into, saving the default fails.
    EXPECT_EXIT(startUpConfiguration(missing.c_str(), state), testing::ExitedWithCode(1),
                literalRegex("ERROR: Failed to save default config file. Reason: Unknown error. Exiting...\n"));
    // A home "directory" that is a file: config.txt cannot be read.
    writeConfig("");
    // The empty config.txt serves as a home path that is a file, so reading config.txt inside it
    // fails.
    std::string notDirectory = home + "/config.txt";
    EXPECT_EXIT(startUpConfiguration(notDirectory.c_str(), state), testing::ExitedWithCode(1),
                literalRegex("ERROR: Failed to read config.txt. Reason: Unknown error. Exiting...\n"));
}

}  // namespace
