#pragma once
// The post-boot state, with the cartridge and its files kept.
#include "core/machine.h"

struct GameBoyDebug;
struct ProgramState;

void reset(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState);
