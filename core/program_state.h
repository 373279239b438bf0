#pragma once
// The one block of settings and per-run state that the host, the core and
// the debugger share.
#include "core/input.h"
#include "core/notifications.h"
#include "foundation/memory.h"

struct ImGuiContext;

struct ProgramState {
    char romName[17];
    char homeDirectory[4097];
    char saveDirectory[4096];
    i32 volume;
    bool isMuted;
    bool isFullScreen;
    Input input;
    NotificationState notifications;
    bool titleNeedsUpdate;
    MemoryStack fileMemory;
    ImGuiContext* imguiContext;
    i32 screenScale;
};
