#pragma once
// Breakpoint slots and the checks the core runs at its hooks.
#include "debugger/debug_state.h"

struct CPU;
struct MMU;

// Puts the breakpoint into the first free slot; false when all 16 are in use.
bool addBreakpoint(GameBoyDebug* debug, unsigned short address, const char* registerName,
                   BreakpointType type, BreakpointExpectedValueType expectedValueType,
                   BreakpointOP op, unsigned short expectedValue);
// The first slot in use, enabled or not, watching writes to the address
// with the condition; null when there is none.
Breakpoint* hardwareBreakpointForAddress(unsigned short address,
                                         BreakpointExpectedValueType expectedValueType,
                                         GameBoyDebug* debug);
void deleteBreakpoint(Breakpoint* breakpoint, GameBoyDebug* debug);
void clearAllBreakpoints(GameBoyDebug* debug);
// The first slot in use, enabled or not, holding a PC breakpoint with op
// Equal for the address; null when there is none.
Breakpoint* pcBreakpointForAddress(unsigned short address, GameBoyDebug* debug);
// Deletes that slot, or adds such a breakpoint when there is none.
void togglePCBreakpoint(unsigned short address, GameBoyDebug* debug);

// The one-line description of a slot; false (and an empty text) for a
// combination that has none. The text is cut to fit the buffer.
bool formatBreakpointDescription(const Breakpoint* breakpoint, char* text, size_t size);
// Draws the description as one text line of the current interface window.
void drawBreakpointDescription(Breakpoint* breakpoint);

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
