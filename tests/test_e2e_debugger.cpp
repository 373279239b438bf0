// The real program with its debugger window: "-d" opens it beside the paused
// game, the step key moves the machine on in the debugger's picture, closing
// the window leaves the game running and writes its layout, and it opens
// again from its key.
#include "tests/e2e_harness.h"
#include <dlfcn.h>
// Last: the X headers define macros such as None and Bool.
#include <X11/Xlib.h>

using e2e::Session;
// X11 has a Window of its own.
using TestWindow = e2e::Window;

namespace {

const int DEBUGGER_SIZE = 800;

// Where the Debug data window, at (0, 0), shows the CPU section once its
// header (the fourth row, below three lines of text) is open: the register,
// flag, instruction and cycle lines.
const int CPU_HEADER_X = 50, CPU_HEADER_Y = 87;
const int CPU_LINES_TOP = 100, CPU_LINES_BOTTOM = 320;

// Asks the window to close the way a window manager's close button does:
// WM_PROTOCOLS / WM_DELETE_WINDOW sent to the window itself. Xlib is loaded
// at run time, so the test needs no link change.
bool sendCloseRequest(const std::string& display, const std::string& windowId) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto openDisplay = (Display * (*)(const char*)) dlsym(x11, "XOpenDisplay");
    auto internAtom = (Atom(*)(Display*, const char*, Bool))dlsym(x11, "XInternAtom");
    auto sendEvent = (Status(*)(Display*, ::Window, Bool, long, XEvent*))dlsym(x11, "XSendEvent");
    auto sync = (int (*)(Display*, Bool))dlsym(x11, "XSync");
    auto closeDisplay = (int (*)(Display*))dlsym(x11, "XCloseDisplay");
    bool sent = false;
    Display* connection = openDisplay && internAtom && sendEvent && sync && closeDisplay
                              ? openDisplay(display.c_str())
                              : nullptr;
    if (connection) {
        XEvent event;
        memset(&event, 0, sizeof(event));
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window)strtoul(windowId.c_str(), nullptr, 16);
        event.xclient.message_type = internAtom(connection, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)internAtom(connection, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        sent = sendEvent(connection, event.xclient.window, False, NoEventMask, &event) != 0;
        sync(connection, False);
        closeDisplay(connection);
    }
    dlclose(x11);
    return sent;
}

class Debugger : public ::testing::Test {
protected:
    Session session;
    TestWindow game;
    TestWindow debugger;

    void SetUp() override {
        ASSERT_TRUE(session.start()) << "Xvfb did not start";
        e2e::writeFile(session.quiboHome + "/config.txt", US_DEFAULT_CONFIG);
    }

    void TearDown() override {
        if (HasFailure()) fprintf(stderr, "program's standard error:\n%s\n", session.err().c_str());
    }

    std::string gameDirectory() const { return session.quiboHome + "/" + GEOMETRIX_TITLE; }

    // The window's top-left corner on the screen.
    bool position(const TestWindow& w, int* x, int* y) {
        std::string info = session.command("xwininfo -id " + w.id);
        size_t ax = info.find("Absolute upper-left X:");
        size_t ay = info.find("Absolute upper-left Y:");
        if (ax == std::string::npos || ay == std::string::npos) return false;
        return sscanf(info.c_str() + ax, "Absolute upper-left X: %d", x) == 1 &&
               sscanf(info.c_str() + ay, "Absolute upper-left Y: %d", y) == 1;
    }

    bool isListed(const std::string& name) {
        for (const TestWindow& w : session.windows()) {
            if (w.name == name) return true;
        }
        return false;
    }

    // Rows top to bottom - 1 of the debugger's picture.
    static std::string band(const std::string& rgb, int top, int bottom) {
        size_t row = (size_t)DEBUGGER_SIZE * 3;
        if (rgb.size() < row * bottom) return std::string();
        return rgb.substr(row * top, row * (bottom - top));
    }

    std::string cpuLines() { return band(session.screenshot(debugger), CPU_LINES_TOP, CPU_LINES_BOTTOM); }

    // Waits until two looks 300 ms apart agree.
    std::string steadyCPULines() {
        std::string last = cpuLines();
        for (int i = 0; i < 20; i++) {
            e2e::sleepMs(300);
            std::string now = cpuLines();
            if (now == last) return now;
            last = now;
        }
        return last;
    }

