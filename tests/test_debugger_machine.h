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

struct DebugMachine {
    std::vector<u8> rom = std::vector<u8>(0x8000, 0);
    CPU* cpu = nullptr;
    MMU* mmu = nullptr;
    GameBoyDebug* debug = nullptr;
    ProgramState* programState = nullptr;
    u8* mark = nullptr;

    // The program is placed at 0x150, where the entry point jumps.
    explicit DebugMachine(const std::vector<u8>& program = {}) {
        ensureTestMemory();
        mark = generalMemory->top;
        const u8 entry[] = {0x00, 0xC3, 0x50, 0x01};
        memcpy(&rom[0x100], entry, sizeof(entry));
        memcpy(&rom[0x134], "DBGTEST", 7);
        rom[0x14D] = headerChecksum(rom.data());
        if (!program.empty()) memcpy(&rom[0x150], program.data(), program.size());

        cpu = (CPU*)calloc(1, sizeof(CPU));
        mmu = (MMU*)calloc(1, sizeof(MMU));
        debug = (GameBoyDebug*)calloc(1, sizeof(GameBoyDebug));
        programState = (ProgramState*)calloc(1, sizeof(ProgramState));
        setUpCartridge(rom.data(), (i64)rom.size(), mmu, programState);
        setUpMachine(cpu, mmu, debug, programState);
        debug->isDebuggerOpen = true;
    }
    ~DebugMachine() {
        free(cpu);
        free(mmu);
        free(debug);
        free(programState);
        popMemory(mark);
    }
    DebugMachine(const DebugMachine&) = delete;
    DebugMachine& operator=(const DebugMachine&) = delete;

    // Runs the entry point's NOP and JP: the next instruction is the program's first.
    void runToProgram() {
        step(cpu, mmu, debug, 50);
        step(cpu, mmu, debug, 50);
    }
};
