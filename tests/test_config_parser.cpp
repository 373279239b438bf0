/*
 * Exercises the config-file parser end to end: each test writes text to a temporary config.txt,
 * calls parseConfigFile on it and checks either the parsed key/value pairs or the status and line
 * of the first error, then what reportConfigParserError writes to stderr and passes to the alert
 * callback. The fixture records the top of generalMemory before each test; every result must be
 * released with freeParserResult and then popMemory back to that mark, which TearDown verifies.
 * Tests that parse more than once free and pop between parses.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include "config/config_parser.h"
#include "foundation/memory.h"
#include "tests/support.h"

namespace {

// Holds the last text handed to the alert callback that SetUp registers through
// initPlatformFunctions, so tests can compare exactly what the user would be shown.
std::string lastAlert;
void captureAlert(const char* text) { lastAlert = text; }

class ConfigParser : public ::testing::Test {
protected:
    void SetUp() override {
        // Test memory must exist before generalMemory->top is read below; the alert is cleared so
        // text from an earlier test never satisfies a check here.
        ensureTestMemory();
        initPlatformFunctions(captureAlert);
        lastAlert.clear();
        dir = makeTempDir();
        path = dir + "/config.txt";
        mark = generalMemory->top;
    }
    void TearDown() override {
        // The result is released before popping memory; the EXPECT_EQ then fails any test that
        // leaves allocations above the mark.
        freeParserResult(&result);
        popMemory(mark);
        EXPECT_EQ(generalMemory->top, mark);
        remove(path.c_str());
        rmdir(dir.c_str());
    }
    ParserResult parse(const std::string& text) {
        // Binary mode keeps "\r\n" and every other byte as written; the temporary stream is
        // destroyed, and so flushed and closed, at the end of this statement, before the parser
        // opens the file.
        std::ofstream(path, std::ios::binary) << text;
        result = parseConfigFile(path.c_str());
        return result;
    }
    std::string dir, path;
    u8* mark = nullptr;
    ParserResult result = {};
};

TEST_F(ConfigParser, MissingFileGivesItsCode) {
    // A missing file yields a nonzero fileResultCode, no pairs and no memory left above the mark.
    result = parseConfigFile((dir + "/absent.txt").c_str());
    EXPECT_EQ(result.fileResultCode, 6);
    EXPECT_EQ(result.pairs, nullptr);
    EXPECT_EQ(generalMemory->top, mark);
}

TEST_F(ConfigParser, EmptyAndCommentOnlyFilesHaveNoPairs) {
    // Covers an empty file, a comment with no trailing newline, and blank lines mixed with "\r\n",
    // indentation and tabs; none produce a pair or an error.
    for (const char* text : {"", "// only a comment", "\n\n  // one\r\n\t// two\n\n"}) {
        SCOPED_TRACE(text);
        parse(text);
        EXPECT_EQ(result.fileResultCode, 0);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.numPairs, 0);
        freeParserResult(&result);
        EXPECT_EQ(generalMemory->top, mark);
    }
}

TEST_F(ConfigParser, KeyAndGamepadValues) {
    // Key names match regardless of case ("mute", "REWIND") and so does the value word "key";
    // "Command-" and "CTRL-" both count as modifiers, and the last line has no newline.
    parse("// bindings\n\nUp = Key w, Gamepad Up\n"
          "mute = Key Command-u,key CTRL-U\n"
          "REWIND = Key left, Gamepad leftbumper\n"
          "Select = Key ,, Key =, Key \xC3\xA9, Key /\n"
          "ScreenScale = 0004");
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(result.numPairs, 5);
    ASSERT_NE(result.fileText, nullptr);

    const ConfigPair& up = result.pairs[0];
    EXPECT_EQ(up.key.type, ConfigKeyType::Up);
    EXPECT_EQ(up.key.line, 3u);
    EXPECT_EQ(up.key.column, 1u);
    EXPECT_EQ(std::string(up.key.text, up.key.length), "Up");
    ASSERT_EQ(up.numValues, 2);
    EXPECT_EQ(up.values[0].type, ConfigValueType::Key);
    EXPECT_EQ(up.values[0].keyCode, 119u);
    EXPECT_EQ(up.values[0].isNamedKey, 0);
    EXPECT_FALSE(up.values[0].hasModifier);
    EXPECT_EQ(up.values[0].textLength, 5);
    EXPECT_EQ(up.values[1].type, ConfigValueType::Gamepad);
    EXPECT_EQ(up.values[1].gamepadMapping, (i32)GamepadMapping::Up);
    EXPECT_EQ(std::string(up.values[1].text, up.values[1].textLength), "Gamepad Up");

    const ConfigPair& mute = result.pairs[1];
    EXPECT_EQ(mute.key.type, ConfigKeyType::Mute);
    ASSERT_EQ(mute.numValues, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(mute.values[i].hasModifier);
        // Both "u" and "U" give 117, ASCII 'u', so the letter case of a key is folded.
        EXPECT_EQ(mute.values[i].keyCode, 117u);
    }
    EXPECT_EQ(mute.values[0].textLength, 13);

    const ConfigPair& rewind = result.pairs[2];
    EXPECT_EQ(rewind.key.type, ConfigKeyType::Rewind);
    EXPECT_EQ(rewind.values[0].isNamedKey, 1);
    EXPECT_EQ(rewind.values[0].keyCode, (u64)MovementKeyMapping::Left);
    EXPECT_EQ(rewind.values[1].gamepadMapping, (i32)GamepadMapping::LeftBumper);

    const ConfigPair& select = result.pairs[3];
    ASSERT_EQ(select.numValues, 4);
    // ',' and '=' are accepted as key values even though they also separate values, and key from
    // value.
    EXPECT_EQ(select.values[0].keyCode, (u64)',');
    EXPECT_EQ(select.values[1].keyCode, (u64)'=');
    EXPECT_EQ(select.values[2].keyCode, 0xA9C3u);  // first byte lowest
    EXPECT_EQ(select.values[3].keyCode, (u64)'/');

    const ConfigPair& scale = result.pairs[4];
    EXPECT_EQ(scale.key.type, ConfigKeyType::ScreenScale);
    EXPECT_EQ(scale.values[0].type, ConfigValueType::Number);
    // Leading zeros are accepted: "0004" gives 4, and textLength still counts all four digits.
    EXPECT_EQ(scale.values[0].number, 4);
    EXPECT_EQ(scale.values[0].textLength, 4);
}

// Every status with the report the user sees.
TEST_F(ConfigParser, ErrorReports) {
    // Each case gives the file text, expected status, 1-based error line and alert text. The
    // quoted line has the offending token wrapped in << >>; a missing value is reported on the '='
    // before it; 2147483648, one past the largest i32, is rejected; and for status 9 the reported
    // line is the one left unfinished, shown without its "\r".
    const struct {
        const char* text;
        i32 status;
        u32 line;
        const char* message;  // what the alert shows
    } cases[] = {
        {"ScreenScale = =", 1, 1,
         "Invalid value '=' in config.txt on line 1 -- Invalid config value.\n\n"
         "ScreenScale = <<=>>\n\nExiting..."},
        {"Up = Key w\nUp =", 1, 2,
         "Invalid value '=' in config.txt on line 2 -- Invalid config value.\n\nUp <<=>>\n\nExiting..."},
        {"Up = // nothing", 1, 1,
         "Invalid value '=' in config.txt on line 1 -- Invalid config value.\n\n"
         "Up <<=>> // nothing\n\nExiting..."},
        {"ScreenScale = 2147483648\n", 1, 1,
         "Invalid value '2147483648' in config.txt on line 1 -- Invalid config value.\n\n"
         "ScreenScale = <<2147483648>>\n\nExiting..."},
        {"= 4", 2, 1,
         "Invalid value '=' in config.txt on line 1 -- Invalid config option.\n\n<<=>> 4\n\nExiting..."},
        {"\n\n  Upp = Key w", 3, 3,
         "Invalid value 'Upp' in config.txt on line 3 -- Unrecognized config option.\n\n"
         "  <<Upp>> = Key w\n\nExiting..."},
        {"Up = Key 5, Gamepad Up\r\nDown = Key s", 4, 1,
         "Invalid value '5' in config.txt on line 1 -- Mapping to a number key is not supported.\n\n"
         "Up = Key <<5>>, Gamepad Up\n\nExiting..."},
        {"Up Key w", 5, 1,
         "Invalid value 'Key' in config.txt on line 1 -- Equals sign expected here.\n\n"
         "Up <<Key>> w\n\nExiting..."},
        {"Up = Key board", 7, 1,
         "Invalid value 'board' in config.txt on line 1 -- Unrecognized key to map to.\n\n"
         "Up = Key <<board>>\n\nExiting..."},
        {"Up = Key Command-Gamepad A", 7, 1,
         "Invalid value 'Gamepad' in config.txt on line 1 -- Unrecognized key to map to.\n\n"
         "Up = Key Command-<<Gamepad>> A\n\nExiting..."},
        {"Up = Gamepad Trigger", 8, 1,
         "Invalid value 'Trigger' in config.txt on line 1 -- Unrecognized gamepad button to map to.\n\n"
         "Up = Gamepad <<Trigger>>\n\nExiting..."},
        {"ScreenScale = 4 4", 10, 1,
         "Invalid value '4' in config.txt on line 1 -- Comma expected here.\n\n"
         "ScreenScale = 4 <<4>>\n\nExiting..."},
        {"Up = Key w\nDown = Key s Gamepad Down", 10, 2,
         "Invalid value 'Gamepad' in config.txt on line 2 -- Comma expected here.\n\n"
         "Down = Key s <<Gamepad>> Down\n\nExiting..."},
        {"Up\n\n\t\nDown = Key s", 9, 1, "Unexpected new line in config.txt on line 1:\n\nUp\n\nExiting..."},
        {"Up = Key w\nDown = Key\r\n", 9, 2,
         "Unexpected new line in config.txt on line 2:\n\nDown = Key\n\nExiting..."},
        {"A = Gamepad\nB = Key b", 9, 1, "Unexpected new line in config.txt on line 1:\n\nA = Gamepad\n\nExiting..."},
        {"Up = Key w,\n", 9, 1, "Unexpected new line in config.txt on line 1:\n\nUp = Key w,\n\nExiting..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lastAlert.clear();
        parse(c.text);
        EXPECT_EQ(result.fileResultCode, 0);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.errorLineNumber, c.line);

        testing::internal::CaptureStderr();
        reportConfigParserError(&result);
        std::string err = testing::internal::GetCapturedStderr();
        std::string expectedErr = "ERROR: " + std::string(c.message) + "\n";
        // For every status except 9, stderr gets an extra line naming the status before the
        // message; the alert always gets the message alone, without "ERROR: ".
        if (c.status != 9) expectedErr = "ERROR: Parser config status: " + std::to_string(c.status) + "\n" + expectedErr;
        EXPECT_EQ(err, expectedErr);
        EXPECT_EQ(lastAlert, c.message);

        freeParserResult(&result);
        popMemory(mark);
    }
}

// The file's text reaches the output only as an argument.
TEST_F(ConfigParser, FormatDirectivesInTheFileArePrintedAsText) {
    parse("%s%n%d = Key w");
    // A key starting with '%' is not a valid option, so status 2 reports '%' alone as the
    // offending token.
    ASSERT_EQ(result.status, 2);
    testing::internal::CaptureStderr();
    reportConfigParserError(&result);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid value '%' in config.txt"), std::string::npos) << err;
    EXPECT_NE(lastAlert.find("\n\n<<%>>s%n%d = Key w\n\n"), std::string::npos) << lastAlert;

    freeParserResult(&result);
    popMemory(mark);
    // Status 9 quotes the whole unfinished line, comment included, and stderr holds exactly the
    // alert text after "ERROR: ".
    parse("Up // %s%n%s\nDown = Key s");
    ASSERT_EQ(result.status, 9);
    testing::internal::CaptureStderr();
    reportConfigParserError(&result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: " + lastAlert + "\n");
    EXPECT_EQ(lastAlert, "Unexpected new line in config.txt on line 1:\n\nUp // %s%n%s\n\nExiting...");
}

}  // namespace
