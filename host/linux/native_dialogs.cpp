#include "host/linux/native_dialogs.h"
#include <SDL2/SDL.h>
#include <gtk/gtk.h>
#include <cstring>
#include "foundation/files.h"

static bool startGtk() {
    // Tried once: without a display there is no chooser to show.
    static int state = 0;
    if (state == 0) {
        // The program's texts and numbers stay in the C locale.
        gtk_disable_setlocale();
        state = gtk_init_check(nullptr, nullptr) ? 1 : 2;
    }
    return state == 1;
}

// Lets GTK finish taking the chooser off the screen.
static void drainGtkEvents() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

static bool runChooser(GtkFileChooserAction action, const char* message, const char* directory,
                       bool isROMChooser, char* out) {
    if (!startGtk()) return false;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(message, nullptr, action, "_Open", "_Cancel");
    GtkFileChooser* fileChooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fileChooser, FALSE);
    if (isROMChooser) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "Game Boy ROM (gb, gbc, sgb)");
        static const char* const patterns[] = {"*.gb", "*.gbc", "*.sgb", "*.GB", "*.GBC", "*.SGB"};
        for (const char* pattern : patterns) gtk_file_filter_add_pattern(filter, pattern);
        gtk_file_chooser_add_filter(fileChooser, filter);  // the chooser owns it now
    } else {
        gtk_file_chooser_set_create_folders(fileChooser, TRUE);
    }
    gtk_file_chooser_set_current_folder(fileChooser, directory);

    bool chosen = false;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        char* path = gtk_file_chooser_get_filename(fileChooser);
        // A path that does not fit the buffer whole cannot be used.
        if (path && strlen(path) < MAX_PATH_LENGTH) {
            strncpy(out, path, MAX_PATH_LENGTH);
            chosen = true;
        }
        g_free(path);
    }
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
    g_object_unref(chooser);
    drainGtkEvents();
    return chosen;
}

bool openFileDialogAtPath(const char* directory, char* out) {
    return runChooser(GTK_FILE_CHOOSER_ACTION_OPEN, "Open Game Boy ROM File", directory, true, out);
}

bool openDirectoryAtPath(const char* directory, char* out) {
    return runChooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose Quibo Home Directory",
                      directory, false, out);
}

bool setFullScreen(SDL_Window* window, bool fullScreen) {
    bool isFullScreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    // Already as asked: nothing to switch, and the caller's flag is right.
    if (isFullScreen == fullScreen) return true;
    return SDL_SetWindowFullscreen(window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void alertDialogSDL(const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Error", text, nullptr);
}
