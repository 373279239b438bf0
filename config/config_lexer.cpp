/*
 * Splits a zero-terminated config text into tokens one at a time. startLexing resets the globals,
 * and each nextToken call leaves the next token in currentToken. Blanks and // comments are
 * skipped, and each line end together with all whitespace after it becomes a single NewLine token.
 * The lexer tracks the start of the current and previous lines and the 1-based line and column,
 * which the parser copies into its error report. Tokens point into the text instead of copying it,
 * so the text must outlive them.
 */
#include "config/config_lexer.h"
#include <climits>

ConfigToken currentToken;
char* stream;
char* currentLine;
char* previousLine;
u32 currentLineNumber = 1;
u32 currentPosInLine = 1;

static bool isBlank(char c) { return c == ' ' || c == '\t'; }
static bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static bool isDigit(char c) { return c >= '0' && c <= '9'; }
static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Length of the lower-case keyword when the stream starts with it in any case.
static i64 matchPrefix(const char* keyword) {
    i64 n = 0;
    while (keyword[n]) {
        // A zero byte in the stream never equals a keyword character, so matching stops at the end
        // of the text without reading past it.
        if (lowerAscii(stream[n]) != keyword[n]) return 0;
        n++;
    }
    return n;
}

void startLexing(char* text) {
    stream = text;
    currentLine = text;
    previousLine = text;
    currentLineNumber = 1;
    currentPosInLine = 1;
    currentToken = ConfigToken{};
}

static void beginToken(ConfigTokenType type, i64 length) {
    currentToken.type = type;
    currentToken.start = stream;
    currentToken.length = length;
    currentToken.value.raw = 0;
    currentToken.isNumberTooLarge = false;
}

void nextToken() {
    // Position is recorded before skipping and recorded again after each skip, so it ends up at
    // the first character of the token.
    currentToken.line = currentLineNumber;
    currentToken.column = currentPosInLine;

    for (;;) {
        char c = *stream;
        if (c == 0) {
            // start and length stay those of the previous token, so an error
            // at the end of the text marks the last token read.
            currentToken.type = ConfigTokenType::EndOfFile;
            return;
        }
        if (isBlank(c)) {
            while (isBlank(*stream)) {
                stream++;
                currentPosInLine++;
            }
        } else if (c == '/' && stream[1] == '/') {
            // Stops before the line end, so a commented line still yields its NewLine token.
            while (*stream && *stream != '\r' && *stream != '\n') {
                stream++;
                currentPosInLine++;
            }
        } else {
            break;
        }
        currentToken.line = currentLineNumber;
        currentToken.column = currentPosInLine;
    }

    char c = *stream;
    if (c == '\r' || c == '\n') {
        beginToken(ConfigTokenType::NewLine, 1);
        bool isFirstLineEnd = true;
        // Blank lines and indentation are folded into this one token. Only the first line end
        // moves previousLine, so previousLine is the start of the line this token ends and
        // currentLine is the start of the next non-blank content.
        while (isWhitespace(*stream)) {
            if (*stream == '\r' || *stream == '\n') {
                // A "\r\n" pair counts as one line.
                if (stream[0] == '\r' && stream[1] == '\n') stream++;
                stream++;
                currentLineNumber++;
                currentPosInLine = 1;
                if (isFirstLineEnd) {
                    previousLine = currentLine;
                    isFirstLineEnd = false;
                }
                currentLine = stream;
            } else {
                stream++;
                currentPosInLine++;
            }
        }
        return;
    }

    if (isDigit(c)) {
        i64 length = 0;
        i64 value = 0;
        bool isTooLarge = false;
        while (isDigit(stream[length])) {
            if (!isTooLarge) {
                // Once the value passes INT32_MAX, accumulation stops but the digits are still
                // consumed. For example, "3000000000" becomes one 10-character token with value
                // INT32_MAX and the flag set.
                value = value * 10 + (stream[length] - '0');
                if (value > INT32_MAX) isTooLarge = true;
            }
            length++;
        }
        beginToken(ConfigTokenType::Number, length);
        currentToken.value.number = isTooLarge ? INT32_MAX : (i32)value;
        currentToken.isNumberTooLarge = isTooLarge;
        stream += length;
        currentPosInLine += (u32)length;
        return;
    }

    static const struct {
        const char* text;
        ConfigTokenType type;
    } keywords[] = {
        {"key", ConfigTokenType::Key},
        {"gamepad", ConfigTokenType::Gamepad},
        {"command-", ConfigTokenType::Modifier},
        {"ctrl-", ConfigTokenType::Modifier},
    };
    // Keywords match as prefixes without a word boundary and are tried before identifiers. For
    // example, "keyboard" lexes as Key followed by the identifier "board".
    for (const auto& keyword : keywords) {
        i64 length = matchPrefix(keyword.text);
        if (length) {
            beginToken(keyword.type, length);
            stream += length;
            currentPosInLine += (u32)length;
            return;
        }
    }

    if (isLetter(c) || c == '_') {
        i64 length = 1;
        while (isLetter(stream[length]) || isDigit(stream[length]) || stream[length] == '_') length++;
        beginToken(ConfigTokenType::Identifier, length);
        stream += length;
        currentPosInLine += (u32)length;
        return;
    }

    if (c == ',' || c == '=') {
        beginToken(c == ',' ? ConfigTokenType::Comma : ConfigTokenType::Equals, 1);
        currentToken.value.raw = (u8)c;
        stream++;
        currentPosInLine++;
        return;
    }

    // One UTF-8 character; its lead byte bounds how many bytes it may take.
    u8 lead = (u8)c;
    // A stray continuation byte (0x80 to 0xBF) counts as a one-byte character.
    i64 maxLength = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    i64 length = 1;
    while (length < maxLength && ((u8)stream[length] & 0x80)) length++;
    beginToken(ConfigTokenType::Character, length);
    for (i64 i = 0; i < length; i++) currentToken.value.bytes[i] = (u8)stream[i];
    stream += length;
    // The column counts characters, so a multi-byte character advances it by one.
    currentPosInLine++;
}
