#pragma once
// The whole debugger frame, built by runFrame while the window is open.
#include "debugger/debug_state.h"

struct CPU;
struct MMU;
struct ProgramState;

void drawDebugger(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState,
                  long long elapsedMicroseconds);
