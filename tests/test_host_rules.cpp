// The host's decisions that need no window: command line, window sizes, the
// home-path file, input events, the window title, the audio hand-off, pacing
// and the screen's geometry.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include "config/input_map.h"
#include "host/linux/native_dialogs.h"
#include "host/linux/screen_renderer.h"
#include "host/loop_rules.h"
#include "host/startup_rules.h"

namespace {

// --- Command line ----------------------------------------------------------

bool parse(std::vector<std::string> words, CommandLine* out) {
    // Takes words by value, so each &w[0] points into a copy that lives until parseCommandLine
    // returns; words[0] fills the program-name slot, as argv[0] does on a real command line.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(&w[0]);
    return parseCommandLine((int)argv.size(), argv.data(), out);
}

// One CommandLine is reused across calls, so each parse also shows what it overwrites. Unknown
// options are reported on stderr, one line each, and skipped without failing the parse. Among
// plain words the later one wins, so "b.gb" replaces "a.gb". Only the exact word "-d" turns on the
// debugger; "-dx" and a lone "-" are unknown.
TEST(CommandLine, WordsInAnyOrder) {
    CommandLine line;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(parse({"quibo", "-x", "a.gb", "b.gb"}, &line));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown option -x\n");
    EXPECT_STREQ(line.romPath, "b.gb");
    EXPECT_FALSE(line.startWithDebugger);

    testing::internal::CaptureStderr();
    ASSERT_TRUE(parse({"quibo", "-", "-dx", "-d"}, &line));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown option -\nUnknown option -dx\n");
    // The path is empty rather than "b.gb" from the previous parse, so a parse with no plain word
    // clears the path left in line.
    EXPECT_STREQ(line.romPath, "");
    EXPECT_TRUE(line.startWithDebugger);

    // Four plain words fail while two succeed, and a call with no words at all fails.
    EXPECT_FALSE(parse({"quibo", "a", "b", "c", "d"}, &line));
    EXPECT_FALSE(parseCommandLine(0, nullptr, &line));

    // A 5,000-character path is cut to 4,095 characters rather than refused.
    ASSERT_TRUE(parse({"quibo", std::string(5000, 'r')}, &line));
    EXPECT_EQ(strlen(line.romPath), 4095u);
}

// --- Window size -------------------------------------------------------------

TEST(WindowSize, AnyScaleGivesAWindowTheMediaLibraryCanMake) {
    // The window is 160 x 144 times the scale after clamping the scale to 1 through 102. So 0 and
    // -5 act as 1, while 103 and INT_MAX act as 102, giving 102 x 160 = 16,320 by 102 x 144 =
    // 14,688 with no overflow.
    const struct {
        i32 scale, width, height;
    } cases[] = {
        {4, 640, 576}, {1, 160, 144}, {0, 160, 144}, {-5, 160, 144},
        {102, 16320, 14688}, {103, 16320, 14688}, {INT_MAX, 16320, 14688},
    };
    for (const auto& c : cases) {
        i32 width = 0, height = 0;
        windowSizeForScale(c.scale, &width, &height);
        EXPECT_EQ(width, c.width) << c.scale;
        EXPECT_EQ(height, c.height) << c.scale;
    }
}

// The result is the largest s with 160·s within the display width, 144·s within its height and s
// at most oldScale - 1, raised to 1 if lower. For 1440 x 900 from 10: 1440 / 160 = 9, 900 / 144 =
// 6.25 and 10 - 1 = 9, so 6. INT_MAX as the old scale still gives 7, so the minus one does not
// wrap.
TEST(WindowSize, TheShrinkTakesTheLargestScaleThatFitsAndNeverGoesBelowOne) {
    const struct {
        i32 oldScale, displayWidth, displayHeight, scale;
    } cases[] = {
        {10, 1440, 900, 6},    // 960 x 864
        {10, 1280, 1024, 7},   // limited by the height
        {5, 1920, 1080, 4},    // never above the old scale less one
        {INT_MAX, 1280, 1024, 7},
        {4, 100, 100, 1},      // a display smaller than the screen
        {1, 1280, 1024, 1},
        {3, -1, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shrinkScaleToFit(c.oldScale, c.displayWidth, c.displayHeight), c.scale)
            << c.oldScale << " on " << c.displayWidth << "x" << c.displayHeight;
    }
}

// --- Home-path file ------------------------------------------------------------

TEST(HomePathFile, BytesAreThePathExactly) {
    // Sized for the longest accepted path, 4,096 bytes, plus its terminating zero.
    char out[4097];
    std::string withNewline = "/home/me/quibo\n";
    EXPECT_EQ(homePathFromFile((const u8*)withNewline.data(), (i64)withNewline.size(), out),
              HomePathFile::Path);
    // The bytes are taken as they are, so the trailing newline stays part of the path; an empty
    // file is a valid empty path.
    EXPECT_EQ(std::string(out), withNewline);

    EXPECT_EQ(homePathFromFile((const u8*)"", 0, out), HomePathFile::Path);
    EXPECT_STREQ(out, "");

    std::string longest(4096, 'a');
    EXPECT_EQ(homePathFromFile((const u8*)longest.data(), 4096, out), HomePathFile::Path);
    EXPECT_EQ(strlen(out), 4096u);
    std::string tooLong(4097, 'a');
    // One byte past 4,096 makes the file count as having no path.
    EXPECT_EQ(homePathFromFile((const u8*)tooLong.data(), 4097, out), HomePathFile::Absent);

    std::string withZero("/tmp\0/etc", 9);
    // An embedded zero makes the file unusable, and out then holds only the bytes before the zero.
    EXPECT_EQ(homePathFromFile((const u8*)withZero.data(), 9, out), HomePathFile::Unusable);
    EXPECT_STREQ(out, "/tmp");
}

// --- Input events --------------------------------------------------------------

class Events : public ::testing::Test {
protected:
    // Zero-initialised, so every action, flag and map starts empty before SetUp adds its bindings.
    Input input = {};
    void SetUp() override {
        // 'w' is bound only in the plain key map and 'p' only in the Command map, so the tests can
        // tell which map a key event used.
        registerInputMapping('w', Input::Up, &input.keyMap);
        registerInputMapping('p', Input::Pause, &input.commandKeyMap);
        // Stick directions and the left trigger share the gamepad map with button 0, which is
        // bound to A.
        for (auto [code, action] : {std::pair{PAD_UP, Input::Up}, {PAD_DOWN, Input::Down},
                                    {PAD_LEFT, Input::Left}, {PAD_RIGHT, Input::Right},
                                    {PAD_LEFT_TRIGGER, Input::Rewind}, {0, Input::A}}) {
            registerInputMapping(code, action, &input.gamepadMap);
        }
    }
    // Indexed by Input::Action; it reads the state the apply functions just changed.
    const bool* down() const { return input.currentInput.actionsDown; }
};

// The third argument of applyKeyDown picks the map: true looks in the Command map and false in the
// plain one.
TEST_F(Events, CommandPicksItsMapAndAKeyUpReleasesBoth) {
    applyKeyDown(&input, 'w', true);  // bound only without Command
    EXPECT_FALSE(down()[Input::Up]);
    applyKeyDown(&input, 'w', false);
    applyKeyDown(&input, 'p', true);
    EXPECT_TRUE(down()[Input::Up]);
    EXPECT_TRUE(down()[Input::Pause]);
    // Key up takes no Command flag and releases the action from either map: 'w' went down without
    // Command and 'p' went down with it, yet both come up.
    applyKeyUp(&input, 'w');
    applyKeyUp(&input, 'p');
    EXPECT_FALSE(down()[Input::Up]);
    EXPECT_FALSE(down()[Input::Pause]);

    // Keypad Enter and Escape are bound nowhere in SetUp, yet they set and clear their own flags.
    applyKeyDown(&input, KEY_KEYPAD_ENTER, false);
    applyKeyDown(&input, KEY_ESCAPE, false);
    EXPECT_TRUE(input.currentInput.enterDown);
    EXPECT_TRUE(input.currentInput.escapeDown);
    applyKeyUp(&input, KEY_KEYPAD_ENTER);
    applyKeyUp(&input, KEY_ESCAPE);
    EXPECT_FALSE(input.currentInput.enterDown);
    EXPECT_FALSE(input.currentInput.escapeDown);
}

// A digit pressed with Command stores the slot and asks for a save; without Command it asks for a
// load. Releasing the key clears the request but keeps the slot.
TEST_F(Events, DigitsChooseTheSlotAndRequestASaveOrALoad) {
    InputState& state = input.currentInput;
    applyKeyDown(&input, '3', true);
    EXPECT_EQ(state.stateSlot, 3);
    EXPECT_TRUE(state.saveStateRequested);
    EXPECT_FALSE(state.loadStateRequested);
    applyKeyUp(&input, '3');
    EXPECT_EQ(state.stateSlot, 3);
    EXPECT_FALSE(state.saveStateRequested);
    applyKeyDown(&input, '9', false);
    EXPECT_EQ(state.stateSlot, 9);
    EXPECT_TRUE(state.loadStateRequested);
    EXPECT_FALSE(state.saveStateRequested);
}

// A stick axis presses its direction when its magnitude is at least 8,000 and above the other
// axis's current magnitude. Moving one axis leaves the other axis's direction as it was.
TEST_F(Events, TheLeftStickHasADeadZoneAndADominantAxis) {
    // Horizontal first: right, then up (25,000 beats 20,000).
    applyControllerAxis(&input, AXIS_LEFT_X, 20000);
    applyControllerAxis(&input, AXIS_LEFT_Y, -25000);
    EXPECT_TRUE(down()[Input::Right]);
    EXPECT_TRUE(down()[Input::Up]);
    // Back to the dead zone horizontally: up stays.
    applyControllerAxis(&input, AXIS_LEFT_X, 7999);
    EXPECT_FALSE(down()[Input::Right]);
    EXPECT_TRUE(down()[Input::Up]);

    // Vertical first: 20,000 is not above 25,000, so only up.
    Input other = {};
    // A second input state with the same gamepad bindings tries the opposite axis order from rest.
    other.gamepadMap = input.gamepadMap;
    applyControllerAxis(&other, AXIS_LEFT_Y, -25000);
    applyControllerAxis(&other, AXIS_LEFT_X, 20000);
    EXPECT_TRUE(other.currentInput.actionsDown[Input::Up]);
    EXPECT_FALSE(other.currentInput.actionsDown[Input::Right]);

    applyControllerAxis(&input, AXIS_LEFT_Y, 0);
    applyControllerAxis(&input, AXIS_LEFT_X, -8000);
    EXPECT_TRUE(down()[Input::Left]);
    // The most negative axis value still reads as left and never as right.
    applyControllerAxis(&input, AXIS_LEFT_X, -32768);
    EXPECT_TRUE(down()[Input::Left]);
    EXPECT_FALSE(down()[Input::Right]);
}

// A trigger presses only above 8,000, whereas the stick already counts 8,000 itself.
TEST_F(Events, TriggersPressAbove8000AndButtonsGoThroughTheGamepadMap) {
    applyControllerAxis(&input, AXIS_LEFT_TRIGGER, 8000);
    EXPECT_FALSE(down()[Input::Rewind]);
    applyControllerAxis(&input, AXIS_LEFT_TRIGGER, 8001);
    EXPECT_TRUE(down()[Input::Rewind]);
    applyControllerAxis(&input, AXIS_LEFT_TRIGGER, 0);
    EXPECT_FALSE(down()[Input::Rewind]);
    applyControllerAxis(&input, 2, 30000);  // the right stick is ignored
    applyControllerButton(&input, 0, true);
    EXPECT_TRUE(down()[Input::A]);
    // After the right-stick move and the trigger release, A from button 0 is the only action down.
    for (int a = 0; a < NUM_INPUT_ACTIONS; a++) {
        if (a != Input::A) {
            EXPECT_FALSE(down()[a]) << a;
        }
    }
    // A is now down in both the previous and the current state, so it is held rather than newly
    // pressed, and isRisingEdge reports false.
    input.previousInput = input.currentInput;
    EXPECT_FALSE(isRisingEdge(&input, Input::A));
    applyControllerButton(&input, 0, false);
    EXPECT_FALSE(down()[Input::A]);
}

// --- Window title ----------------------------------------------------------------

TEST(WindowTitle, SuffixAndMessage) {
    // A title is the game name and a space, then " -- Paused" or " -- Muted", then " -- " and the
    // message if there is one. Paused hides Muted. A message containing % signs is copied as text
    // rather than read as a format.
    const struct {
        bool paused, muted;
        const char* message;
        const char* title;
    } cases[] = {
        {false, false, "", "TETRIS "},
        {false, false, "Rewind", "TETRIS  -- Rewind"},
        {true, false, "", "TETRIS  -- Paused"},
        {true, true, "", "TETRIS  -- Paused"},
        {false, true, "Saved state to slot 1!", "TETRIS  -- Muted -- Saved state to slot 1!"},
        {false, false, "%s %n", "TETRIS  -- %s %n"},
    };
    for (const auto& c : cases) {
        char title[WINDOW_TITLE_SIZE];
        buildWindowTitle("TETRIS", c.paused, c.muted, c.message, title);
        EXPECT_STREQ(title, c.title);
    }
    // A 200-character message is cut so that the whole title is 127 characters.
    char title[WINDOW_TITLE_SIZE];
    std::string message(200, 'm');
    buildWindowTitle("TETRIS", false, false, message.c_str(), title);
    EXPECT_EQ(strlen(title), 127u);
}

// Each pass calls beginTitleMessagePass and then updateTitleMessage, which takes at most one
// queued notification per pass and reports whether the title text changed. Once the queue is
// empty, the last message stays up until 2 seconds have passed, and then a change to empty text
// clears it.
TEST(WindowTitle, OneMessagePerPassAndTheLastStaysAboutTwoSeconds) {
    NotificationState queue = {};
    // The length passed includes the terminating zero, strlen + 1.
    for (const char* text : {"one", "two", "three"}) pushNotification(text, (i32)strlen(text) + 1, &queue);
    TitleMessage message = {};
    // 16,667 microseconds is about one 60 Hz frame; the clock only advances in whole passes.
    const i64 pass = 16667;
    i64 now = 0;
    std::vector<std::string> shown;
    i64 clearedAt = -1;
    // 200 passes is about 3.3 seconds, which is enough for three messages plus the 2-second hold;
    // the loop stops at the clearing change.
    for (int i = 0; i < 200 && clearedAt < 0; i++) {
        now += pass;
        beginTitleMessagePass(&message);
        bool changed = updateTitleMessage(&message, &queue, now);
        if (changed && message.text[0]) shown.push_back(message.text);
        if (changed && !message.text[0]) clearedAt = now;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"one", "two", "three"}));
    // "three" came on the third pass and is cleared once 2 seconds have counted.
    i64 shownFor = clearedAt - 3 * pass;
    // The check allows up to two passes past the 2 seconds, since the clock moves a whole pass at
    // a time.
    EXPECT_GE(shownFor, 2000000);
    EXPECT_LE(shownFor, 2000000 + 2 * pass);

    // Nothing queued and nothing shown: the title is left alone.
    beginTitleMessagePass(&message);
    // With nothing queued and nothing shown, the update reports no change.
    EXPECT_FALSE(updateTitleMessage(&message, &queue, now + pass));
}

