#pragma once
// config.txt parser: setting lines into name/value pairs, with the position
// of the first error for the report.
#include "config/config_lexer.h"
#include "config/key_names.h"
#include "foundation/types.h"

enum class ConfigKeyType : i32 {
    Up = 0,
    Down,
    Left,
    Right,
    A,
    B,
    Start,
    Select,
    Rewind,
    DebuggerStep,
    DebuggerContinue,
    Mute,
    ScreenScale,
    Pause,
    ShowDebugger,
    Reset,
    ShowHomePath,
    FullScreen,
    ShowControls,
    Count
};
#define NUM_CONFIG_KEY_TYPES ((i32)ConfigKeyType::Count)

// Spelling of each setting in config.txt, indexed by ConfigKeyType.
extern const char* const configKeyTypeNames[NUM_CONFIG_KEY_TYPES];

enum class ConfigValueType : i32 {
    Gamepad = 0,
    Key = 1,
    Number = 2,
};

enum ConfigParserStatus : i32 {
    CONFIG_PARSER_SUCCESS = 0,
    CONFIG_PARSER_INVALID_VALUE = 1,
    CONFIG_PARSER_INVALID_OPTION = 2,
    CONFIG_PARSER_UNRECOGNIZED_OPTION = 3,
    CONFIG_PARSER_NUMBER_KEY = 4,
    CONFIG_PARSER_EQUALS_EXPECTED = 5,
    CONFIG_PARSER_UNRECOGNIZED_KEY = 7,
    CONFIG_PARSER_UNRECOGNIZED_GAMEPAD_BUTTON = 8,
    CONFIG_PARSER_UNEXPECTED_NEW_LINE = 9,
    CONFIG_PARSER_COMMA_EXPECTED = 10,
};

struct ConfigKey {
    char* text;  // into the file text, not zero-terminated
    i64 length;
    ConfigKeyType type;
    u32 column;
    u32 line;
};

struct ConfigValue {
    ConfigValueType type;
    char* text;      // the number, or the Key or Gamepad keyword
    i64 textLength;  // up to the end of the value's last token
    union {
        i32 number;
        i32 gamepadMapping;
        i32 isNamedKey;
    };
    // Key: the MovementKeyMapping of a named key, else the character's UTF-8
    // bytes with the first byte lowest.
    u64 keyCode;
    bool hasModifier;
};

struct ConfigPair {
    ConfigKey key;
    ConfigValue* values;  // heap growable array
    i64 numValues;
};

struct ParserResult {
    i32 fileResultCode;
    i32 status;
    char* errorLine;
    i64 errorLineLength;
    u32 errorLineNumber;
    char* errorTokenStart;
    char* errorTokenEnd;
    ConfigPair* pairs;  // heap growable array
    i64 numPairs;
    char* fileText;
};

// The reason text the report gives for a status ("" for 0 and 9).
const char* configParserStatusReason(i32 status);

// Reads the file onto the general stack and parses it. The pairs point into
// the text, which stays on the stack until freeParserResult (on success).
ParserResult parseConfigFile(const char* path);
void freeParserResult(ParserResult* result);

// The marked-line report of a failed parse (any status but 0 and 9).
void showConfigError(const char* reason, const ParserResult* result);
// The report of any failed parse: showConfigError with the status's reason,
// or the unexpected-new-line message of status 9.
void reportConfigParserError(const ParserResult* result);
