/*
 * Turns config.txt into a list of option/value pairs. parseConfigFile reads the file onto the
 * general stack, drives the lexer and calls pair once per setting line. pair checks the option
 * name against configKeyTypeNames, requires '=' and reads comma-separated Gamepad, Key or number
 * values into a growable array. The first failure stops parsing, and the result keeps the status,
 * line and token position that reportConfigParserError turns into a message. Key texts and error
 * pointers point into the file text, so it must stay allocated until the report is made.
 */
#include "config/config_parser.h"
#include <cstdio>
#include <cstdlib>
#include "foundation/buffer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

// The order must follow ConfigKeyType, because the index found by name becomes the key type.
const char* const configKeyTypeNames[NUM_CONFIG_KEY_TYPES] = {
    "Up",     "Down",         "Left",         "Right",      "A",
    "B",      "Start",        "Select",       "Rewind",     "DebuggerStep",
    "DebuggerContinue",       "Mute",         "ScreenScale", "Pause",
    "ShowDebugger",           "Reset",        "ShowHomePath", "FullScreen",
    "ShowControls",
};

const char* configParserStatusReason(i32 status) {
    switch (status) {
        case CONFIG_PARSER_INVALID_VALUE: return "Invalid config value";
        case CONFIG_PARSER_INVALID_OPTION: return "Invalid config option";
        case CONFIG_PARSER_UNRECOGNIZED_OPTION: return "Unrecognized config option";
        case CONFIG_PARSER_NUMBER_KEY: return "Mapping to a number key is not supported";
        case CONFIG_PARSER_EQUALS_EXPECTED: return "Equals sign expected here";
        case CONFIG_PARSER_UNRECOGNIZED_KEY: return "Unrecognized key to map to";
        case CONFIG_PARSER_UNRECOGNIZED_GAMEPAD_BUTTON: return "Unrecognized gamepad button to map to";
        case CONFIG_PARSER_COMMA_EXPECTED: return "Comma expected here";
        // Statuses 0 and 9 have no reason here, because status 9 is reported with its own message.
        default: return "";
    }
}

static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

static void freeValues(ConfigValue* values) {
    if (values) free(buf_block(values));
}

