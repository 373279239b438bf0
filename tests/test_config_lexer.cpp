/*
 * Tests the config lexer, which keeps its state in globals. startLexing sets the input, each
 * nextToken call replaces currentToken, and stream, currentLine and previousLine follow the
 * position. lexAll collects tokens up to EndOfFile, stopping at 100 so a lexer that never ends
 * cannot loop forever.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "config/config_lexer.h"

namespace {

typedef ConfigTokenType T;

struct Tok {
    T type;
    std::string text;
};

// Every token up to and including the first EndOfFile.
std::vector<ConfigToken> lexAll(std::string& text) {
    // Tokens point into text, so the string must outlive the returned tokens.
    startLexing(&text[0]);
    std::vector<ConfigToken> tokens;
    do {
        nextToken();
        tokens.push_back(currentToken);
    } while (currentToken.type != T::EndOfFile && tokens.size() < 100);
    return tokens;
}

TEST(ConfigLexer, SettingLineColumnsAndEndOfFileKeepsLastToken) {
    std::string text = "Rewind = Key Left, Gamepad LeftBumper";
    auto tokens = lexAll(text);
    const struct {
        T type;
        const char* text;
        u32 column;
    } expected[] = {
        {T::Identifier, "Rewind", 1}, {T::Equals, "=", 8},     {T::Key, "Key", 10},
        {T::Identifier, "Left", 14},  {T::Comma, ",", 18},     {T::Gamepad, "Gamepad", 20},
        {T::Identifier, "LeftBumper", 28},
    };
    ASSERT_EQ(tokens.size(), 8u);
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens[i].type, expected[i].type);
        EXPECT_EQ(std::string(tokens[i].start, tokens[i].length), expected[i].text);
        EXPECT_EQ(tokens[i].column, expected[i].column);
        EXPECT_EQ(tokens[i].line, 1u);
    }
    // For a one-character token, value.raw is its byte: 44 for the comma and 61 for the equals
    // sign.
    EXPECT_EQ(tokens[4].value.raw, 44u);
    EXPECT_EQ(tokens[1].value.raw, 61u);
    EXPECT_EQ(tokens[7].type, T::EndOfFile);
    // EndOfFile keeps the last token's start and length, here the 10 characters of LeftBumper.
    EXPECT_EQ(tokens[7].start, tokens[6].start);
    EXPECT_EQ(tokens[7].length, 10);
    // Further calls stay at the end.
    nextToken();
    EXPECT_EQ(currentToken.type, T::EndOfFile);
    // stream stays on the terminating zero, so every later call returns EndOfFile again.
    EXPECT_EQ(*stream, 0);
}

TEST(ConfigLexer, TokenSequences) {
    const struct {
        // Keywords match regardless of case, even as a prefix, so Keyboard splits into Key and
        // board. A modifier needs its dash, so ctrl and Commander stay identifiers. A // comment
        // is dropped up to the newline. A stray UTF-8 lead or continuation byte becomes its own
        // one-byte Character.
        const char* text;
        std::vector<Tok> tokens;  // before EndOfFile
    } cases[] = {
        {"KEY Key kEY", {{T::Key, "KEY"}, {T::Key, "Key"}, {T::Key, "kEY"}}},
        {"GAMEPAD gamePad", {{T::Gamepad, "GAMEPAD"}, {T::Gamepad, "gamePad"}}},
        {"CTRL-u Command-u", {{T::Modifier, "CTRL-"}, {T::Identifier, "u"},
                              {T::Modifier, "Command-"}, {T::Identifier, "u"}}},
        {"Keyboard", {{T::Key, "Key"}, {T::Identifier, "board"}}},
        {"Commander ctrl", {{T::Identifier, "Commander"}, {T::Identifier, "ctrl"}}},
        {"//See README.md for more about config.txt\nUp",
         {{T::NewLine, "\n"}, {T::Identifier, "Up"}}},
        {"/,", {{T::Character, "/"}, {T::Comma, ","}}},
        {"//,", {}},
        {"12ab", {{T::Number, "12"}, {T::Identifier, "ab"}}},
        {"_a1_b2 x", {{T::Identifier, "_a1_b2"}, {T::Identifier, "x"}}},
        {"a \f", {{T::Identifier, "a"}, {T::Character, "\f"}}},
        {"\xC3\xA9", {{T::Character, "\xC3\xA9"}}},
        {"\xC3 x", {{T::Character, "\xC3"}, {T::Identifier, "x"}}},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", {{T::Character, "\xE2\x82\xAC"},
                                          {T::Character, "\xF0\x9F\x98\x80"}}},
        {"\x80\x80", {{T::Character, "\x80"}, {T::Character, "\x80"}}},
        {"\t  ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        auto tokens = lexAll(text);
        ASSERT_EQ(tokens.size(), c.tokens.size() + 1);
        for (size_t i = 0; i < c.tokens.size(); i++) {
            EXPECT_EQ(tokens[i].type, c.tokens[i].type) << "token " << i;
            EXPECT_EQ(std::string(tokens[i].start, tokens[i].length), c.tokens[i].text);
        }
        EXPECT_EQ(tokens.back().type, T::EndOfFile);
    }
}

TEST(ConfigLexer, CharacterValuesAndColumns) {
    std::string text = "/ \xC3\xA9x";
    auto tokens = lexAll(text);
    ASSERT_EQ(tokens.size(), 4u);
    // A multi-byte character fills value.bytes in order, with a zero after the last byte.
    EXPECT_EQ(tokens[0].value.raw, 47u);
    EXPECT_EQ(tokens[1].value.bytes[0], 0xC3);
    EXPECT_EQ(tokens[1].value.bytes[1], 0xA9);
    EXPECT_EQ(tokens[1].value.bytes[2], 0);
    EXPECT_EQ(tokens[1].column, 3u);
    // A multi-byte character is one column.
    EXPECT_EQ(tokens[2].column, 4u);
}

TEST(ConfigLexer, NewLineSwallowsBlankLines) {
    std::string text = "Up\n\n\t\t\n  \t\nDown";
    auto tokens = lexAll(text);
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[1].type, T::NewLine);
    EXPECT_EQ(tokens[1].length, 1);
    EXPECT_EQ(tokens[1].line, 1u);
    EXPECT_EQ(tokens[1].column, 3u);
    EXPECT_EQ(tokens[2].line, 5u);
    EXPECT_EQ(tokens[2].column, 1u);
    // currentLine points at Down's line, four bytes before the end, and previousLine points at the
    // first line.
    EXPECT_EQ(currentLine, &text[0] + text.size() - 4);
    EXPECT_EQ(previousLine, &text[0]);
}

TEST(ConfigLexer, LineEndKinds) {
    // CR LF is one line end; a lone CR and a lone LF are one each.
    std::string text = "a\r\nb\rc\n\r\n  d";
    auto tokens = lexAll(text);
    std::vector<u32> lines;
    for (const auto& t : tokens) {
        if (t.type == T::Identifier) lines.push_back(t.line);
    }
    EXPECT_EQ(lines, (std::vector<u32>{1, 2, 3, 5}));
    EXPECT_EQ(tokens[tokens.size() - 2].column, 3u);
    EXPECT_EQ(*previousLine, 'c');  // the line that the last NewLine token ended
}

TEST(ConfigLexer, NumberValues) {
    const struct {
        const char* text;
        i32 value;
        bool isTooLarge;
    } cases[] = {
        {"0", 0, false},
        {"0004", 4, false},
        {"2147483647", 2147483647, false},
        {"2147483648", 2147483647, true},
        {"99999999999999999999999999", 2147483647, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        auto tokens = lexAll(text);
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0].type, T::Number);
        EXPECT_EQ(tokens[0].length, (i64)text.size());
        // Past 2147483647 the value clamps to that maximum and isNumberTooLarge is set, while the
        // length still covers every digit.
        EXPECT_EQ(tokens[0].value.number, c.value);
        EXPECT_EQ(tokens[0].isNumberTooLarge, c.isTooLarge);
    }
}

}  // namespace
