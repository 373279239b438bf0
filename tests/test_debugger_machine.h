#pragma once
// A real machine around a small synthetic ROM-only cartridge, set up the way
// the main loop does it, with the debugger window counted as open.
#include <cstdlib>
#include <cstring>
#include <vector>
#include "core/machine.h"
#include "core/program_state.h"
#include "core/step.h"
#include "debugger/debug_state.h"
#include "foundation/memory.h"
#include "host/rom_loading.h"
#include "tests/support.h"

// The entry point jumps to 0x150, where the program is placed.
inline std::vector<u8> debugMachineROM(const std::vector<u8>& program) {
    std::vector<u8> rom = makeTestROM(0x00, 0, {0x00, 0xC3, 0x50, 0x01}, "DBGTEST");
    if (!program.empty()) memcpy(&rom[0x150], program.data(), program.size());
    fixChecksums(rom);
    return rom;
}

struct DebugMachine : TestMachine {
    explicit DebugMachine(const std::vector<u8>& program = {}) : TestMachine(debugMachineROM(program)) {
        debug->isDebuggerOpen = true;
    }

    // Runs the entry point's NOP and JP: the next instruction is the program's first.
    void runToProgram() {
        step(cpu, mmu, debug, 50);
        step(cpu, mmu, debug, 50);
    }
};