// --- Audio hand-off ----------------------------------------------------------------

TEST(AudioHandOff, StallsKeepTheNewest1000AndTheQueueStaysBounded) {
    // planAudioHandOff gets the frames just taken from the machine and the frames still queued.
    // More than 1,000 taken counts as a stall: the queue is cleared and only the newest 1,000 are
    // sent, so from 60,000 the first kept frame is 59,000. Otherwise, frames that would push the
    // queue past AUDIO_QUEUE_BOUND_FRAMES are dropped from the front. One frame over drops one
    // frame, and a queue already 5,000 over takes none of the 735.
    const struct {
        i64 taken, queued;
        bool clear;
        i64 first, count;
    } cases[] = {
        {735, 0, false, 0, 735},
        {1000, 5000, false, 0, 1000},
        {1001, 0, true, 1, 1000},                         // a stall: only the newest 1,000
        {60000, 100, true, 59000, 1000},
        {735, AUDIO_QUEUE_BOUND_FRAMES - 735, false, 0, 735},  // just fits
        {735, AUDIO_QUEUE_BOUND_FRAMES - 734, false, 1, 734},  // one frame over: one dropped
        {735, AUDIO_QUEUE_BOUND_FRAMES + 5000, false, 735, 0},
        {0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        AudioHandOff plan = planAudioHandOff(c.taken, c.queued);
        EXPECT_EQ(plan.clearQueue, c.clear) << c.taken << " " << c.queued;
        EXPECT_EQ(plan.firstFrame, c.first) << c.taken << " " << c.queued;
        EXPECT_EQ(plan.frameCount, c.count) << c.taken << " " << c.queued;
    }
}

// Each pass feeds the plan's frames into a model queue and drains the queue as the device would,
// so the bound and the long-run drop count are checked together.
TEST(AudioHandOff, AnHourOfPlayKeepsTheLagNearTheBound) {
    // The machine makes 4,194,304 / 95 frames a second, the device takes
    // 44,100 in blocks of 4,096 (playing silence for what is missing).
    i64 queued = 0, made = 0, dropped = 0;
    double carry = 0, consumed = 0;
    // 60 × 60 × 60 passes is one hour at 60 passes a second.
    for (i64 pass = 0; pass < 60 * 60 * 60; pass++) {
        carry += 4194304.0 / 95.0 / 60.0;
        // About 735.84 frames are made per pass. The whole part is handed over and the fraction
        // carried, so passes hand over 735 or 736 frames and the total tracks the exact rate.
        i64 taken = (i64)carry;
        carry -= (double)taken;
        made += taken;
        AudioHandOff plan = planAudioHandOff(taken, queued);
        // The queue is emptied before the kept frames are added, as a stall's plan asks.
        if (plan.clearQueue) queued = 0;
        queued += plan.frameCount;
        dropped += taken - plan.frameCount;
        consumed += 44100.0 / 60.0;
        // The device draws a whole block once 4,096 frames' worth of time has passed, about every
        // 5.6 passes at 735 frames a pass.
        if (consumed >= AUDIO_BUFFER_FRAMES) {
            // A queue shorter than a block is simply emptied, and the rest of that block plays as
            // silence.
            queued = queued > AUDIO_BUFFER_FRAMES ? queued - AUDIO_BUFFER_FRAMES : 0;
            consumed -= AUDIO_BUFFER_FRAMES;
        }
        // The bound is checked on every pass, not only at the end, so a single overshoot fails the
        // test.
        ASSERT_LE(queued, AUDIO_QUEUE_BOUND_FRAMES);
    }
    // What was dropped is the surplus, about 50 frames a second.
    EXPECT_NEAR((double)dropped, (4194304.0 / 95.0 - 44100.0) * 3600.0, 2 * AUDIO_QUEUE_BOUND_FRAMES);
    EXPECT_GT(made, 0);
}

// --- Pacing ------------------------------------------------------------------------

TEST(Pacing, AnUnpacedPassWaitsOutTheRefreshPeriod) {
    // The period is one second divided by the refresh rate, in whole microseconds: 1,000,000 / 60
    // = 16,666.7 gives 16,666, and 1,000,000 / 144 gives 6,944.
    EXPECT_EQ(refreshPeriodMicroseconds(60), 16666);
    EXPECT_EQ(refreshPeriodMicroseconds(144), 6944);
    EXPECT_EQ(refreshPeriodMicroseconds(0), 16666);  // unknown: 60 Hz
    // The wait is what remains of the period after the elapsed time, 16,666 - 1,000 = 15,666. A
    // negative elapsed time waits the full period.
    EXPECT_EQ(pacingDelayMicroseconds(1000, 16666), 15666);
    EXPECT_EQ(pacingDelayMicroseconds(-5, 16666), 16666);
    EXPECT_EQ(pacingDelayMicroseconds(16500, 16666), 0);  // vertical sync did it
    // A pass that overran the period waits nothing.
    EXPECT_EQ(pacingDelayMicroseconds(40000, 16666), 0);
}

// --- Screen ------------------------------------------------------------------------

TEST(Screen, ShadesBecomeGreyWordsAndOtherValuesKeepThePixel) {
    // Shades 0 to 3 map to opaque greys from white to black, with 0xFF in the top byte.
    EXPECT_EQ(shadeToPixel(0), 0xFFFFFFFFu);
    EXPECT_EQ(shadeToPixel(1), 0xFFAAAAAAu);
    EXPECT_EQ(shadeToPixel(2), 0xFF555555u);
    EXPECT_EQ(shadeToPixel(3), 0xFF000000u);
    // Static, so both large arrays start zeroed.
    static PlatformState platform;
    static PaletteColor screen[SCREEN_WIDTH * SCREEN_HEIGHT];
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; i++) screen[i] = (PaletteColor)(i % 4);
    convertScreen(&platform, screen);
    // 7 is outside the four shades, so convertScreen leaves pixel 5 as the first call wrote it (5
    // % 4 = 1, light grey); Black writes the same word as shade 3.
    screen[5] = (PaletteColor)7;
    screen[6] = Black;
    convertScreen(&platform, screen);
    EXPECT_EQ(platform.screenPixels[4], 0xFFFFFFFFu);
    EXPECT_EQ(platform.screenPixels[5], 0xFFAAAAAAu);  // as it was
    EXPECT_EQ(platform.screenPixels[6], 0xFF000000u);
}

