#pragma once
// Tokens of config.txt. The lexer works in place on a zero-terminated text
// and keeps its whole state in globals: one text at a time.
#include "foundation/types.h"

enum class ConfigTokenType : u32 {
    None = 0,
    Identifier = 1,
    Number = 2,
    Character = 3,
    Key = 4,
    Gamepad = 5,
    Modifier = 6,
    Comma = 7,
    Equals = 8,
    NewLine = 9,
    EndOfFile = 10,
};

struct ConfigToken {
    char* start;
    i64 length;
    u32 column;
    u32 line;
    ConfigTokenType type;
    // Number: the value; Character: its bytes, first byte first; Comma 44;
    // Equals 61.
    union {
        i32 number;
        u8 bytes[8];
        u64 raw;
    } value;
    // Number only: the digit run does not fit an i32 (value is INT32_MAX).
    bool isNumberTooLarge;
};

extern ConfigToken currentToken;
extern char* stream;
extern char* currentLine;
extern char* previousLine;
extern u32 currentLineNumber;
extern u32 currentPosInLine;

// Points the lexer at the first byte of a zero-terminated text, line 1,
// column 1, no token read yet.
void startLexing(char* text);
void nextToken();