    std::string waitForCPULinesOtherThan(const std::string& from, int timeoutMs = 5000) {
        auto deadline = e2e::Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string now;
        do {
            e2e::sleepMs(100);
            now = cpuLines();
        } while (now == from && e2e::Clock::now() < deadline);
        return now;
    }

    void click(const TestWindow& w, int x, int y) {
        session.command("xdotool mousemove --window " + w.id + " " + std::to_string(x) + " " +
                        std::to_string(y) + " click 1");
    }
};

TEST_F(Debugger, StepsTheMachineClosesWithItsLayoutAndOpensAgain) {
    std::string rom = testRomPath("homebrew/geometrix/geometrix.gbc");
    if (rom.empty()) GTEST_SKIP() << "no test ROMs";
    session.launch({"-d", rom});

    // Both windows, the game paused, the debugger 800 x 800 beside it.
    ASSERT_TRUE(session.waitForWindowNamed(std::string(GEOMETRIX_TITLE) + "  -- Paused", 20000, &game));
    ASSERT_TRUE(session.waitForWindowNamed("Debugger", 5000, &debugger));
    EXPECT_EQ(debugger.width, DEBUGGER_SIZE);
    EXPECT_EQ(debugger.height, DEBUGGER_SIZE);
    int gameX = 0, gameY = 0, debuggerX = 0, debuggerY = 0;
    ASSERT_TRUE(position(game, &gameX, &gameY));
    ASSERT_TRUE(position(debugger, &debuggerX, &debuggerY));
    EXPECT_EQ(debuggerX, gameX + 20);
    EXPECT_EQ(debuggerY, gameY + 20);

    // Where no interface window lies, the background is opaque red. (The
    // screen cuts the window's bottom rows off the picture.)
    std::string picture = session.screenshot(debugger);
    ASSERT_GE(picture.size(), (size_t)DEBUGGER_SIZE * 700 * 3);
    size_t pixel = ((size_t)699 * DEBUGGER_SIZE + DEBUGGER_SIZE - 5) * 3;
    EXPECT_EQ(picture.substr(pixel, 3), std::string("\xFF\x00\x00", 3));

    // A quick click opens the CPU section; the pointer then rests on the
    // background, so that no hover colour changes the picture.
    std::string closed = steadyCPULines();
    click(debugger, CPU_HEADER_X, CPU_HEADER_Y);
    session.command("xdotool mousemove --window " + debugger.id + " 700 700");
    ASSERT_NE(waitForCPULinesOtherThan(closed), closed) << "the click did not open the CPU section";

    // The step key, typed in the game window, runs one instruction.
    std::string before = steadyCPULines();
    session.focus(game);
    session.tap("n");
    std::string after = waitForCPULinesOtherThan(before);
    EXPECT_NE(after, before) << "the registers did not change after a step";
    EXPECT_NE(steadyCPULines(), before);

    // Closing the debugger window leaves the game running and writes the layout.
    const std::string layout = gameDirectory() + "/layout.ini";
    ASSERT_FALSE(e2e::exists(layout));
    ASSERT_TRUE(sendCloseRequest(session.display, debugger.id));
    auto deadline = e2e::Clock::now() + std::chrono::seconds(5);
    while (isListed("Debugger") && e2e::Clock::now() < deadline) e2e::sleepMs(50);
    EXPECT_FALSE(isListed("Debugger")) << "the debugger window did not close";
    EXPECT_TRUE(session.isRunning());
    EXPECT_TRUE(isListed(std::string(GEOMETRIX_TITLE) + "  -- Paused"));
    EXPECT_NE(e2e::readFile(layout).find("[Window][Debug data]"), std::string::npos);

    // Command-b opens it again.
    session.focus(game);
    session.tapWith("ctrl", "b");
    EXPECT_TRUE(session.waitForWindowNamed("Debugger", 5000, &debugger));

    session.signal(SIGTERM);
    e2e::Exit exit = session.wait(10000);
    EXPECT_TRUE(exit.exited) << "did not end on SIGTERM";
    EXPECT_EQ(exit.status, 0);
}

// A generated game whose folder differs from the one the program starts in
// (the session's root), so that a layout.ini read or written in the wrong
// place shows.
class DebuggerLayout : public Debugger {
protected:
    std::string rom;

