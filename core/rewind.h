#pragma once
// The rewind ring and the instruction recording ring.
#include "core/machine.h"

struct GameBoyDebug;
struct ProgramState;

void saveRewindState(CPU* cpu, MMU* mmu, GameBoyDebug* debug);
bool rewindState(CPU* cpu, MMU* mmu, GameBoyDebug* debug);
void recordState(CPU* cpu, MMU* mmu, GameBoyDebug* debug);
void restoreRecordedState(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState);
