// The debugger window's input rules (headless, on a bare interface context)
// and its opening and closing (on an X server of its own, and with a video
// driver that has no accelerated renderer).
#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>
#include <cfloat>
#include <climits>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <vector>
#include "debugger/debugger.h"
#include "debugger/linux/debugger_platform.h"
#include "tests/e2e_harness.h"
#include "tests/test_debugger_machine.h"

namespace {

const u32 DEBUGGER_WINDOW = 7;
const u32 GAME_WINDOW = 3;

// One debugger record, its intake state and an interface context to feed.
struct Intake {
    GameBoyDebug* debug = (GameBoyDebug*)calloc(1, sizeof(GameBoyDebug));
    DebuggerInputState state = {};
    // Members are initialised in declaration order, so the context exists before io is taken;
    // GetIO reads whichever context is current, which is this one since each Intake is destroyed
    // before the next is made.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO* io = &ImGui::GetIO();

    // The helper sets the context up as the debugger's own, and IniFilename is cleared afterwards
    // so the headless context neither reads nor writes a layout file.
    Intake() {
        setUpDebuggerIO(io, 800.0f, 800.0f);
        io->IniFilename = nullptr;
        // calloc left the cursor null; it must point at the start of the buffer before any text
        // event, because the text tests expect it to advance one place per byte kept.
        debug->textInputCursor = debug->textInput;
    }
    ~Intake() {
        ImGui::DestroyContext(context);
        free(debug);
    }