// Each case reports the size through windowResized and then asks screenRectangle for the same
// size. The scale is the largest whole number that fits both ways, and the leftover space is split
// evenly. For example, 1000 x 300 fits 6 across but only 2 down, so the result is 320 x 288 at
// ((1000 - 320) / 2, (300 - 288) / 2) = (340, 6). A 159-wide window fits no scale and gets a
// zero-size rectangle at half the window.
TEST(Screen, TheWholeNumberScaleIsCentredInTheWindow) {
    PlatformState platform = {};
    const struct {
        i32 width, height;
        ScreenRectangle expected;
    } cases[] = {
        {640, 576, {0, 0, 640, 576}},
        {700, 576, {30, 0, 640, 576}},
        {1000, 300, {340, 6, 320, 288}},
        {159, 500, {79, 250, 0, 0}},  // too small: nothing drawn
    };
    for (const auto& c : cases) {
        windowResized(c.width, c.height, &platform);
        ScreenRectangle r = screenRectangle(&platform, c.width, c.height);
        EXPECT_EQ(r.x, c.expected.x) << c.width << "x" << c.height;
        EXPECT_EQ(r.y, c.expected.y) << c.width << "x" << c.height;
        EXPECT_EQ(r.width, c.expected.width) << c.width << "x" << c.height;
        EXPECT_EQ(r.height, c.expected.height) << c.width << "x" << c.height;
    }
}

// --- Full screen (a window of the windowless video driver) ----------------

TEST(FullScreen, TheStateAskedForIsReportedAsReached) {
    // The dummy driver makes windows without a display; the variable is set before SDL_Init, which
    // reads it.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("Quibo", 0, 0, 160, 144, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // setFullScreen returns true when the window ends up in the requested state, including when it
    // was already there.
    EXPECT_TRUE(setFullScreen(window, false)) << "already windowed";
    EXPECT_TRUE(setFullScreen(window, true));
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_TRUE(setFullScreen(window, true)) << "already full screen";
    EXPECT_TRUE(setFullScreen(window, false));
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
