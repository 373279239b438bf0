#pragma once
// Code-to-action maps: 64 buckets on hashU64 and the list of all bindings.
#include "core/input.h"

void registerInputMapping(i32 code, Input::Action action, Input::CodeToActionMap* map);
bool retrieveActionForInputCode(i32 code, Input::Action* action, Input::CodeToActionMap* map);

// Bucket of a code: the low six bits of the hash of its sign-widened value.
i32 inputMappingBucket(i32 code);

// Per action: its name as config.txt spells it, and its controls-dialog text.
extern const char* const inputActionToStr[NUM_INPUT_ACTIONS];
extern const char* const actionToString[NUM_INPUT_ACTIONS];
