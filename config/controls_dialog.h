#pragma once
// The "Quibo Controls" box listing every key and gamepad binding.
#include "core/input.h"

struct SDL_Window;

struct PrintableControl {
    i32 code;
    bool isCommand;
    bool isGamepad;
    char* actionName;     // heap growable text; null for a literal line
    const char* literal;  // section text; null for a binding
};

// Appends the key text of a keyboard binding ("w Key", "Command-u").
void concatKeyString(char** text, const PrintableControl* control);

// The dialog's text as a heap growable text; free it with freeInputMapDialogText.
char* buildInputMapDialogText(Input::CodeToActionMap* keyMap, Input::CodeToActionMap* commandKeyMap,
                              Input::CodeToActionMap* gamepadMap);
void freeInputMapDialogText(char* text);

// Shows the finished text; the SDL information box titled "Quibo Controls"
// unless replaced (the tests replace it so no box opens).
typedef void (*ControlsBoxFunction)(SDL_Window* window, const char* text);
extern ControlsBoxFunction showControlsBox;

// Builds the text and shows it modally over the window (none when null).
void showInputMapDialog(SDL_Window* window, Input::CodeToActionMap* keyMap,
                        Input::CodeToActionMap* commandKeyMap, Input::CodeToActionMap* gamepadMap);
