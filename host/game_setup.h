#pragma once
// The part of the main loop's set-up that needs no window system: the ROM is
// read and checked, the cartridge decoded, the game's directory made and
// entered, and the battery file opened.
#include "core/machine.h"

struct ProgramState;

// False after the failure has been reported; the program then ends.
bool loadGame(const char* romPath, MMU* mmu, ProgramState* programState);