// Parses one setting line from the current token; on success the pair is
// appended and the next line's first token is current.
static i32 pair(ConfigPair** pairs) {
    // On any error return, currentToken is left on the offending token so the caller can locate
    // it.
    if (currentToken.type != ConfigTokenType::Identifier) return CONFIG_PARSER_INVALID_OPTION;
    i32 keyType = findNameIgnoringCase(configKeyTypeNames, NUM_CONFIG_KEY_TYPES, currentToken.start,
                                       currentToken.length);
    if (keyType < 0) return CONFIG_PARSER_UNRECOGNIZED_OPTION;

    ConfigKey key = {};
    key.text = currentToken.start;
    key.length = currentToken.length;
    key.type = (ConfigKeyType)keyType;
    key.column = currentToken.column;
    key.line = currentToken.line;

    nextToken();
    if (currentToken.type != ConfigTokenType::Equals) return CONFIG_PARSER_EQUALS_EXPECTED;
    nextToken();

    ConfigValue* values = nullptr;
    for (;;) {
        // text starts at the value's first token, such as the Key or Gamepad keyword, for later
        // error messages.
        ConfigValue value = {};
        value.text = currentToken.start;
        i32 status = CONFIG_PARSER_SUCCESS;
        switch (currentToken.type) {
            case ConfigTokenType::Number:
                // A value that does not fit its type is not a value at all.
                if (currentToken.isNumberTooLarge) {
                    status = CONFIG_PARSER_INVALID_VALUE;
                    break;
                }
                value.type = ConfigValueType::Number;
                value.number = currentToken.value.number;
                break;
            case ConfigTokenType::Gamepad: {
                nextToken();
                i32 button = -1;
                if (currentToken.type == ConfigTokenType::Identifier) {
                    button = findNameIgnoringCase(gamepadMappingNames, NUM_GAMEPAD_MAPPINGS,
                                                  currentToken.start, currentToken.length);
                }
                // Also covers a Gamepad keyword followed by something other than a name. The
                // current token is then that other token.
                if (button < 0) {
                    status = CONFIG_PARSER_UNRECOGNIZED_GAMEPAD_BUTTON;
                    break;
                }
                value.type = ConfigValueType::Gamepad;
                value.gamepadMapping = button;
                break;
            }
            case ConfigTokenType::Key:
                nextToken();
                if (currentToken.type == ConfigTokenType::Modifier) {
                    value.hasModifier = true;
                    nextToken();
                }
                value.type = ConfigValueType::Key;
                switch (currentToken.type) {
                    case ConfigTokenType::Identifier:
                        // A single letter is a character key, lowercased so "Key M" and "Key m"
                        // bind the same code.
                        if (currentToken.length == 1) {
                            value.keyCode = (u8)lowerAscii(currentToken.start[0]);
                        } else {
                            i32 named = findNameIgnoringCase(movementKeyMappingNames,
                                                             NUM_MOVEMENT_KEY_MAPPINGS,
                                                             currentToken.start, currentToken.length);
                            if (named < 0) {
                                status = CONFIG_PARSER_UNRECOGNIZED_KEY;
                            } else {
                                value.isNamedKey = 1;
                                value.keyCode = (u64)named;
                            }
                        }
                        break;
                    case ConfigTokenType::Number:
                        status = CONFIG_PARSER_NUMBER_KEY;
                        break;
                    // Comma and equals signs are valid key characters here, so "Key ," binds the
                    // comma key.
                    case ConfigTokenType::Character:
                    case ConfigTokenType::Comma:
                    case ConfigTokenType::Equals:
                        value.keyCode = 0;
                        for (i32 i = 0; i < 8; i++) {
                            // Packs the token's bytes with the first byte lowest. Bytes beyond the
                            // character are zero.
                            value.keyCode |= (u64)currentToken.value.bytes[i] << (8 * i);
                        }
                        break;
                    default:
                        status = CONFIG_PARSER_UNRECOGNIZED_KEY;
                        break;
                }
                break;
            default:
                status = CONFIG_PARSER_INVALID_VALUE;
                break;
        }
        if (status != CONFIG_PARSER_SUCCESS) {
            freeValues(values);
            return status;
        }
        // For example, "Key Command-M" spans 3 + 1 + 8 + 1 = 13 characters.
        value.textLength = (currentToken.start + currentToken.length) - value.text;

        nextToken();
        if (currentToken.type == ConfigTokenType::Comma) {
            nextToken();
            // The comma is consumed before the loop reads the next value, so a trailing comma
            // before a line end fails as an invalid value.
            buf_push(chkMalloc, chkRealloc, values, value);
            continue;
        }
        if (currentToken.type == ConfigTokenType::NewLine ||
            currentToken.type == ConfigTokenType::EndOfFile) {
            // Moves onto the next line's first token, so the caller's loop starts there. At the
            // end of the file, the token stays EndOfFile.
            nextToken();
            buf_push(chkMalloc, chkRealloc, values, value);
            ConfigPair line = {key, values, (i64)buf_len(values)};
            buf_push(chkMalloc, chkRealloc, *pairs, line);
            return CONFIG_PARSER_SUCCESS;
        }
        freeValues(values);
        return CONFIG_PARSER_COMMA_EXPECTED;
    }
}