    // Every helper event goes through here, with DEBUGGER_WINDOW named as the debugger's window,
    // so events carrying another identifier stand for input over the game window.
    void take(const SDL_Event& event) { takeDebuggerEvent(&event, debug, &state, DEBUGGER_WINDOW); }
    // The mod bits travel with the event; ModifiersAreThoseOfTheEvent expects the io's modifier
    // flags to follow them rather than which key was pressed.
    void key(SDL_Keycode sym, bool isDown, Uint16 mod = 0) {
        SDL_Event e = {};
        e.type = isDown ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        take(e);
    }
    void text(const char* typed) {
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        // SDL_strlcpy truncates to SDL's 32-byte text field and always terminates it, so a piece
        // of up to 31 bytes arrives whole; every piece in the cases fits.
        SDL_strlcpy(e.text.text, typed, sizeof(e.text.text));
        take(e);
    }
    // The window defaults to the debugger's; passing GAME_WINDOW models a button used over the
    // other window.
    void button(Uint8 which, bool isDown, u32 window = DEBUGGER_WINDOW) {
        SDL_Event e = {};
        e.type = isDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.windowID = window;
        take(e);
    }
    void wheel(Sint32 y, u32 window = DEBUGGER_WINDOW) {
        SDL_Event e = {};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.windowID = window;
        take(e);
    }
    // Hands what take gathered in debug and state over to io with a fixed 16667 microsecond step;
    // hasMouseFocus says whether the pointer is over the debugger window.
    void feed(bool hasMouseFocus = true) {
        feedDebuggerInterface(io, debug, &state, hasMouseFocus, 16667);
    }
    // Scans only indices below DEBUGGER_KEY_COUNT and returns a set, so cases compare without
    // regard to the order keys went down.
    std::set<int> keysDown() const {
        std::set<int> down;
        for (int k = 0; k < DEBUGGER_KEY_COUNT; k++) {
            if (io->KeysDown[k]) down.insert(k);
        }
        return down;
    }
    std::string typed() const { return std::string(debug->textInput); }
};

struct KeyEvent {
    SDL_Keycode sym;
    bool isDown;
};

// Each case is a list of passes; all events of a pass go in before its single feed, and the
// expected set is read after the last pass.
TEST(DebuggerKeys, EveryKeyEventOfAPassReachesTheInterface) {
    struct Case {
        const char* name;
        std::vector<std::vector<KeyEvent>> passes;
        std::set<int> down;  // after the last pass
    };
    // SDLK_LEFT is SDL scancode 80 with bit 30 (SDLK_SCANCODE_MASK) set, so clearing that bit
    // gives 80 and SDLK_DOWN gives 81, while SDLK_DELETE is already 127. In the held-key case the
    // final pass is empty and both keys stay down, since no release came.
    const Case cases[] = {
        {"two presses in one pass", {{{'a', true}, {'b', true}}}, {'a', 'b'}},
        {"a press and its release in one pass", {{{'a', true}, {'a', false}}}, {}},
        {"a release in the next pass", {{{'a', true}}, {{'a', false}}}, {}},
        {"a release keeps the other key", {{{'a', true}, {'b', true}, {'a', false}}}, {'b'}},
        {"a key held over passes", {{{'a', true}}, {{'b', true}}, {}}, {'a', 'b'}},
        // Scancode keys lose bit 30 and land where the key map looks.
        {"arrows and delete", {{{SDLK_LEFT, true}, {SDLK_DOWN, true}, {SDLK_DELETE, true}}}, {80, 81, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Intake in;
        for (const auto& pass : c.passes) {
            for (const KeyEvent& e : pass) in.key(e.sym, e.isDown);
            in.feed();
        }
        EXPECT_EQ(in.keysDown(), c.down);
    }

    // Checked through the library's KeyMap so that the folded codes land on its named arrow and
    // backspace slots, while the right arrow, never pressed, stays up.
    Intake in;
    in.key(SDLK_LEFT, true);
    in.key(SDLK_BACKSPACE, true);
    in.feed();
    EXPECT_TRUE(in.io->KeysDown[in.io->KeyMap[ImGuiKey_LeftArrow]]);
    EXPECT_TRUE(in.io->KeysDown[in.io->KeyMap[ImGuiKey_Backspace]]);
    EXPECT_FALSE(in.io->KeysDown[in.io->KeyMap[ImGuiKey_RightArrow]]);
}

// The record still takes each code with bit 30 cleared and the down flag, but after the feed only
// 'x' is down in io and no mouse press was noted.
TEST(DebuggerKeys, CodesOutsideTheKeyArrayAreIgnored) {
    Intake in;
    in.key('x', true);
    // Masking clears bit 30 only: SDLK_SCANCODE_MASK | 600 becomes 600, INT_MAX becomes
    // 0x3FFFFFFF, and INT_MIN, which has no bit 30, stays negative.
    const SDL_Keycode outside[] = {512, 0x430, SDLK_SCANCODE_MASK | 600, INT_MAX, INT_MIN};
    for (SDL_Keycode sym : outside) {
        in.key(sym, true);
        EXPECT_EQ(in.debug->keyCode, (i32)(sym & ~SDLK_SCANCODE_MASK));
        EXPECT_TRUE(in.debug->isKeyDown);
    }
    in.feed();
    EXPECT_EQ(in.keysDown(), std::set<int>({'x'}));
    EXPECT_FALSE(in.state.wasMousePressed[0] || in.state.wasMousePressed[1] || in.state.wasMousePressed[2]);
}

// The first event is a shift press carrying left shift and right ctrl; the second, a release of
// 'a', carries right alt and left gui, and all four flags switch to match it, shift and ctrl
// dropping although no key for them was released.
TEST(DebuggerKeys, ModifiersAreThoseOfTheEvent) {
    Intake in;
    in.key(SDLK_LSHIFT, true, KMOD_LSHIFT | KMOD_RCTRL);
    in.feed();
    EXPECT_TRUE(in.io->KeyShift);
    EXPECT_TRUE(in.io->KeyCtrl);
    EXPECT_FALSE(in.io->KeyAlt);
    EXPECT_FALSE(in.io->KeySuper);
    in.key('a', false, KMOD_RALT | KMOD_LGUI);
    in.feed();
    EXPECT_FALSE(in.io->KeyShift);
    EXPECT_FALSE(in.io->KeyCtrl);
    EXPECT_TRUE(in.io->KeyAlt);
    EXPECT_TRUE(in.io->KeySuper);
}

// The buffer keeps 31 bytes plus its terminator, and a UTF-8 character that does not fit is
// dropped whole. With 30 bytes already kept, the two-byte é would need a 32nd, so nothing of it is
// kept. In the cut case, 26 + b + € + c reaches exactly 31, leaving no room for the é.
TEST(DebuggerText, TypedTextStopsAtTheBufferAndNeverSplitsACharacter) {
    const std::string e2 = "\xC3\xA9", e3 = "\xE2\x82\xAC", e4 = "\xF0\x9F\x98\x80";
    auto as = [](int n) { return std::string(n, 'a'); };
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string kept;
    };
    const Case cases[] = {
        {"two pieces", {"abc", "def"}, "abcdef"},
        {"exactly full", {as(31)}, as(31)},
        {"too long", {as(20), as(20)}, as(31)},
        {"two bytes, one short", {as(30), e2}, as(30)},
        {"two bytes, fitting", {as(29), e2}, as(29) + e2},
        {"three bytes, one short", {as(29), e3}, as(29)},
        {"three bytes, fitting", {as(28), e3}, as(28) + e3},
        {"four bytes, one short", {as(28), e4}, as(28)},
        {"four bytes, fitting", {as(27), e4}, as(27) + e4},
        {"cut inside a piece", {as(26), "b" + e3 + "c" + e2}, as(26) + "b" + e3 + "c"},
        {"nothing once full", {as(31), "z", e2}, as(31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Intake in;
        for (const std::string& piece : c.pieces) in.text(piece.c_str());
        EXPECT_EQ(in.typed(), c.kept);
        // The cursor, stored right after the buffer, is intact and at the end.
        EXPECT_EQ(in.debug->textInputCursor, in.debug->textInput + c.kept.size());
    }

    // The pass hands the text over and starts the buffer again.
    Intake in;
    // The feed decodes the buffer into code points, giving U+00E9 for é and U+20AC for €, then
    // empties the buffer and moves the cursor back to its start.
    in.text(("a" + e2 + e3).c_str());
    in.feed();
    ASSERT_EQ(in.io->InputQueueCharacters.Size, 3);
    EXPECT_EQ(in.io->InputQueueCharacters[0], 'a');
    EXPECT_EQ(in.io->InputQueueCharacters[1], 0xE9);
    EXPECT_EQ(in.io->InputQueueCharacters[2], 0x20AC);
    EXPECT_EQ(in.typed(), "");
    EXPECT_EQ(in.debug->textInputCursor, in.debug->textInput);
    in.text("b");
    EXPECT_EQ(in.typed(), "b");
}

// Without focus, io gets the library's no-mouse position -FLT_MAX and no button. The wheel turn is
// spent: both io->MouseWheel and debug->mouseWheel are zero, so it does not turn up later. The
// press is kept and shows once focus returns.
TEST(DebuggerMouse, TheInterfaceSeesTheMouseOnlyWhileItsWindowHasTheMouseFocus) {
    Intake in;
    in.debug->mouseX = 120;
    in.debug->mouseY = 44;
    in.button(SDL_BUTTON_LEFT, true);
    in.wheel(2);
    in.feed(false);
    EXPECT_EQ(in.io->MousePos.x, -FLT_MAX);
    EXPECT_EQ(in.io->MousePos.y, -FLT_MAX);
    EXPECT_FALSE(in.io->MouseDown[0]);
    EXPECT_EQ(in.io->MouseWheel, 0.0f);
    EXPECT_EQ(in.debug->mouseWheel, 0);

    // The held button shows once the pointer is over the debugger window.
    in.feed(true);
    EXPECT_EQ(in.io->MousePos.x, 120.0f);
    EXPECT_EQ(in.io->MousePos.y, 44.0f);
    EXPECT_TRUE(in.io->MouseDown[0]);
    // A release counts whichever window it came from, unlike the presses and wheel turns checked
    // in the next test, so a drag that ends over the game window does not leave the button held.
    in.button(SDL_BUTTON_LEFT, false, GAME_WINDOW);  // released over the game window
    in.feed(true);
    EXPECT_FALSE(in.io->MouseDown[0]);
}

TEST(DebuggerMouse, ButtonsAndWheelFromTheGameWindowDoNotCount) {
    Intake in;
    in.button(SDL_BUTTON_LEFT, true, GAME_WINDOW);
    in.button(SDL_BUTTON_RIGHT, true, GAME_WINDOW);
    in.wheel(1, GAME_WINDOW);
    in.feed(true);
    EXPECT_FALSE(in.io->MouseDown[0] || in.io->MouseDown[1] || in.io->MouseDown[2]);
    EXPECT_EQ(in.io->MouseWheel, 0.0f);
}

// Right and middle map to the interface's buttons 1 and 2; X1 has no slot and is dropped without
// touching the others.
TEST(DebuggerMouse, ButtonsWheelAndQuickClicks) {
    Intake in;
    in.button(SDL_BUTTON_RIGHT, true);
    in.button(SDL_BUTTON_MIDDLE, true);
    in.button(SDL_BUTTON_X1, true);  // no such button in the interface
    in.feed();
    EXPECT_FALSE(in.io->MouseDown[0]);
    EXPECT_TRUE(in.io->MouseDown[1]);
    EXPECT_TRUE(in.io->MouseDown[2]);

    struct Turn {
        std::vector<Sint32> amounts;
        float fed;
    };
    // Each pass feeds the sign of the last nonzero turn, not their sum: {1,-1} gives -1, {-1,0}
    // keeps -1 because a zero turn changes nothing, and a pass with no turns feeds 0, so nothing
    // carries over.
    const Turn turns[] = {{{3}, 1.0f}, {{-2}, -1.0f}, {{1, -1}, -1.0f}, {{-1, 0}, -1.0f}, {{}, 0.0f}};
    for (const Turn& t : turns) {
        for (Sint32 y : t.amounts) in.wheel(y);
        in.feed();
        EXPECT_EQ(in.io->MouseWheel, t.fed);
    }

    // Pressed and released between two passes: down for one frame, then up.
    Intake click;
    click.button(SDL_BUTTON_LEFT, true);
    click.button(SDL_BUTTON_LEFT, false);
    click.feed();
    EXPECT_TRUE(click.io->MouseDown[0]);
    click.feed();
    EXPECT_FALSE(click.io->MouseDown[0]);
}

// Zero and negative elapsed times still yield a positive step; a positive time is converted from
// microseconds to seconds, 16667 giving 0.016667.
TEST(DebuggerTime, TheTimeStepIsAlwaysAboveZero) {
    const long long elapsed[] = {0, -250, 1, 16667, 3000000};
    for (long long e : elapsed) {
        float dt = debuggerDeltaTime(e);
        EXPECT_GT(dt, 0.0f) << e;
        if (e > 0) {
            EXPECT_FLOAT_EQ(dt, (float)e / 1000000.0f) << e;
        }
    }
}

// Only when the window is open, recording is on and at least one slot is in use is the time handed
// on capped, at 16743 in every such case: 500000 and 16744 drop to it, while 16743 and 9000 pass
// unchanged. One calloc'd record is reused, each case setting all three fields it reads.
TEST(DebuggerTime, RecordingLimitsThePassToOneFrame) {
    struct Case {
        bool isOpen, isRecording;
        i64 numBreakpoints;
        long long elapsed, handed;
    };
    const Case cases[] = {
        {true, true, 1, 500000, 16743}, {true, true, 1, 16744, 16743}, {true, true, 16, 16743, 16743},
        {true, true, 1, 9000, 9000},    {true, false, 1, 500000, 500000},
        // Nothing is recorded: closed (however the box was left), or no slot in use.
        {false, true, 1, 500000, 500000},
        {true, true, 0, 500000, 500000},
    };
    GameBoyDebug* debug = (GameBoyDebug*)calloc(1, sizeof(GameBoyDebug));
    for (const Case& c : cases) {
        debug->isDebuggerOpen = c.isOpen;
        debug->isDebugRecordingEnabled = c.isRecording;
        debug->numBreakpoints = c.numBreakpoints;
        EXPECT_EQ(debuggerLimitedElapsed(c.elapsed, debug), c.handed)
            << c.isOpen << c.isRecording << c.numBreakpoints << " " << c.elapsed;
    }
    free(debug);
}

TEST(DebuggerTiles, EachPixelBecomesAnOpaqueGreyBlockOfFourByFour) {
    TileView tile = {};
    // Pixel values are (x + y) mod 4, so all four shades occur in every row and column and a
    // swapped axis would show.
    for (int i = 0; i < 64; i++) tile.pixels[i] = (i % 8 + i / 8) % 4;
    u8 image[32 * 32 * 4];
    buildTileImage(&tile, image);
    const u8 greys[4] = {255, 170, 85, 0};
    int bad = 0;
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            // The image is 32 pixels of 4 bytes each, 128 bytes a row; each source pixel covers a
            // 4 by 4 block, found by dividing x and y by 4.
            const u8* p = image + y * 128 + x * 4;
            u8 grey = greys[tile.pixels[(y / 4) * 8 + x / 4]];
            if (p[0] != grey || p[1] != grey || p[2] != grey || p[3] != 255) bad++;
        }
    }
    EXPECT_EQ(bad, 0);
}

// --- The window -------------------------------------------------------------

std::vector<std::string> alerts;
// Installed as alertDialog by SetUp so a test can read what would have been shown in a dialog.
void recordAlert(const char* text) { alerts.push_back(text); }

class DebuggerWindow : public ::testing::Test {
protected:
    // Outlives TearDown, which still talks to the server.
    std::unique_ptr<e2e::Session> server;
    DebugMachine m;
    SDL_Window* place = nullptr;
    // Each test gets its own folder; SetUp enters it, so a layout.ini written on closing lands
    // there, and TearDown returns to the previous folder and removes it.
    std::string directory = makeTempDir();
    char previousDirectory[4096] = {};
    // Captured when the fixture is built, before SetUp replaces alertDialog, so TearDown can put
    // it back.
    AlertFunction previousAlert = alertDialog;

    void SetUp() override {
        ASSERT_FALSE(directory.empty());
        ASSERT_NE(getcwd(previousDirectory, sizeof(previousDirectory)), nullptr);
        ASSERT_EQ(chdir(directory.c_str()), 0);
        alerts.clear();
        alertDialog = recordAlert;
        // DebugMachine marks the debugger open; these tests set the flag themselves after
        // initDebugger succeeds, as the caller does.
        m.debug->isDebuggerOpen = false;  // as start-up leaves it
    }
    void TearDown() override {
        // Closing comes before SDL_Quit, since it destroys SDL objects that must still be valid;
        // it also covers a test that stopped with the window open.
        closeDebugger(&g_DebuggerPlatformContext);
        SDL_Quit();
        alertDialog = previousAlert;
        if (chdir(previousDirectory) != 0) ADD_FAILURE();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    bool startVideo(const char* driver) {
        // The hint must be set before SDL_Init for it to choose the driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        return SDL_Init(SDL_INIT_VIDEO) == 0;
    }

    // An X server of the test's own, made the display; false when Xvfb
    // could not start.
    bool startXServer() {
        server.reset(new e2e::Session);
        if (!server->start()) return false;
        // DISPLAY is set before startVideo so the x11 driver connects to this server and not to
        // any display the environment had.
        setenv("DISPLAY", server->display.c_str(), 1);
        return true;
    }

    // One main-loop pass as far as the debugger goes.
    void pass() {
        // Input is fed first, the frame is built from it, and only then is rendering signalled.
        debuggerFeedInput(&g_DebuggerPlatformContext, m.programState, 16667);
        drawDebugger(m.debug, m.mmu, m.cpu, m.programState, 16667);
        signalRenderDebugger(&g_DebuggerPlatformContext);
    }

    void expectClosed() {
        EXPECT_FALSE(m.debug->isDebuggerOpen);
        EXPECT_EQ(place, nullptr);
        EXPECT_EQ(m.programState->imguiContext, nullptr);
        EXPECT_EQ(g_DebuggerPlatformContext.window, nullptr);
        EXPECT_EQ(g_DebuggerPlatformContext.renderer, nullptr);
        EXPECT_EQ(g_DebuggerPlatformContext.debug, nullptr);
        int textures = 0;
        // Every tile texture must be released on closing, not only the window and renderer.
        for (int k = 0; k < NUM_TILES; k++) textures += m.debug->tiles[k].texture != nullptr;
        EXPECT_EQ(textures, 0);
    }
};

TEST_F(DebuggerWindow, OpensClosesAndOpensAgainLeavingNothingBehind) {
    if (!startXServer()) GTEST_SKIP() << "Xvfb did not start";
    ASSERT_TRUE(startVideo("x11")) << SDL_GetError();

    for (int opening = 0; opening < 2; opening++) {
        SCOPED_TRACE(opening);
        // Given 100,60 the window is expected at 120,80, as the checks below show.
        DebuggerPlatformContext* context = initDebugger(m.debug, m.programState, &place, 100, 60);
        ASSERT_EQ(context, &g_DebuggerPlatformContext) << (alerts.empty() ? "" : alerts[0]);
        m.debug->isDebuggerOpen = true;
        ASSERT_EQ(place, context->window);
        EXPECT_STREQ(SDL_GetWindowTitle(place), "Debugger");
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(place, &x, &y);
        SDL_GetWindowSize(place, &w, &h);
        EXPECT_EQ(x, 120);
        EXPECT_EQ(y, 80);
        EXPECT_EQ(w, 800);
        EXPECT_EQ(h, 800);
        EXPECT_TRUE(SDL_GetWindowFlags(place) & SDL_WINDOW_RESIZABLE);
        SDL_RendererInfo info;
        ASSERT_EQ(SDL_GetRendererInfo(context->renderer, &info), 0);
        EXPECT_TRUE(info.flags & SDL_RENDERER_ACCELERATED);
        EXPECT_FALSE(info.flags & SDL_RENDERER_PRESENTVSYNC);

        // A set is used so that two tiles sharing one texture would show as fewer than NUM_TILES
        // entries.
        std::set<void*> textures;
        for (int k = 0; k < NUM_TILES; k++) {
            TileView* tile = &m.debug->tiles[k];
            EXPECT_TRUE(tile->needsUpdate);
            Uint32 format = 0;
            int access = 0, tw = 0, th = 0;
            ASSERT_EQ(SDL_QueryTexture((SDL_Texture*)tile->texture, &format, &access, &tw, &th), 0);
            EXPECT_EQ(format, (Uint32)SDL_PIXELFORMAT_RGBA32);
            EXPECT_EQ(access, SDL_TEXTUREACCESS_STREAMING);
            EXPECT_EQ(tw, 32);
            EXPECT_EQ(th, 32);
            textures.insert(tile->texture);
        }
        EXPECT_EQ(textures.size(), (size_t)NUM_TILES);

        ASSERT_NE(m.programState->imguiContext, nullptr);
        ImGui::SetCurrentContext(m.programState->imguiContext);
        EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);  // the layout is ours to read and write
        EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 800.0f);
        pass();
        // A resize must reach the interface's DisplaySize straight away, before the next pass.
        debuggerWindowResized(context, 640, 480);
        EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 640.0f);
        EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 480.0f);
        pass();

