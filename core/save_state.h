#pragma once
// Save-state files "<title>_<slot>.qsta" in the game's directory.
#include <cstdio>
#include "core/machine.h"

struct ProgramState;

struct SerializingState {
    bool isWriting;
    i32 version;
    FILE* file;
};

void saveStateToSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState);
void loadStateFromSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState);
