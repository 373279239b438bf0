/*
 * Builds and shows a text listing every current binding: one line per mapping in the plain key,
 * command key and gamepad maps, with action names padded to a common width. The lines are first
 * collected as PrintableControl records, so the widest name is known before any text is written.
 * All text is grown on the heap with buf__strcat, and the returned string belongs to the caller
 * until freeInputMapDialogText. showInputMapDialog displays it through the showControlsBox
 * pointer, which defaults to an SDL message box.
 */
#include "config/controls_dialog.h"
#include <SDL2/SDL.h>
#include <cstdlib>
#include "config/input_map.h"
#include "config/key_names.h"
#include "foundation/buffer.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

#define heapStrcat(text, piece) ((text) = buf__strcat(chkMalloc, chkRealloc, (text), (piece)))

// The text may move while it grows, so the new pointer is written back through text. For example,
// a plain 'A' gives "a Key" and a command 'm' gives "Command-m".
void concatKeyString(char** text, const PrintableControl* control) {
    char* out = *text;
    if (control->isCommand) heapStrcat(out, "Command-");

    const char* name = namedKeyName(control->code);
    if (name) {
        heapStrcat(out, name);
    } else if (!(control->code & 0x40000000) && !(control->code >= 0 && control->code <= 31) &&
               control->code != 127) {
        i32 code = control->code;
        if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
        UTF8Character character = utf8FromUTF32(code);
        heapStrcat(out, character.bytes);
    }

    if (!control->isCommand) heapStrcat(out, " Key");
    *text = out;
}

static void addBindings(PrintableControl** lines, Input::CodeToActionMap* map, bool isCommand,
                        bool isGamepad, i64* showControlsLine) {
    for (u64 i = 0; i < buf_len(map->allMappings); i++) {
        const InputMapping& mapping = map->allMappings[i];
        PrintableControl line = {};
        line.code = mapping.code;
        line.isCommand = isCommand;
        line.isGamepad = isGamepad;
        // The name is copied into a heap buffer so its length can be read with buf_len when
        // computing the column width.
        line.actionName = buf__strcat(chkMalloc, chkRealloc, nullptr, actionToString[mapping.action]);
        buf_push(chkMalloc, chkRealloc, *lines, line);
        // Remembers a keyboard ShowControls binding, plain or command, for the header line. A
        // later binding replaces an earlier one.
        if (!isGamepad && mapping.action == Input::ShowControls) {
            *showControlsLine = (i64)buf_len(*lines) - 1;
        }
    }
}

static void addLiteral(PrintableControl** lines, const char* literal) {
    PrintableControl line = {};
    line.literal = literal;
    buf_push(chkMalloc, chkRealloc, *lines, line);
}

char* buildInputMapDialogText(Input::CodeToActionMap* keyMap, Input::CodeToActionMap* commandKeyMap,
                              Input::CodeToActionMap* gamepadMap) {
    PrintableControl* lines = nullptr;
    i64 showControlsLine = -1;
    addLiteral(&lines, "\n[[Keyboard]]\n");
    addBindings(&lines, keyMap, false, false, &showControlsLine);
    addLiteral(&lines, "\n");
    addBindings(&lines, commandKeyMap, true, false, &showControlsLine);
    addLiteral(&lines, "\n[[Gamepad]]\n");
    addBindings(&lines, gamepadMap, false, true, &showControlsLine);

    i64 width = 0;
    for (u64 i = 0; i < buf_len(lines); i++) {
        if (!lines[i].actionName) continue;
        i64 length = (i64)buf_len(lines[i].actionName);
        if (length > width) width = length;
    }

    char* text = nullptr;
    heapStrcat(text, "Below are the keyboard and gamepad controls for Quibo.\n");
    if (showControlsLine >= 0) {
        heapStrcat(text, "You can pull this message up at any time with ");
        concatKeyString(&text, &lines[showControlsLine]);
        heapStrcat(text, ".\n");
    }

    for (u64 i = 0; i < buf_len(lines); i++) {
        const PrintableControl* line = &lines[i];
        if (line->literal) {
            heapStrcat(text, line->literal);
            continue;
        }
        heapStrcat(text, line->actionName);
        // Pads with spaces up to the widest name. For example, width 16 and "Up" add 14 spaces.
        char* spaces = tempPrintf("%*s", (int)(width - (i64)buf_len(line->actionName)), "");
        heapStrcat(text, spaces);
        releaseTempText(spaces);
        heapStrcat(text, " ->  ");
        if (line->isGamepad) {
            const char* name = gamepadButtonName(line->code);
            // A gamepad code with no name leaves the text after the arrow empty.
            if (name) heapStrcat(text, name);
        } else {
            concatKeyString(&text, line);
        }
        heapStrcat(text, "\n");
    }

    // Only the line records and their name copies are freed here. The built text is returned to
    // the caller.
    for (u64 i = 0; i < buf_len(lines); i++) {
        if (lines[i].actionName) free(buf_block(lines[i].actionName));
    }
    free(buf_block(lines));
    return text;
}

void freeInputMapDialogText(char* text) {
    if (text) free(buf_block(text));
}

static void showControlsBoxSDL(SDL_Window* window, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Quibo Controls", text, window);
}

// Any function of this type can be assigned here to change how the text is displayed.
ControlsBoxFunction showControlsBox = showControlsBoxSDL;

void showInputMapDialog(SDL_Window* window, Input::CodeToActionMap* keyMap,
                        Input::CodeToActionMap* commandKeyMap, Input::CodeToActionMap* gamepadMap) {
    // The text is freed after the box call returns.
    char* text = buildInputMapDialogText(keyMap, commandKeyMap, gamepadMap);
    showControlsBox(window, text);
    freeInputMapDialogText(text);
}