        closeDebugger(context);
        expectClosed();
        EXPECT_TRUE(e2e::exists(directory + "/layout.ini"));
        // Closing twice is harmless.
        closeDebugger(context);
        // Removed so the second opening starts with no layout file, as the first one did.
        unlink((directory + "/layout.ini").c_str());
    }
    EXPECT_TRUE(alerts.empty());
}

// An empty file must load without an alert; a position saved later then survives closing and
// reopening.
TEST_F(DebuggerWindow, AnEmptyLayoutFileIsHarmlessAndTheLayoutComesBack) {
    if (!startXServer()) GTEST_SKIP() << "Xvfb did not start";
    ASSERT_TRUE(startVideo("x11")) << SDL_GetError();
    const std::string layout = directory + "/layout.ini";
    e2e::writeFile(layout, "");
    m.debug->showSoundDebug = true;  // a window that takes its place from the layout

    ASSERT_NE(initDebugger(m.debug, m.programState, &place, 0, 0), nullptr);
    m.debug->isDebuggerOpen = true;
    pass();
    // Written when the library asks for it, as well as at the close.
    ImGui::GetIO().IniSavingRate = 0.01f;
    ImGui::SetWindowPos("Sound Debug", ImVec2(321.0f, 123.0f));
    ImGui::MarkIniSettingsDirty();  // as dragging the window does
    pass();
    pass();
    EXPECT_NE(e2e::readFile(layout).find("[Window][Sound Debug]\nPos=321,123"), std::string::npos)
        << e2e::readFile(layout);
    // Removing the file shows that closing writes it again, not only the timed save.
    unlink(layout.c_str());
    closeDebugger(&g_DebuggerPlatformContext);
    EXPECT_NE(e2e::readFile(layout).find("[Window][Sound Debug]\nPos=321,123"), std::string::npos);

    ASSERT_NE(initDebugger(m.debug, m.programState, &place, 0, 0), nullptr);
    m.debug->isDebuggerOpen = true;
    pass();
    ImGui::SetCurrentContext(m.programState->imguiContext);
    ImGuiWindow* window = ImGui::FindWindowByName("Sound Debug");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 321.0f);
    EXPECT_EQ(window->Pos.y, 123.0f);
    EXPECT_TRUE(alerts.empty());
}

