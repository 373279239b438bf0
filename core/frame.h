#pragma once
// The core's entry point for the host: one call per main-loop pass.
#include "core/machine.h"

struct GameBoyDebug;
struct ProgramState;

void runFrame(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState,
              long long elapsedMicroseconds);
void continueFromBreakPoint(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState);
