/*
 * Loads config.txt from the home directory into the program state. When the file is missing, it
 * fills a template with the characters the current keyboard layout puts on fixed physical keys,
 * writes that file and parses it. The parsed pairs go through applyConfigPairs, which sends each
 * binding to handleInputMappingFromConfig and checks ScreenScale. All temporary text sits on the
 * general stack above the path string, so every return from doConfigFileParsing first pops back to
 * that mark. A newly created file is followed by the controls dialog, so the user sees the
 * defaults that were chosen.
 */
#include "config/config_file.h"
#include <SDL2/SDL.h>
#include "config/controls_dialog.h"
#include "config/input_map.h"
#include "config/key_names.h"
#include "foundation/buffer.h"
#include "foundation/files.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

// The sixteen %s placeholders are filled in order by formatDefaultConfigFile, so their count and
// order must match defaultConfigScancodes and defaultConfigFallbacks.
const char defaultConfigFileContents[] =
    "//See README.md for more about config.txt\n"
    "//Control Mappings\n"
    "\n"
    "Up = Key %s, Gamepad Up\n"
    "Down = Key %s,  Gamepad Down\n"
    "Left = Key %s, Gamepad Left\n"
    "Right = Key %s, Gamepad Right\n"
    "\n"
    "Start = Key Enter, Gamepad Start\n"
    "Select = Key %s, Gamepad Back\n"
    "\n"
    "A = Key %s, Gamepad A\n"
    "B = Key %s, Gamepad B\n"
    "\n"
    "Rewind = Key Left, Gamepad LeftBumper\n"
    "DebuggerStep = Key %s\n"
    "DebuggerContinue = Key %s\n"
    "\n"
    "Mute = Key Command-%s\n"
    "Pause = Key Command-%s\n"
    "Reset = Key Command-%s\n"
    "ShowDebugger = Key Command-%s\n"
    "FullScreen = Key Command-%s\n"
    "ShowHomePath = Key %s\n"
    "ShowControls = Key Command-%s\n"
    "\n"
    "//Misc\n"
    "ScreenScale = 4";

// Entry i is the physical key for placeholder i. SDL_GetKeyFromScancode turns it into the key code
// of the active layout, so the written file follows the user's layout rather than fixed
// characters.
const i32 defaultConfigScancodes[NUM_DEFAULT_CONFIG_KEYS] = {
    26, 22, 4, 7, 49, 56, 55, 17, 6, 24, 19, 21, 5, 9, 11, 17,
};

// Entry i replaces placeholder i when the layout's key code for scancode i has no writable
// spelling.
const char defaultConfigFallbacks[NUM_DEFAULT_CONFIG_KEYS] = {
    'w', 's', 'a', 'd', '\\', '/', '.', 'n', 'c', 'u', 'p', 'r', 'b', 'f', 'h', 'n',
};

// Setting to action; ScreenScale has none.
static const i32 configKeyTypeToAction[NUM_CONFIG_KEY_TYPES] = {
    Input::Up,    Input::Down,         Input::Left,         Input::Right,
    Input::A,     Input::B,            Input::Start,        Input::Select,
    Input::Rewind, Input::DebuggerStep, Input::DebuggerContinue, Input::Mute,
    -1,           Input::Pause,        Input::ShowDebugger, Input::Reset,
    Input::ShowHomePath, Input::FullScreen, Input::ShowControls,
};

void defaultConfigKeyText(i32 keyCode, char fallback, char out[8]) {
    // Zeroing all eight bytes keeps the text terminated. A UTF-8 character fills at most four
    // bytes, so at least four zeros always follow.
    for (i32 i = 0; i < 8; i++) out[i] = 0;
    // The written file must parse: keys without a character, control
    // characters, blanks and digits have no spelling as a key value.
    bool isUnwritable = keyCode <= ' ' || keyCode == 127 || (keyCode & 0x40000000) ||
                        (keyCode >= '0' && keyCode <= '9');
    // The parser would reject these spellings. A digit, for example, lexes as a Number token and
    // fails with CONFIG_PARSER_NUMBER_KEY, so the fallback character is written instead.
    if (isUnwritable) {
        out[0] = fallback;
    } else if (keyCode <= 0x7F) {
        char c = (char)keyCode;
        // The parser lowercases a one-letter key anyway, so writing lowercase keeps the file as it
        // will be read. For example, key code 81 ('Q') is written as "q".
        out[0] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    } else {
        // Codes above 0x7F are written as their UTF-8 bytes, which the lexer reads back as a
        // single Character token.
        UTF8Character character = utf8FromUTF32(keyCode);
        copyMemory(character.bytes, out, 4);
    }
}

