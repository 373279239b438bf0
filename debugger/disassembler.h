#pragma once
// One-line assembly texts of Game Boy machine code, the cached listing of the
// whole address space and the "Disassembler" window.
#include "debugger/debug_state.h"

struct CPU;
struct MMU;

// Disassembles the instruction at the address, reading through the bus, into
// a 32-byte buffer; returns its length in bytes (1, 2 or 3).
i32 disassembleInstructionAtAddress(unsigned short address, MMU* mmu, char* text);

// Disassembles the whole address space into the listing.
void rebuildDisassembly(GameBoyDebug* debug, MMU* mmu);
// The first line whose address is not below the given one; line 0 when none.
i64 disassemblyLineForAddress(const GameBoyDebug* debug, u16 address);
// Whether one line of the listing (its 32-character buffer) holds the
// search text, case-insensitive.
bool disassemblyLineMatches(char* line, const char* searchText);
// Search from the line after (or before) the last hit; true when a line
// matched, which is then searchResultLine.
bool searchDisassemblyForward(GameBoyDebug* debug);
bool searchDisassemblyBackward(GameBoyDebug* debug);

// The window; windowX is where a window standing at (0, 0) is moved to.
void drawDisassemblerWindow(GameBoyDebug* debug, MMU* mmu, CPU* cpu, float windowX);
