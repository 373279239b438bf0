#pragma once
// Breakpoint slots and the checks the core runs at its hooks.
#include "debugger/debug_state.h"

struct CPU;
struct MMU;

void addBreakpoint(GameBoyDebug* debug, unsigned short address, const char* registerName,
                   BreakpointType type, BreakpointExpectedValueType expectedValueType,
                   BreakpointOP op, unsigned short expectedValue);
Breakpoint* hardwareBreakpointForAddress(unsigned short address,
                                         BreakpointExpectedValueType expectedValueType,
                                         GameBoyDebug* debug);
void deleteBreakpoint(Breakpoint* breakpoint, GameBoyDebug* debug);
void clearAllBreakpoints(GameBoyDebug* debug);
void togglePCBreakpoint(unsigned short address, GameBoyDebug* debug);

// The registers a register breakpoint compares, noted before an instruction.
struct RegisterSnapshot {
    u16 PC, SP;
    u8 A, B, C, D, E, F, H, L;
};

// Gate of every check: the window is open and a slot is in use.
inline bool areBreakpointChecksOn(const GameBoyDebug* debug) {
    return debug && debug->isDebuggerOpen && debug->numBreakpoints > 0;
}

void checkMemoryWriteBreakpoints(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug);
void checkRegisterBreakpoints(const RegisterSnapshot* before, const CPU* cpu, GameBoyDebug* debug);
// Returns true when a PC breakpoint fired.
bool checkPCBreakpoints(const CPU* cpu, GameBoyDebug* debug);