    void SetUp() override {
        Debugger::SetUp();
        if (HasFatalFailure()) return;
        rom = session.root + "/layouts.gb";
        e2e::writeFile(rom, e2e::makeRom(e2e::romTitled("LAYOUTS")));
        ASSERT_EQ(mkdir(gameFolder().c_str(), 0755), 0);
    }

    std::string gameFolder() const { return session.quiboHome + "/LAYOUTS"; }
    std::string gameLayout() const { return gameFolder() + "/layout.ini"; }

    // The game's title shows only once the main loop runs in its folder.
    void launchWithDebugger() {
        session.launch({"-d", rom});
        ASSERT_TRUE(session.waitForWindowNamed("LAYOUTS  -- Paused", 30000, &game))
            << "no paused game window";
        ASSERT_TRUE(session.waitForWindowNamed("Debugger", 10000, &debugger)) << "no debugger window";
    }

    void quit() {
        session.signal(SIGTERM);
        e2e::Exit exit = session.wait(15000);
        ASSERT_TRUE(exit.exited) << "still running 15 s after SIGTERM; killed";
        EXPECT_EQ(exit.status, 0);
    }

    // The screen cuts the debugger's bottom rows off; these are always there.
    static const int PICTURE_ROWS = 700;

    static bool isBackground(const std::string& rgb, int x, int y) {
        size_t at = ((size_t)y * DEBUGGER_SIZE + x) * 3;
        return rgb.compare(at, 3, "\xFF\x00\x00", 3) == 0;
    }

    // The first stretch covered by an interface window met going from
    // (x, y) in steps of (dx, dy), within the picture's rows.
    struct Span {
        int start = -1;
        int length = 0;
    };
    static Span coveredSpan(const std::string& rgb, int x, int y, int dx, int dy) {
        Span span;
        for (; x >= 0 && x < DEBUGGER_SIZE && y >= 0 && y < PICTURE_ROWS; x += dx, y += dy) {
            bool covered = !isBackground(rgb, x, y);
            if (covered && span.start < 0) span.start = dx ? x : y;
            if (covered) span.length++;
            if (!covered && span.start >= 0) break;
        }
        return span;
    }

    // Polls the debugger's picture until two looks in a row pass the test.
    template <typename Test>
    bool waitForPicture(Test test, int timeoutMs, std::string* last = nullptr) {
        auto deadline = e2e::Clock::now() + std::chrono::milliseconds(timeoutMs);
        int passes = 0;
        std::string rgb;
        do {
            rgb = session.screenshot(debugger);
            bool full = rgb.size() >= (size_t)DEBUGGER_SIZE * PICTURE_ROWS * 3;
            passes = full && test(rgb) ? passes + 1 : 0;
            if (passes < 2) e2e::sleepMs(100);
        } while (passes < 2 && e2e::Clock::now() < deadline);
        if (last) *last = rgb;
        return passes == 2;
    }
};

// The Debug data window at (0, 0): a point on its title bar, one in its body
// (open), and the Disassembler button of its Windows section.
const int TITLE_BAR_X = 150, TITLE_BAR_Y = 8;
const int BODY_X = 150, BODY_Y = 250;
const int DISASSEMBLER_BUTTON_X = 160, DISASSEMBLER_BUTTON_Y = 202;

// Entries in the library's own format, so that one written back unchanged
// reads byte for byte the same.
std::string windowEntry(const std::string& name, const std::string& pos, const std::string& size,
                        int collapsed) {
    return "[Window][" + name + "]\nPos=" + pos + "\nSize=" + size +
           "\nCollapsed=" + std::to_string(collapsed) + "\n";
}