ParserResult parseConfigFile(const char* path) {
    ParserResult result = {};
    // The text is read onto the general stack. The pairs and error fields all point into it.
    ReadFileResult file = readEntireFile(path, generalMemory);
    if (file.resultCode != FileSystemResultCode::Success) {
        popMemory(file.data);
        result.fileResultCode = (i32)file.resultCode;
        return result;
    }

    // The extra byte holds the terminator the lexer needs to find the end.
    char* text = (char*)resizeMemory(file.data, file.size + 1);
    text[file.size] = 0;

    startLexing(text);
    nextToken();
    while (currentToken.type != ConfigTokenType::EndOfFile) {
        while (currentToken.type == ConfigTokenType::NewLine) nextToken();
        if (currentToken.type == ConfigTokenType::EndOfFile) break;

        i32 status = pair(&result.pairs);
        if (status == CONFIG_PARSER_SUCCESS) continue;

        result.errorLineNumber = currentToken.line;
        // For example, "Up =" followed by a line end fails in pair as an invalid value, but the
        // NewLine token turns the report into status 9.
        if (currentToken.type == ConfigTokenType::NewLine) {
            // Cut the text at the line end so the offending line can be shown
            // as it is.
            *currentToken.start = 0;
            result.errorLine = previousLine;
            result.status = CONFIG_PARSER_UNEXPECTED_NEW_LINE;
        } else {
            result.status = status;
            result.errorTokenStart = currentToken.start;
            result.errorTokenEnd = currentToken.start + currentToken.length;
            // The text is not cut in this case, so the line length is measured up to its end
            // instead.
            result.errorLine = currentLine;
            i64 length = 0;
            while (currentLine[length] && currentLine[length] != '\r' && currentLine[length] != '\n') {
                length++;
            }
            result.errorLineLength = length;
        }
        // On failure, fileText stays null and the text is left on the stack for the report. The
        // caller releases it by popping to an earlier mark.
        return result;
    }

    result.numPairs = (i64)buf_len(result.pairs);
    result.status = CONFIG_PARSER_SUCCESS;
    result.fileText = text;
    return result;
}

void freeParserResult(ParserResult* result) {
    if (result->fileText) {
        popMemory((u8*)result->fileText);
        result->fileText = nullptr;
    }
    // Uses the array's own length rather than numPairs, which is still zero after a failed parse.
    // Nulling the pointers makes a second call harmless.
    for (u64 i = 0; i < buf_len(result->pairs); i++) {
        freeValues(result->pairs[i].values);
        result->pairs[i].values = nullptr;
    }
    if (result->pairs) free(buf_block(result->pairs));
    result->pairs = nullptr;
}

void showConfigError(const char* reason, const ParserResult* result) {
    if (!result->errorTokenStart || !result->errorLine) return;  // no token to mark (status 9)
    // Both copies are pushed above this mark and released together at the end.
    u8* mark = generalMemory->top;

    i64 tokenLength = result->errorTokenEnd - result->errorTokenStart;
    char* token = (char*)pushMemory(tokenLength + 1, true);
    copyMemory(result->errorTokenStart, token, tokenLength);

    // Room for the line plus the four marker characters and one more byte. For example, "Up = Key
    // 12" with token "12" becomes "Up = Key <<12>>".
    char* marked = (char*)pushMemory(result->errorLineLength + 5, true);
    i64 before = result->errorTokenStart - result->errorLine;
    i64 after = (result->errorLine + result->errorLineLength) - result->errorTokenEnd;
    char* out = marked;
    copyMemory(result->errorLine, out, before);
    out += before;
    *out++ = '<';
    *out++ = '<';
    copyMemory(result->errorTokenStart, out, tokenLength);
    out += tokenLength;
    *out++ = '>';
    *out++ = '>';
    copyMemory(result->errorTokenEnd, out, after);

    fprintf(stderr, "ERROR: Parser config status: %d\n", result->status);
    reportError("Invalid value '%s' in %s on line %d -- %s.\n\n%s\n\nExiting...", token, "config.txt",
                (i32)result->errorLineNumber, reason, marked);
    popMemory(mark);
}

void reportConfigParserError(const ParserResult* result) {
    if (result->status == CONFIG_PARSER_UNEXPECTED_NEW_LINE) {
        reportError("Unexpected new line in %s on line %d:\n\n%s\n\nExiting...", "config.txt",
                    (i32)result->errorLineNumber, result->errorLine);
    } else if (result->status != CONFIG_PARSER_SUCCESS) {
        showConfigError(configParserStatusReason(result->status), result);
    }
}
