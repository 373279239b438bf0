#pragma once
// The desktop's choosers, full screen and the error box: GTK 3's native file
// chooser, SDL's desktop full screen and SDL's message box.

struct SDL_Window;

// A ROM file ("gb", "gbc", "sgb") chosen in a modal chooser that starts in
// directory. out is a 4,096-byte buffer, written only on true; a cancel, or
// a desktop that cannot show the chooser, gives false.
bool openFileDialogAtPath(const char* directory, char* out);
// The same for a directory, where new directories can be made.
bool openDirectoryAtPath(const char* directory, char* out);

// Switches the window to or from the desktop's full screen when its state
// differs from the request. True when the window is then as asked (also when
// it already was); false only when the switch is refused.
bool setFullScreen(SDL_Window* window, bool fullScreen);

// The alert callback: a modal error box titled "Error".
void alertDialogSDL(const char* text);