// "-d" opens the window before the game's folder is entered: the layout is
// read from the folder the first frame runs in, and written back there.
TEST_F(DebuggerWindow, TheLayoutIsReadWhereTheFirstFrameRuns) {
    if (!startXServer()) GTEST_SKIP() << "Xvfb did not start";
    ASSERT_TRUE(startVideo("x11")) << SDL_GetError();
    const std::string startedIn = "[Window][Sound Debug]\nPos=11,22\nSize=300,300\nCollapsed=0\n\n";
    e2e::writeFile(directory + "/layout.ini", startedIn);
    const std::string game = directory + "/game";
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    e2e::writeFile(game + "/layout.ini", "[Window][Sound Debug]\nPos=321,123\nSize=300,300\nCollapsed=0\n\n");
    m.debug->showSoundDebug = true;

    ASSERT_NE(initDebugger(m.debug, m.programState, &place, 0, 0), nullptr);
    m.debug->isDebuggerOpen = true;
    // The folder changes after initDebugger but before the first pass, so the layout read comes
    // from the game folder, and the outer file is left exactly as written.
    ASSERT_EQ(chdir(game.c_str()), 0);
    pass();
    ImGuiWindow* window = ImGui::FindWindowByName("Sound Debug");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Pos.x, 321.0f);
    EXPECT_EQ(window->Pos.y, 123.0f);
    closeDebugger(&g_DebuggerPlatformContext);
    EXPECT_NE(e2e::readFile(game + "/layout.ini").find("[Window][Sound Debug]\nPos=321,123"),
              std::string::npos);
    EXPECT_EQ(e2e::readFile(directory + "/layout.ini"), startedIn);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(DebuggerWindow, ARendererThatCannotBeMadeLeavesNoWindow) {
    ensureTestMemory();
    // The dummy video driver has windows but no accelerated renderer.
    ASSERT_TRUE(startVideo("dummy")) << SDL_GetError();
    // A probe window shows which identifier the next window will get; initDebugger's window takes
    // it, so finding none afterwards shows that window was destroyed.
    SDL_Window* probe = SDL_CreateWindow("probe", 0, 0, 10, 10, 0);
    ASSERT_NE(probe, nullptr);
    Uint32 nextId = SDL_GetWindowID(probe) + 1;
    SDL_DestroyWindow(probe);

    testing::internal::CaptureStderr();
    DebuggerPlatformContext* context = initDebugger(m.debug, m.programState, &place, 0, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(SDL_GetWindowFromID(nextId), nullptr);
    expectClosed();
    const std::string message = "Could not create debugger window. Reason ";
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind(message, 0), 0u) << alerts[0];
    EXPECT_GT(alerts[0].size(), message.size()) << "the reason is missing";
    // The same message also goes to standard error, prefixed with "ERROR: ".
    EXPECT_EQ(err, "ERROR: " + alerts[0] + "\n");
}

}  // namespace
