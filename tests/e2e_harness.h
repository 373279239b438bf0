#pragma once
// Runs the real quibo binary on its own X server (Xvfb) with SDL's dummy
// audio driver, a temporary HOME and QUIBO_HOME, and looks at its windows
// with xwininfo, xdotool and ImageMagick's import. Every wait is bounded;
// whatever is still running at the end is killed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/support.h"
#include "tests/support.h"

extern char** environ;

// Geometrix's header title: its window title and its directory and file stem.
inline constexpr char GEOMETRIX_TITLE[] = "GEOMETRIX    ";

namespace e2e {

using Clock = std::chrono::steady_clock;

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A 32 KiB cartridge image with valid checksums; the program at 0x150 runs
// after the entry jump.
struct RomImage {
    std::string title = "TESTGAME";
    uint8_t type = 0x00;
    uint8_t ramSize = 0x00;
    std::vector<uint8_t> program;  // empty: JR -2, waiting forever
    size_t size = 32768;
};

inline RomImage romTitled(const std::string& title) {
    RomImage image;
    image.title = title;
    return image;
}

inline std::string makeRom(const RomImage& image) {
    std::string rom(image.size, '\0');
    if (image.size < 0x150) return rom;
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};  // NOP; JP 0x150
    memcpy(&rom[0x100], entry, sizeof(entry));
    memcpy(&rom[0x134], image.title.data(), std::min<size_t>(image.title.size(), 16));
    rom[0x147] = (char)image.type;
    rom[0x149] = (char)image.ramSize;
    std::vector<uint8_t> program = image.program;
    if (program.empty()) program = {0x18, 0xFE};
    for (size_t i = 0; i < program.size() && 0x150 + i < image.size; i++) {
        rom[0x150 + i] = (char)program[i];
    }
    uint8_t x = 0;
    for (int i = 0x134; i <= 0x14C; i++) x = (uint8_t)(x - (uint8_t)rom[i] - 1);
    rom[0x14D] = (char)x;
    uint16_t sum = 0;
    for (size_t i = 0; i < image.size; i++) {
        if (i != 0x14E && i != 0x14F) sum = (uint16_t)(sum + (uint8_t)rom[i]);
    }
    rom[0x14E] = (char)(sum >> 8);
    rom[0x14F] = (char)(sum & 0xFF);
    return rom;
}

struct Window {
    std::string id;
    std::string name;
    int width = 0;
    int height = 0;
};

struct Exit {
    bool exited = false;  // false: it did not end in time and was killed
    int status = -1;
};

// One X server, one temporary folder with home/ and quibo/ in it, and the
// quibo processes started from the test.
class Session {
public:
    std::string root;
    std::string home;       // HOME
    std::string quiboHome;  // QUIBO_HOME
    std::string display;
    pid_t server = -1;
    pid_t program = -1;

    bool start() {
        root = makeTempDir();
        if (root.empty()) return false;
        home = root + "/home";
        quiboHome = root + "/quibo";
        mkdir(home.c_str(), 0755);
        mkdir(quiboHome.c_str(), 0755);
        return startServer();
    }

    ~Session() {
        if (program > 0) killGroup(program);
        if (server > 0) stopServer();
        if (!root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        }
    }