// The lines of one window's entry in a layout file, up to the blank line
// that ends it; empty when it has none.
std::string entryOf(const std::string& layout, const std::string& name) {
    size_t start = layout.find("[Window][" + name + "]\n");
    if (start == std::string::npos) return std::string();
    size_t end = layout.find("\n\n", start);
    return layout.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

TEST_F(DebuggerLayout, WithTheWindowOpenAtStartTheGameFoldersLayoutIsReadAndKept) {
    // The game's file collapses Debug data and keeps a window never opened;
    // the start folder's file says otherwise and names a window of its own.
    const std::string unopenedBreakpoints = windowEntry("Breakpoints", "432,123", "210,170", 0);
    e2e::writeFile(gameLayout(), windowEntry("Debug data", "0,0", "308,381", 1) + "\n" +
                                     unopenedBreakpoints + "\n");
    const std::string startFolderLayout = windowEntry("Debug data", "0,0", "308,381", 0) + "\n" +
                                          windowEntry("Memory Viewer", "77,88", "99,111", 0) + "\n";
    e2e::writeFile(session.root + "/layout.ini", startFolderLayout);

    launchWithDebugger();
    if (HasFatalFailure()) return;
    // Debug data shows its title bar only: the library draws no auto-sized
    // window on its first frame, so a bare background is no evidence.
    EXPECT_TRUE(waitForPicture(
        [](const std::string& rgb) {
            return !isBackground(rgb, TITLE_BAR_X, TITLE_BAR_Y) && isBackground(rgb, BODY_X, BODY_Y);
        },
        15000))
        << "Debug data is not collapsed as the game's layout.ini has it";
    quit();

    const std::string written = e2e::readFile(gameLayout());
    EXPECT_NE(written.find(unopenedBreakpoints), std::string::npos) << written;
    EXPECT_NE(entryOf(written, "Debug data").find("Collapsed=1\n"), std::string::npos) << written;
    EXPECT_EQ(entryOf(written, "Memory Viewer"), "") << "the start folder's layout was read:\n" << written;
    EXPECT_EQ(e2e::readFile(session.root + "/layout.ini"), startFolderLayout);
}

TEST_F(DebuggerLayout, TheDisassemblersSavedSizeWinsOverItsFirstSize) {
    // Well away from Debug data, and smaller than the built-in first size.
    const std::string saved = windowEntry("Disassembler", "350,300", "333,222", 0);
    e2e::writeFile(gameLayout(), saved + "\n");

    launchWithDebugger();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForPicture(
        [](const std::string& rgb) {
            return !isBackground(rgb, DISASSEMBLER_BUTTON_X, DISASSEMBLER_BUTTON_Y) &&
                   isBackground(rgb, 500, 400);
        },
        15000))
        << "Debug data with the Disassembler button never showed, or something covers (500, 400)";

    // A click can come before the window takes input: a few tries. The
    // pointer then rests on the background.
    std::string picture;
    auto shown = [](const std::string& rgb) { return !isBackground(rgb, 500, 400); };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; attempt++) {
        click(debugger, DISASSEMBLER_BUTTON_X, DISASSEMBLER_BUTTON_Y);
        session.command("xdotool mousemove --window " + debugger.id + " 700 690");
        opened = waitForPicture(shown, 5000, &picture);
    }
    ASSERT_TRUE(opened) << "the button did not open the Disassembler";

    // The window keeps the size of its first frame: one look tells it.
    Span across = coveredSpan(picture, 320, 400, 1, 0);
    Span down = coveredSpan(picture, 500, 0, 0, 1);
    EXPECT_EQ(across.start, 350);
    EXPECT_EQ(across.length, 333);
    EXPECT_EQ(down.start, 300);
    EXPECT_EQ(down.length, 222);
    quit();
    EXPECT_EQ(entryOf(e2e::readFile(gameLayout()), "Disassembler"), saved);
}

TEST_F(DebuggerLayout, AFIFONamedLikeTheLayoutHoldsNothingUp) {
    ASSERT_EQ(mkfifo(gameLayout().c_str(), 0644), 0);
    // Either way the layout is written: by the quit with the window open,
    // or by closing the window.
    for (bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "window closed, then SIGTERM" : "SIGTERM with the window open");
        launchWithDebugger();
        if (HasFatalFailure()) return;
        // Frames run: Debug data is drawn.
        EXPECT_TRUE(waitForPicture(
            [](const std::string& rgb) { return !isBackground(rgb, TITLE_BAR_X, TITLE_BAR_Y); }, 15000));
        if (closeFirst) {
            ASSERT_TRUE(sendCloseRequest(session.display, debugger.id));
            auto deadline = e2e::Clock::now() + std::chrono::seconds(10);
            while (isListed("Debugger") && e2e::Clock::now() < deadline) e2e::sleepMs(50);
            EXPECT_FALSE(isListed("Debugger")) << "the debugger window did not close";
            EXPECT_TRUE(session.isRunning());
        }
        quit();
        if (HasFatalFailure()) return;
        EXPECT_NE(session.err().find("ERROR: Error opening file layout.ini\n"), std::string::npos)
            << session.err();
        struct stat st;
        ASSERT_EQ(stat(gameLayout().c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

}  // namespace
