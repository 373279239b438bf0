/*
 * Holds the per-action name tables and a hash map from input codes to actions. Each code lives in
 * the bucket chosen by inputMappingBucket, and each binding is also kept once in allMappings so
 * the whole set can be walked in insertion order. Registering a code that is already present
 * overwrites its action in both places rather than adding a second entry.
 */
#include "config/input_map.h"
#include "foundation/buffer.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

// Both tables are indexed by Input::Action, so their entries must follow the enum's order.
const char* const inputActionToStr[NUM_INPUT_ACTIONS] = {
    "Left",   "Right",        "Up",           "Down",       "A",     "B",
    "Start",  "Select",       "Rewind",       "DebuggerContinue",    "DebuggerStep",
    "Mute",   "Pause",        "Reset",        "ShowDebugger",        "ShowHomePath",
    "FullScreen",             "ShowControls",
};

const char* const actionToString[NUM_INPUT_ACTIONS] = {
    "Game Boy D-Pad Left",   "Game Boy D-Pad Right",  "Game Boy D-Pad Up",
    "Game Boy D-Pad Down",   "Game Boy Button A",     "Game Boy Button B",
    "Game Boy Button Start", "Game Boy Button Select", "Emulator Rewind",
    "Debugger Continue",     "Debugger Step",         "Mute Sound",
    "Pause Emulator",        "Reset Emulator",        "Show Debugger",
    "Show Quibo Home Path",  "Make Full Screen",      "Show This Message",
};

i32 inputMappingBucket(i32 code) {
    // The mask acts as a modulus only while NUM_INPUT_BUCKETS is a power of two. Widening through
    // i64 gives each negative code, such as the trigger codes, its own u64 value.
    return (i32)(hashU64((u64)(i64)code) & (NUM_INPUT_BUCKETS - 1));
}

void registerInputMapping(i32 code, Input::Action action, Input::CodeToActionMap* map) {
    InputMapping* bucket = map->buckets[inputMappingBucket(code)];
    for (u64 i = 0; i < buf_len(bucket); i++) {
        if (bucket[i].code != code) continue;
        bucket[i].action = action;
        for (u64 j = 0; j < buf_len(map->allMappings); j++) {
            if (map->allMappings[j].code == code) map->allMappings[j].action = action;
        }
        return;
    }
    InputMapping mapping = {code, action};
    buf_push(chkMalloc, chkRealloc, map->allMappings, mapping);
    buf_push(chkMalloc, chkRealloc, map->buckets[inputMappingBucket(code)], mapping);
}

bool retrieveActionForInputCode(i32 code, Input::Action* action, Input::CodeToActionMap* map) {
    InputMapping* bucket = map->buckets[inputMappingBucket(code)];
    for (u64 i = 0; i < buf_len(bucket); i++) {
        if (bucket[i].code == code) {
            if (action) *action = (Input::Action)bucket[i].action;
            return true;
        }
    }
    return false;
}