    // Starts quibo with the arguments; environment overrides may unset a
    // variable by giving it the value "\x01".
    void launch(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& overrides = {}) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; e++) {
            std::string entry = *e;
            size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        env["HOME"] = home;
        env["QUIBO_HOME"] = quiboHome;
        env["DISPLAY"] = display;
        env["SDL_AUDIODRIVER"] = "dummy";
        env["GSETTINGS_BACKEND"] = "memory";
        env["NO_AT_BRIDGE"] = "1";
        env.erase("XAUTHORITY");
        env.erase("WAYLAND_DISPLAY");
        for (const auto& o : overrides) {
            if (o.second == "\x01") env.erase(o.first);
            else env[o.first] = o.second;
        }
        std::vector<std::string> envText;
        for (const auto& e : env) envText.push_back(e.first + "=" + e.second);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::vector<std::string> argText = {QUIBO_BINARY};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::string out = root + "/stdout.txt", err = root + "/stderr.txt";

        program = fork();
        if (program == 0) {
            setpgid(0, 0);
            if (chdir(root.c_str()) != 0) _exit(126);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = open("/dev/null", O_RDONLY);
            dup2(o, 1);
            dup2(e, 2);
            dup2(in, 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        setpgid(program, program);
    }

    std::string out() const { return readFile(root + "/stdout.txt"); }
    std::string err() const { return readFile(root + "/stderr.txt"); }

    // Waits for the program to end; kills it after the timeout.
    Exit wait(int timeoutMs) {
        Exit result;
        if (program <= 0) return result;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (Clock::now() < deadline) {
            pid_t done = waitpid(program, &status, WNOHANG);
            if (done == program) {
                program = -1;
                result.exited = WIFEXITED(status);
                result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return result;
            }
            sleepMs(20);
        }
        killGroup(program);
        program = -1;
        return result;
    }

    bool isRunning() {
        if (program <= 0) return false;
        return waitpid(program, nullptr, WNOHANG) == 0;
    }

    void signal(int sig) {
        if (program > 0) kill(program, sig);
    }

    // Runs a command on this session's display and returns its output.
    std::string command(const std::string& text) {
        std::string line = "DISPLAY=" + display + " " + text + " 2>/dev/null";
        FILE* pipe = popen(line.c_str(), "r");
        if (!pipe) return "";
        std::string output;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
        return output;
    }

    std::vector<Window> windows() {
        // xdotool's name search misses UTF-8 window names; xwininfo lists
        // them, one a line:   0x200008 "NAME": ("class" "class")  640x576+0+0  +0+0
        std::vector<Window> list;
        std::istringstream text(command("xwininfo -root -tree"));
        std::string row;
        while (std::getline(text, row)) {
            size_t id = row.find("0x");
            size_t open = row.find(" \"", id);
            size_t close = row.find("\": (", open == std::string::npos ? 0 : open + 2);
            if (id == std::string::npos || open == std::string::npos || close == std::string::npos) continue;
            size_t classEnd = row.find(')', close + 4);
            Window w;
            if (classEnd == std::string::npos ||
                sscanf(row.c_str() + classEnd + 1, " %dx%d", &w.width, &w.height) != 2) {
                continue;
            }
            w.id = row.substr(id, open - id);
            w.name = row.substr(open + 2, close - open - 2);
            list.push_back(w);
        }
        return list;
    }

    // The first window whose name passes the test, within the timeout.
    template <typename Test>
    bool waitForWindow(Test test, int timeoutMs, Window* found) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            for (const Window& w : windows()) {
                if (test(w.name)) {
                    if (found) *found = w;
                    return true;
                }
            }
            sleepMs(50);
        } while (Clock::now() < deadline);
        return false;
    }

    bool waitForWindowNamed(const std::string& name, int timeoutMs, Window* found = nullptr) {
        return waitForWindow([&](const std::string& n) { return n == name; }, timeoutMs, found);
    }

    std::string windowName(const Window& w) {
        std::string name = command("xdotool getwindowname " + w.id);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }

    // Waits until the window's name passes the test.
    template <typename Test>
    bool waitForName(const Window& w, Test test, int timeoutMs, std::string* last = nullptr) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string name;
        do {
            name = windowName(w);
            if (test(name)) break;
            sleepMs(50);
        } while (Clock::now() < deadline);
        if (last) *last = name;
        return test(name);
    }

    // Presses Return in the modal box with that title (the box's default
    // button); false when no such box appeared.
    bool dismissBox(const std::string& title, int timeoutMs = 15000) {
        Window box;
        if (!waitForWindowNamed(title, timeoutMs, &box)) return false;
        sleepMs(200);
        command("xdotool windowfocus --sync " + box.id + " key Return");
        return true;
    }

    void focus(const Window& w) { command("xdotool windowfocus --sync " + w.id); }

    // Key events spaced out so that each lands in its own pass of the loop.
    void keyDown(const std::string& key) {
        command("xdotool keydown " + key);
        sleepMs(120);
    }
    void keyUp(const std::string& key) {
        command("xdotool keyup " + key);
        sleepMs(120);
    }
    void tap(const std::string& key) {
        keyDown(key);
        keyUp(key);
    }
    void tapWith(const std::string& modifier, const std::string& key) {
        keyDown(modifier);
        tap(key);
        keyUp(modifier);
    }

    // The window's pixels as RGB bytes, row by row.
    std::string screenshot(const Window& w) {
        std::string path = root + "/shot.rgb";
        unlink(path.c_str());
        command("import -window " + w.id + " -depth 8 rgb:" + path);
        return readFile(path);
    }

private:
    static void killGroup(pid_t pid) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    // Asked first, so that the server removes its lock file and socket.
    void stopServer() {
        kill(server, SIGTERM);
        for (int i = 0; i < 100; i++) {
            if (waitpid(server, nullptr, WNOHANG) == server) return;
            sleepMs(20);
        }
        killGroup(server);
    }

    bool startServer() {
        // Xvfb picks a free display itself and writes its number to the pipe:
        // no race between tests that start servers at the same time.
        int fds[2];
        if (pipe(fds) != 0) return false;
        server = fork();
        if (server == 0) {
            setpgid(0, 0);
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            // -noreset: the server would otherwise reset whenever its last
            // client (an xwininfo between two looks) leaves, and refuse the
            // program's connection while it does.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p = {fds[0], POLLIN, 0};
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (poll(&p, 1, 200) > 0) {
                char c;
                ssize_t n = read(fds[0], &c, 1);
                if (n <= 0) break;
                if (c == '\n') break;
                number += c;
            }
        }
        close(fds[0]);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }
};

}  // namespace e2e