char* formatDefaultConfigFile(const i32 keyCodes[NUM_DEFAULT_CONFIG_KEYS]) {
    char keys[NUM_DEFAULT_CONFIG_KEYS][8];
    for (i32 i = 0; i < NUM_DEFAULT_CONFIG_KEYS; i++) {
        defaultConfigKeyText(keyCodes[i], defaultConfigFallbacks[i], keys[i]);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The template is an array rather than a literal, which is why the format warning is silenced.
    // All sixteen arguments are 8-byte zero-terminated texts.
    return tempPrintf(defaultConfigFileContents, keys[0], keys[1], keys[2], keys[3], keys[4],
                      keys[5], keys[6], keys[7], keys[8], keys[9], keys[10], keys[11], keys[12],
                      keys[13], keys[14], keys[15]);
#pragma GCC diagnostic pop
}

// A zero-terminated copy of file text on the general stack.
static char* copyFileText(const char* text, i64 length) {
    // Lives on the general stack, so the caller pops it before anything pushed earlier is
    // released.
    char* copy = (char*)pushMemory(length + 1, true);
    copyMemory(text, copy, length);
    return copy;
}

bool handleInputMappingFromConfig(Input* input, Input::Action action, ConfigKey* key,
                                  ConfigValue* values, i64 count) {
    // Each value is checked and registered in turn. Mappings registered before a failing value
    // stay in the maps.
    for (i64 i = 0; i < count; i++) {
        ConfigValue* value = &values[i];
        i32 code = 0;
        Input::CodeToActionMap* map = nullptr;
        switch (value->type) {
            case ConfigValueType::Gamepad:
                // gamepadMapping is an index into gamepadMappingNames, and this table turns it
                // into the SDL button code.
                code = gamepadMappingToSDLButton[value->gamepadMapping];
                map = &input->gamepadMap;
                break;
            case ConfigValueType::Key:
                if (value->isNamedKey) {
                    code = movementKeyMappingToSDLKeyCode[value->keyCode];
                } else {
                    UTF8Character character = {};
                    // Unpacks the UTF-8 bytes the parser packed with the first byte lowest. For
                    // example, "é" is stored as 0xA9C3, giving the bytes C3 A9 and the code
                    // U+00E9.
                    for (i32 b = 0; b < 8; b++) character.bytes[b] = (char)(value->keyCode >> (8 * b));
                    code = utf32FromUTF8(character);
                }
                // Command-modified keys use their own map, so the same key can be bound plain to
                // one action and with Command to another.
                map = value->hasModifier ? &input->commandKeyMap : &input->keyMap;
                break;
            // A bare number has no key or button to bind, so the line is rejected with its
            // position.
            case ConfigValueType::Number: {
                char* name = copyFileText(key->text, key->length);
                reportError("'%s' at line: %d, column %d in %s must be bound to a gamepad or key "
                            "mapping. Exiting...",
                            name, (i32)key->line, (i32)key->column, "config.txt");
                popMemory((u8*)name);
                return false;
            }
        }

        Input::Action bound = Input::Left;
        // Any code already in the chosen map fails, whether it came from an earlier line or an
        // earlier value on the same line.
        if (retrieveActionForInputCode(code, &bound, map)) {
            char* written = copyFileText(value->text, value->textLength);
            reportError("In %s: '%s' cannot be bound multiple to emulator actions ('%s' and '%s'). "
                        "Exiting...",
                        "config.txt", written, inputActionToStr[bound], inputActionToStr[action]);
            popMemory((u8*)written);
            return false;
        }
        registerInputMapping(code, action, map);
    }
    return true;
}

// Applies the pairs in file order. If ScreenScale appears more than once, the last valid one wins.
static bool applyConfigPairs(const ParserResult* result, ProgramState* state) {
    for (i64 i = 0; i < result->numPairs; i++) {
        ConfigPair* pair = &result->pairs[i];
        if (pair->key.type != ConfigKeyType::ScreenScale) {
            // ScreenScale is handled below, so the -1 entry in configKeyTypeToAction is never used
            // as an action.
            Input::Action action = (Input::Action)configKeyTypeToAction[(i32)pair->key.type];
            if (!handleInputMappingFromConfig(&state->input, action, &pair->key, pair->values,
                                              pair->numValues)) {
                return false;
            }
            continue;
        }
        // For example, "ScreenScale = 2, 3" fails here before either number is used.
        if (pair->numValues != 1) {
            reportError("ScreenScale config option must only take one value. Exiting...");
            return false;
        }
        ConfigValue* value = &pair->values[0];
        // The lexer caps numbers at INT32_MAX and the parser rejects larger ones, so only zero
        // needs this check beyond the type.
        if (value->type != ConfigValueType::Number || value->number <= 0) {
            char* name = copyFileText(pair->key.text, pair->key.length);
            reportError("'%s' at line: %d, column %d in %s must be bound to a number greater than 0. "
                        "Exiting...",
                        name, (i32)pair->key.line, (i32)pair->key.column, "config.txt");
            popMemory((u8*)name);
            return false;
        }
        state->screenScale = value->number;
    }
    return true;
}

// Returns false only after reporting the failure. On success, the input maps and screenScale are
// set from the file.
bool doConfigFileParsing(const char* homeDirectory, ProgramState* state) {
    char* path = tempPrintf("%s/config.txt", homeDirectory);
    // The path is the first block pushed here, so popping to its block also releases the file
    // text, copies and temporary strings pushed after it.
    u8* mark = buf_block(path);
    bool wasCreated = false;

    ParserResult result = parseConfigFile(path);
    if (result.fileResultCode == (i32)FileSystemResultCode::FileNotFound) {
        i32 keyCodes[NUM_DEFAULT_CONFIG_KEYS];
        for (i32 i = 0; i < NUM_DEFAULT_CONFIG_KEYS; i++) {
            // Reads the character the active layout gives each physical key, for example the
            // letter on the key a QWERTY board labels W.
            keyCodes[i] = (i32)SDL_GetKeyFromScancode((SDL_Scancode)defaultConfigScancodes[i]);
        }
        char* contents = formatDefaultConfigFile(keyCodes);
        FileSystemResultCode written =
            writeDataToFile(contents, (i64)buf_len(contents), path);
        if (written != FileSystemResultCode::Success) {
            releaseTempText(contents);
            reportError("Failed to save default config file. Reason: %s. Exiting...",
                        resultCodeToString[(i32)written]);
            popMemory(mark);
            return false;
        }
        // The new file is parsed like any other, so the defaults pass through the same checks as a
        // user's file.
        result = parseConfigFile(path);
        if (result.fileResultCode != 0) {
            reportError("Failed to read the newly createdconfig.txt file. Reason: %s. Exiting...",
                        resultCodeToString[result.fileResultCode]);
            popMemory(mark);
            return false;
        }
        wasCreated = true;
    } else if (result.fileResultCode != 0) {
        reportError("Failed to read config.txt. Reason: %s. Exiting...",
                    resultCodeToString[result.fileResultCode]);
        popMemory(mark);
        return false;
    }

    // freeParserResult also frees the pairs collected before the error.
    if (result.status != CONFIG_PARSER_SUCCESS) {
        reportConfigParserError(&result);
        freeParserResult(&result);
        popMemory(mark);
        return false;
    }

    if (!applyConfigPairs(&result, state)) {
        freeParserResult(&result);
        popMemory(mark);
        return false;
    }

    // Reached when no ScreenScale line set a positive value.
    if (state->screenScale <= 0) {
        reportError("ScreenScale not found in %s.  Defaulting to a ScreenScale of %d.", "config.txt",
                    DEFAULT_SCREEN_SCALE);
        state->screenScale = DEFAULT_SCREEN_SCALE;
    }

    freeParserResult(&result);
    if (wasCreated) {
        // Shown without a parent window, because this runs before a window is passed in.
        showInputMapDialog(nullptr, &state->input.keyMap, &state->input.commandKeyMap,
                           &state->input.gamepadMap);
    }
    popMemory(mark);
    return true;
}
