/*
 * Runs the romrun tool at the path QUIBO_ROMRUN as a shell subprocess, over images written into a
 * fresh temporary folder for each test. Each run sends stdout and stderr to files in that folder.
 * The tests then check the exit status, the six-line report (frames, cycles, sound-frames, regs,
 * seconds, fps), the error and warning lines, and a written PGM screen. The small test ROMs jump
 * from the entry point to code at 0x0150, and their effects are read back from the registers in
 * the report. Argument and image errors must exit with status 2, one stderr line and no report.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>
#include "tests/support.h"

namespace {

// status is the tool's exit code, or -1 when the shell did not exit normally, for instance when it
// was killed by a signal.
struct Result {
    int status;
    std::string out, err;
};

int lineCount(const std::string& text) {
    // Counts '\n' characters, so a final line without a newline is not counted.
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Generated images and runs of the tool, all inside one temporary folder.
class RomRun : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each test gets its own folder, which TearDown
    // removes.
    std::string dir = makeTempDir();

    void TearDown() override {
        // The folder path is single-quoted for the shell, and the result of the removal is
        // ignored.
        int status = std::system(("rm -rf '" + dir + "'").c_str());
        (void)status;
    }

    // `code` at 0x0150, reached from the entry point through JP 0150.
    std::string writeROM(const std::string& name, std::initializer_list<u8> code, u8 type = 0,
                         bool fix = true, size_t size = 0x8000, u8 ramSize = 0) {
        // Images shorter than 0x150 stay all zeros, with no header or code; the too-small cases
        // rely on this. With fix false both checksum fields stay zero.
        std::vector<u8> rom(size, 0);
        if (size >= 0x150) {
            rom[0x100] = 0x00;
            rom[0x101] = 0xC3;
            rom[0x102] = 0x50;
            rom[0x103] = 0x01;
            memcpy(&rom[0x134], "ROMRUN", 6);
            rom[0x147] = type;
            rom[0x149] = ramSize;
            // code must fit between 0x150 and size.
            std::copy(code.begin(), code.end(), rom.begin() + 0x150);
            if (fix) fixChecksums(rom);
        }
        std::string path = dir + "/" + name;
        // The temporary ofstream is flushed and closed at the end of this statement, before any
        // run reads the file.
        std::ofstream(path, std::ios::binary).write((const char*)rom.data(), (std::streamsize)rom.size());
        return path;
    }

    Result run(const std::string& args) {
        std::string out = dir + "/stdout", err = dir + "/stderr";
        // args reach the shell exactly as written, so callers single-quote the paths. stdin comes
        // from /dev/null so the tool can never wait on input.
        std::string command = std::string(QUIBO_ROMRUN) + " " + args + " >'" + out + "' 2>'" + err +
                              "' </dev/null";
        int raw = std::system(command.c_str());
        // Both output files are read only after the command has returned.
        Result result = {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
        return result;
    }

    // Reads FF00 with the directions selected into B and with the buttons
    // selected into C, forever.
    std::string joypadROM() {
        return writeROM("joypad.gb", {0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0x47,  //
                                      0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0x4F,  //
                                      0x18, 0xF0});
    }
};

std::string line(const std::string& report, const std::string& key) {
    // Returns the first line that holds the key followed by ": ", from the key to the end of the
    // line without the newline, or "" when the key is absent.
    size_t at = report.find(key + ": ");
    if (at == std::string::npos) return "";
    size_t end = report.find('\n', at);
    return report.substr(at, end - at);
}

std::string reg(const std::string& report, const std::string& name) {
    std::string regs = line(report, "regs");
    size_t at = regs.find(" " + name + "=");
    // Skips the space and the '=' around the name and returns the next two characters, e.g. "
    // B=13" gives "13". For SP and PC that is only their first two hex digits.
    return at == std::string::npos ? "" : regs.substr(at + name.size() + 2, 2);
}

TEST_F(RomRun, NoFramesReportsThePostBootMachine) {
    std::string rom = writeROM("loop.gb", {0x18, 0xFE});
    Result r = run("'" + rom + "' --frames 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(line(r.out, "frames"), "frames: 0");
    EXPECT_EQ(line(r.out, "cycles"), "cycles: 0");
    EXPECT_EQ(line(r.out, "sound-frames"), "sound-frames: 0");
    // These are the post-boot register values, with PC still at the entry point 0x0100 because no
    // instruction has run.
    EXPECT_EQ(line(r.out, "regs"),
              "regs: A=01 F=B0 B=00 C=0D D=00 E=D8 H=01 L=4D SP=FFFE PC=0100");
    EXPECT_NE(line(r.out, "seconds"), "");
    EXPECT_NE(line(r.out, "fps"), "");
    // Six report lines and nothing else.
    EXPECT_EQ(lineCount(r.out), 6);
}

long long number(const std::string& report, const std::string& key) {
    std::string text = line(report, key);
    // Returns -1 when the key is missing; std::stoll throws on non-numeric text.
    return text.empty() ? -1 : std::stoll(text.substr(key.size() + 2));
}

// About 70,224 cycles a frame: a frame may end up to one instruction late.
void expectFramesOfCycles(const std::string& report, long long frames) {
    EXPECT_EQ(number(report, "frames"), frames);
    long long cycles = number(report, "cycles");
    // For 3 frames the cycles must be at least 210660 and below 210816, and sound-frames must
    // equal the cycles divided by 95, rounded down.
    EXPECT_GE(cycles, frames * 70224 - frames * 4) << report;
    EXPECT_LT(cycles, frames * 70224 + frames * 48) << report;
    EXPECT_EQ(number(report, "sound-frames"), cycles / 95) << "one sound frame per 95 cycles";
}

TEST_F(RomRun, RunsFramesOfCycles) {
    // LD A,42; LD B,13; LD HL,BEEF; then JR -2.
    std::string rom = writeROM("regs.gb", {0x3E, 0x42, 0x06, 0x13, 0x21, 0xEF, 0xBE, 0x18, 0xFE});
    Result r = run("'" + rom + "' --frames 3");
    ASSERT_EQ(r.status, 0) << r.err;
    expectFramesOfCycles(r.out, 3);
    // PC=0157 is the JR at 0x150+7, which keeps jumping to itself. The other registers keep their
    // post-boot values.
    EXPECT_EQ(line(r.out, "regs"),
              "regs: A=42 F=B0 B=13 C=0D D=00 E=D8 H=BE L=EF SP=FFFE PC=0157");

    // Without --frames the tool runs 600 frames.
    Result standard = run("'" + rom + "'");
    ASSERT_EQ(standard.status, 0);
    expectFramesOfCycles(standard.out, 600);
}

TEST_F(RomRun, PressesHoldAButtonForItsFrames) {
    std::string rom = joypadROM();
    // Presses are given as FRAME:BUTTON or FRAME:BUTTON:COUNT.
    struct Case { const char* press; int frames; const char* b; const char* c; };
    const Case cases[] = {
        {"", 5, "EF", "DF"},
        {"--press 0:right", 5, "EE", "DF"},
        {"--press 0:left", 5, "ED", "DF"},
        {"--press 0:up", 5, "EB", "DF"},
        {"--press 0:down", 5, "E7", "DF"},
        {"--press 0:a", 5, "EF", "DE"},
        {"--press 0:b", 5, "EF", "DD"},
        {"--press 0:select", 5, "EF", "DB"},
        {"--press 0:start", 5, "EF", "D7"},
        {"--press 0:start --press 1:a --press 2:left:1", 5, "EF", "D6"},
        {"--press 4:a", 5, "EF", "DE"},    // held from its frame
        {"--press 5:a", 5, "EF", "DF"},    // not yet
        {"--press 5:a", 15, "EF", "DE"},   // 10 frames by default: 5 to 14
        {"--press 5:a", 16, "EF", "DF"},
        {"--press 5:a:3", 8, "EF", "DE"},  // 5 to 7
        {"--press 5:a:3", 9, "EF", "DF"},
    };
    // Each direction clears one bit of B: right clears bit 0 (EF to EE), left bit 1, up bit 2 and
    // down bit 3. a, b, select and start clear the same bits of C. In the combined case over 5
    // frames, start (held frames 0 to 9) and a (held 1 to 10) clear bits 3 and 0, giving D6. left
    // was held only on frame 2, so B is back to EF.
    for (const Case& c : cases) {
        // --quiet keeps stderr empty while the report still goes to stdout.
        Result r = run("'" + rom + "' --quiet --frames " + std::to_string(c.frames) + " " + c.press);
        ASSERT_EQ(r.status, 0) << c.press << ": " << r.err;
        EXPECT_EQ(reg(r.out, "B"), c.b) << c.press << " frames " << c.frames;
        EXPECT_EQ(reg(r.out, "C"), c.c) << c.press << " frames " << c.frames;
    }
}

TEST_F(RomRun, ScreenIsABinaryGreyMap) {
    struct Case { u8 palette; unsigned char grey; };
    // The expected grey is 255 minus 85 times the palette value, e.g. palette 2 gives 85.
    const Case cases[] = {{0x00, 255}, {0x01, 170}, {0x02, 85}, {0x03, 0}};
    for (const Case& c : cases) {
        // BGP = palette, LCDC = 0x91 (background on), then loop.
        std::string rom = writeROM("screen.gb", {0x3E, c.palette, 0xE0, 0x47, 0x3E, 0x91, 0xE0,
                                                 0x40, 0x18, 0xFE});
        std::string pgm = dir + "/screen.pgm";
        Result r = run("'" + rom + "' --frames 3 --screen '" + pgm + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string image = readFile(pgm);
        const std::string header = "P5\n160 144\n255\n";
        // The P5 header is followed by one byte per pixel, 160 by 144 of them, all the same grey.
        ASSERT_EQ(image.size(), header.size() + 160 * 144);
        EXPECT_EQ(image.substr(0, header.size()), header);
        EXPECT_EQ(image.substr(header.size()), std::string(160 * 144, (char)c.grey))
            << "palette " << (int)c.palette;
    }
}

TEST_F(RomRun, BadArgumentsExitWithTwoAndOneLine) {
    std::string rom = writeROM("loop.gb", {0x18, 0xFE});
    const std::string quoted = "'" + rom + "'";
    // The cases cover: a missing ROM argument, an unknown option, missing, negative or non-numeric
    // frames, --press with missing fields, an unknown button, a non-numeric or negative frame, a
    // count of 0 or empty, or an extra field, --screen without a path, and a second ROM path.
    const std::string cases[] = {
        "",
        quoted + " --bogus",
        quoted + " --frames",
        quoted + " --frames -1",
        quoted + " --frames 12x",
        quoted + " --frames ''",
        quoted + " --press",
        quoted + " --press 5",
        quoted + " --press 5:jump",
        quoted + " --press x:a",
        quoted + " --press 5:a:0",
        quoted + " --press 5:a:",
        quoted + " --press 5:a:2:1",
        quoted + " --press -1:a",
        quoted + " --screen",
        quoted + " " + quoted,
    };
    for (const std::string& args : cases) {
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        // Each bad call gives exactly one stderr line and an empty stdout.
        EXPECT_EQ(lineCount(r.err), 1) << args << ": " << r.err;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST_F(RomRun, UnreadableImagesExitWithTwo) {
    // A path that does not exist and a path to the folder itself must both fail to read.
    for (const std::string& path : {dir + "/missing.gb", dir}) {
        Result r = run("'" + path + "'");
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_EQ(r.out, "") << path;
        EXPECT_NE(r.err.find("romrun: cannot read the ROM"), std::string::npos) << r.err;
    }
}

TEST_F(RomRun, UnusableImagesExitWithTwo) {
    struct Case { std::string path; const char* message; };
    // small.gb and empty.gb are header-less zeros, header.gb skips fixChecksums, and types 0x05
    // and 0x1F are missing from the supported-type table.
    const Case cases[] = {
        {writeROM("small.gb", {}, 0, true, 335), "File is too small."},
        {writeROM("empty.gb", {}, 0, true, 0), "File is too small."},
        {writeROM("header.gb", {}, 0, false), "Checksum does not match."},
        {writeROM("type.gb", {}, 0x05), "This game is not yet supported."},
        {writeROM("type1f.gb", {}, 0x1F), "This game is not yet supported."},
    };
    for (const Case& c : cases) {
        // --quiet does not hide errors: the status and the message stay the same.
        for (const char* quiet : {"", " --quiet"}) {
            Result r = run("'" + c.path + "'" + quiet);
            EXPECT_EQ(r.status, 2) << c.path;
            EXPECT_EQ(lineCount(r.err), 1) << c.path << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(RomRun, WrongGlobalChecksumOnlyWarns) {
    std::string path = writeROM("global.gb", {0x18, 0xFE});
    {
        // 0x7000 lies past the header, so only the global checksum breaks. The block closes the
        // stream so the change is on disk before the run.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(0x7000);
        file.put((char)0x99);
    }
    Result r = run("'" + path + "' --frames 2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(lineCount(r.err), 1);
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Global checksum does not match."), std::string::npos) << r.err;
    EXPECT_EQ(line(r.out, "frames"), "frames: 2");

    Result quiet = run("'" + path + "' --frames 2 --quiet");
    EXPECT_EQ(quiet.status, 0);
    // --quiet drops the warning but keeps the report.
    EXPECT_EQ(quiet.err, "") << "--quiet leaves only the report";
    EXPECT_EQ(lineCount(quiet.out), 6);

    // A wrong global checksum does not excuse an unsupported type.
    std::string type = writeROM("global-type.gb", {}, 0x05);
    {
        std::fstream file(type, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(0x7000);
        file.put((char)0x99);
    }
    // The unsupported type is refused even though the global mismatch alone would only warn.
    Result refused = run("'" + type + "'");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("This game is not yet supported."), std::string::npos) << refused.err;
}

TEST_F(RomRun, BatteryAndClockCartridgesRun) {
    // By the type table, 0x03, 0x10 and 0x1B have RAM and a battery, while 0x0F has a battery and
    // a clock but no RAM.
    for (u8 type : {0x03, 0x0F, 0x10, 0x1B}) {
        // Opens the RAM, writes A000, reads it back into B, loops.
        std::string rom = writeROM("battery.gb", {0x3E, 0x0A, 0xEA, 0x00, 0x00,  // LD (0000),A
                                                  0x3E, 0x5C, 0xEA, 0x00, 0xA0,  // LD (A000),A
                                                  0xFA, 0x00, 0xA0, 0x47,        // LD A,(A000); LD B,A
                                                  0x18, 0xFE},
                                   type, true, 0x8000, type == 0x0F ? 0 : 2);
        // Type 0x0F is given RAM-size code 0 and the others code 2.
        Result r = run("'" + rom + "' --frames 2 --quiet");
        ASSERT_EQ(r.status, 0) << (int)type << r.err;
        EXPECT_EQ(lineCount(r.out), 6);
        // The RAM cartridges read back the 5C just written. 0x0F has no RAM, and its read gives
        // FF.
        EXPECT_EQ(reg(r.out, "B"), type == 0x0F ? "FF" : "5C") << (int)type;
    }
}

}  // namespace
