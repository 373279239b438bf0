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

}  // namespace
