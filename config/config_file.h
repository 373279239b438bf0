#pragma once
// config.txt in the home directory: written with layout-dependent defaults
// when missing, then parsed and applied to the input maps and the scale.
#include "config/config_parser.h"
#include "core/input.h"
#include "core/program_state.h"

#define NUM_DEFAULT_CONFIG_KEYS 16
#define DEFAULT_SCREEN_SCALE 4

extern const char defaultConfigFileContents[];

// The physical keys whose layout characters fill the template, in order, and
// the character written when the layout's key cannot be written.
extern const i32 defaultConfigScancodes[NUM_DEFAULT_CONFIG_KEYS];
extern const char defaultConfigFallbacks[NUM_DEFAULT_CONFIG_KEYS];

// The text written for one placeholder given the layout's key code.
void defaultConfigKeyText(i32 keyCode, char fallback, char out[8]);
// The default file for the given layout key codes, as a growable text on the
// general stack (release it with releaseTempText).
char* formatDefaultConfigFile(const i32 keyCodes[NUM_DEFAULT_CONFIG_KEYS]);

bool handleInputMappingFromConfig(Input* input, Input::Action action, ConfigKey* key,
                                  ConfigValue* values, i64 count);
// False after a failure has been reported; start-up then ends with status 1.
bool doConfigFileParsing(const char* homeDirectory, ProgramState* state);
