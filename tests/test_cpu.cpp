/*
 * Exercises single steps of the emulated 8-bit CPU on a ROM-only machine: each test writes a short
 * program into work RAM at 0xC000, sets registers and interrupt state, calls step, which runs
 * stepCPU once, and checks registers, memory, flags and the cycles reported. The groups cover
 * interrupt dispatch and HALT, STOP and illegal opcodes, the byte order of stack writes, a cycle
 * count for every opcode, flag results of the arithmetic, and how opcode bits select operands.
 * Cycle counts are clock cycles, four per machine cycle, and a dispatched interrupt plus the
 * instruction at its vector count as one step.
 */
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <vector>
#include "core/bus.h"
#include "core/cpu.h"
#include "debugger/breakpoints.h"
#include "tests/support.h"

namespace {

// Bits of F; a step clears the low four bits, as FlagLowNibbleIsClearedEveryStep checks.
constexpr u8 Z = 0x80, N = 0x40, H = 0x20, C = 0x10;
constexpr u16 PROGRAM = 0xC000;  // programs run from work RAM
// Pushes land just below this address in work RAM, where peekWord(STACK - 2) finds the last pushed
// word.
constexpr u16 STACK = 0xD000;

// A ROM-only machine: 32 KiB of zeros (NOPs, so every vector holds one) and
// work RAM for programs, data and the stack.
struct Machine : RomOnlyMachine {
    // Value-initialized, so every register, flag and the interrupt enable start at zero or false
    // before the constructor sets PC and SP.
    CPU cpu{};

    Machine() {
        cpu.PC = PROGRAM;
        cpu.SP = STACK;
    }
    void poke(u16 address, std::initializer_list<u8> bytes) {
        for (u8 b : bytes) {
            // ROM bytes are set in the array directly; bus writes below 0x8000 address the
            // cartridge controller instead, as SixteenBitStoresWriteTheLowByteFirst relies on.
            if (address < 0x8000) rom[address] = b;
            else writeByte(b, address, mmu.get(), nullptr);
            address++;
        }
    }
    void poke(u16 address, const std::vector<u8>& bytes) {
        // Goes through the list overload one byte at a time so the same ROM/bus split applies.
        for (u8 b : bytes) poke(address++, {b});
    }
    void program(std::initializer_list<u8> bytes) { poke(PROGRAM, bytes); }
    void program(const std::vector<u8>& bytes) { poke(PROGRAM, bytes); }
    u8 peek(u16 address) { return readByte(address, mmu.get()); }
    // Little-endian: the low byte is at address, so bytes {0x34, 0x12} read as 0x1234.
    u16 peekWord(u16 address) { return (u16)(peek(address) | peek((u16)(address + 1)) << 8); }
    i32 step(GameBoyDebug* debug = nullptr) {
        // One call may both dispatch an interrupt and run an instruction; instructionCycles holds
        // the total for the call.
        stepCPU(&cpu, mmu.get(), debug);
        return cpu.instructionCycles;
    }
    void setHL(u16 v) { cpu.H = (u8)(v >> 8); cpu.L = (u8)v; }
    u16 hl() const { return (u16)(cpu.H << 8 | cpu.L); }
    // Operand k of the register-coded instructions: B C D E H L (HL) A.
    u8 operand(int k) {
        switch (k) {
            case 0: return cpu.B;
            case 1: return cpu.C;
            case 2: return cpu.D;
            case 3: return cpu.E;
            case 4: return cpu.H;
            case 5: return cpu.L;
            // Index 6 is the byte at HL, so its value changes whenever H or L does.
            case 6: return peek(hl());
            default: return cpu.A;
        }
    }
    // Distinct values in every operand, HL pointing into work RAM.
    void fillOperands() {
        cpu.B = 0x11; cpu.C = 0x22; cpu.D = 0x33; cpu.E = 0x44;
        // HL = 0xC810 points into work RAM and that byte gets 0x99, so all eight operands differ
        // and a wrong operand choice shows up.
        cpu.H = 0xC8; cpu.L = 0x10; cpu.A = 0x77;
        poke(0xC810, {0x99});
    }
};

// The eleven opcodes that set didHitIllegalOpcode; isIllegal lets loops over all 256 opcodes
// expect the flag only for these.
const u8 ILLEGAL_OPCODES[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};

bool isIllegal(u8 op) {
    for (u8 i : ILLEGAL_OPCODES) if (i == op) return true;
    return false;
}

// ---------------------------------------------------------------- interrupts

TEST(CpuInterrupts, DispatchTakesTheLowestPendingVector) {
    // flags and enabled are the requested and enabled interrupt bits; the lowest bit set in both
    // picks vector 0x40 + 8 * bit and is the only bit cleared. For 0x06 & 0x04 that is bit 2,
    // vector 0x50, leaving 0x02; for 0xE8 & 0xFF bits 5-7 are ignored, bit 3 wins, vector 0x58,
    // leaving 0xE0.
    struct Case { u8 flags, enabled; u16 vector; u8 flagsAfter; };
    const Case cases[] = {
        {0x1F, 0x1F, 0x0040, 0x1E},
        {0x06, 0x04, 0x0050, 0x02},
        {0x0A, 0x0F, 0x0048, 0x08},
        {0x18, 0x10, 0x0060, 0x08},
        {0xE8, 0xFF, 0x0058, 0xE0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.vector);
        Machine m;
        m.program({0x3C});  // INC A, not executed
        m.cpu.enableInterrupts = true;
        m.mmu->requestedInterrupts = t.flags;
        m.mmu->enabledInterrupts = t.enabled;
        EXPECT_EQ(m.step(), 24);  // dispatch + the NOP at the vector
        // The vector holds a zero byte, a NOP, so PC ends one past it.
        EXPECT_EQ(m.cpu.PC, t.vector + 1);
        EXPECT_EQ(m.mmu->requestedInterrupts, t.flagsAfter);
        EXPECT_FALSE(m.cpu.enableInterrupts);
        EXPECT_EQ(m.cpu.SP, STACK - 2);
        EXPECT_EQ(m.peekWord(STACK - 2), PROGRAM);  // the interrupted instruction
        EXPECT_EQ(m.cpu.A, 0);
        EXPECT_EQ(m.cpu.totalCycles, 24);
    }
}

// A pending request in bits 5-7 ends HALT but matches no vector: the next instruction runs in the
// same step, 8 cycles for LD B,n, with the interrupt enable, SP and the request bits untouched.
TEST(CpuInterrupts, UpperBitsWakeFromHaltButAreNeverDispatched) {
    Machine m;
    m.program({0x06, 0x42});  // LD B,0x42
    m.cpu.enableInterrupts = true;
    m.cpu.isHalted = true;
    m.mmu->requestedInterrupts = 0xE0;
    m.mmu->enabledInterrupts = 0xE0;
    EXPECT_EQ(m.step(), 8);
    EXPECT_FALSE(m.cpu.isHalted);
    EXPECT_TRUE(m.cpu.enableInterrupts);
    EXPECT_EQ(m.cpu.B, 0x42);
    EXPECT_EQ(m.cpu.PC, PROGRAM + 2);
    EXPECT_EQ(m.cpu.SP, STACK);
    EXPECT_EQ(m.mmu->requestedInterrupts, 0xE0);
}

// With interrupts disabled, each halted step costs 4 cycles and leaves PC after HALT until a
// request matches an enabled bit.
TEST(CpuInterrupts, HaltWithInterruptsDisabledResumesAfterHalt) {
    Machine m;
    m.program({0x76, 0x3C});  // HALT; INC A
    m.mmu->enabledInterrupts = 0x04;
    EXPECT_EQ(m.step(), 4);
    EXPECT_TRUE(m.cpu.isHalted);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(m.step(), 4);
        EXPECT_TRUE(m.cpu.isHalted);
        EXPECT_EQ(m.cpu.PC, PROGRAM + 1);
    }
    m.mmu->requestedInterrupts = 0x01;  // requested but not enabled: still halted
    EXPECT_EQ(m.step(), 4);
    EXPECT_TRUE(m.cpu.isHalted);
    EXPECT_EQ(m.cpu.A, 0);

    m.mmu->requestedInterrupts = 0x05;
    // 0x05 & 0x04 is nonzero, so the CPU wakes; with interrupts disabled nothing is dispatched and
    // execution continues at INC A.
    EXPECT_EQ(m.step(), 4);
    EXPECT_FALSE(m.cpu.isHalted);
    EXPECT_EQ(m.cpu.A, 1);  // INC A ran in the waking step
    EXPECT_EQ(m.cpu.PC, PROGRAM + 2);
    EXPECT_EQ(m.mmu->requestedInterrupts, 0x05);  // nothing dispatched
    // One HALT step, three halted steps, one step with a request not enabled and the waking step:
    // six steps of 4 cycles.
    EXPECT_EQ(m.cpu.totalCycles, 6 * 4);
}

// With interrupts enabled, a matching request while halted dispatches: bit 1 picks vector 0x48,
// whose NOP leaves PC at 0x49, and the pushed return address is the instruction after HALT.
TEST(CpuInterrupts, HaltWithInterruptsEnabledDispatchesThePendingOne) {
    Machine m;
    m.program({0x76, 0x3C});
    m.cpu.enableInterrupts = true;
    m.mmu->enabledInterrupts = 0x02;
    m.step();
    // Still halted with no request yet; the step costs 4 cycles.
    EXPECT_EQ(m.step(), 4);
    m.mmu->requestedInterrupts = 0x02;
    EXPECT_EQ(m.step(), 24);
    EXPECT_FALSE(m.cpu.isHalted);
    EXPECT_EQ(m.cpu.PC, 0x0049);
    EXPECT_EQ(m.peekWord(STACK - 2), PROGRAM + 1);  // returns to the INC A
    EXPECT_EQ(m.cpu.A, 0);
}

// EI takes effect within its own step, so the very next step dispatches before INC A runs and
// pushes the address of INC A.
TEST(CpuInterrupts, EiEnablesBeforeTheNextInstruction) {
    Machine m;
    m.program({0xFB, 0x3C});  // EI; INC A
    m.mmu->requestedInterrupts = 0x01;
    m.mmu->enabledInterrupts = 0x01;
    EXPECT_EQ(m.step(), 4);
    EXPECT_TRUE(m.cpu.enableInterrupts);
    EXPECT_EQ(m.step(), 24);
    EXPECT_EQ(m.peekWord(STACK - 2), PROGRAM + 1);
    EXPECT_EQ(m.cpu.A, 0);
}

TEST(CpuInterrupts, DiAndRetiSwitchTheMasterEnableAtOnce) {
    Machine m;
    m.program({0xF3});  // DI
    m.cpu.enableInterrupts = true;
    m.step();
    EXPECT_FALSE(m.cpu.enableInterrupts);

    Machine r;
    r.program({0xD9});  // RETI
    r.poke(STACK, {0x34, 0x12});
    // RETI pops 0x1234 from the bytes 0x34, 0x12 and sets the interrupt enable in the same
    // instruction, taking 20 cycles.
    EXPECT_EQ(r.step(), 20);
    EXPECT_TRUE(r.cpu.enableInterrupts);
    EXPECT_EQ(r.cpu.PC, 0x1234);
    EXPECT_EQ(r.cpu.SP, STACK + 2);
}

// The dispatch still costs 24 cycles; the illegal opcode at the vector is flagged and PC stays on
// it.
TEST(CpuInterrupts, DispatchIntoAnIllegalOpcode) {
    Machine m;
    m.rom[0x50] = 0xDD;
    m.cpu.enableInterrupts = true;
    m.mmu->requestedInterrupts = 0x04;
    m.mmu->enabledInterrupts = 0x04;
    EXPECT_EQ(m.step(), 24);
    EXPECT_TRUE(m.cpu.didHitIllegalOpcode);
    EXPECT_EQ(m.cpu.PC, 0x0050);
}

// With the debugger open, a PC breakpoint at the vector stops the step once the dispatch is done:
// INC A is not run, instructionCycles reads 4, totalCycles stays at 1000 and F keeps its low bits.
// A breakpoint at 0x0100, never reached, shows the same step running INC A for 24 cycles in all.
TEST(CpuInterrupts, PCBreakpointAtTheVectorEndsTheStepAfterDispatch) {
    std::unique_ptr<GameBoyDebug> debug(new GameBoyDebug());
    debug->isDebuggerOpen = true;
    for (u16 target : {0x0040, 0x0100}) {
        SCOPED_TRACE(target);
        clearAllBreakpoints(debug.get());
        debug->hitBreakpoint = nullptr;
        addBreakpoint(debug.get(), target, nullptr, PC, BreakpointExpectedValueType::None, Equal, 0);
        // Only the breakpoint at the vector can be met in this step.
        bool hits = target == 0x0040;

        Machine m;
        m.rom[0x40] = 0x3C;  // INC A at the vector
        m.cpu.enableInterrupts = true;
        m.cpu.F = 0xFF;
        m.cpu.totalCycles = 1000;
        m.mmu->requestedInterrupts = 0x01;
        m.mmu->enabledInterrupts = 0x01;
        m.step(debug.get());
        EXPECT_EQ(m.cpu.PC, hits ? 0x0040 : 0x0041);
        EXPECT_EQ(m.cpu.A, hits ? 0 : 1);
        EXPECT_EQ(m.cpu.instructionCycles, hits ? 4 : 24);
        EXPECT_EQ(m.cpu.totalCycles, hits ? 1000 : 1024);
        EXPECT_EQ(m.cpu.F, hits ? 0xFF : 0x10);  // INC A keeps C and clears the rest
        EXPECT_EQ(debug->hitBreakpoint != nullptr, hits);
        // The dispatch itself happened either way.
        EXPECT_EQ(m.mmu->requestedInterrupts, 0x00);
        EXPECT_FALSE(m.cpu.enableInterrupts);
        EXPECT_EQ(m.peekWord(STACK - 2), PROGRAM);
    }
}

// ------------------------------------------------------- special instructions

TEST(CpuSpecial, StopSkipsTheFollowingByte) {
    Machine m;
    m.program({0x10, 0x3C, 0x04});  // STOP; (INC A); INC B
    // STOP takes 4 cycles and consumes two bytes, so the INC A byte is never executed.
    EXPECT_EQ(m.step(), 4);
    EXPECT_EQ(m.cpu.PC, PROGRAM + 2);
    m.step();
    EXPECT_EQ(m.cpu.A, 0);
    EXPECT_EQ(m.cpu.B, 1);
}

// An illegal opcode costs 4 cycles, leaves A, F, SP and HL as they were and does not advance PC,
// so the CPU stays on it.
TEST(CpuSpecial, IllegalOpcodesLeavePCOnTheOpcode) {
    for (u8 op : ILLEGAL_OPCODES) {
        SCOPED_TRACE(op);
        Machine m;
        m.program({op, 0x3C});
        m.fillOperands();
        // 0x50 is N | C with the low nibble clear, so the step's clearing of the low bits cannot
        // change F here.
        m.cpu.F = 0x50;
        CPU before = m.cpu;
        EXPECT_EQ(m.step(), 4);
        EXPECT_TRUE(m.cpu.didHitIllegalOpcode);
        EXPECT_EQ(m.cpu.PC, PROGRAM);
        EXPECT_EQ(m.cpu.SP, before.SP);
        EXPECT_EQ(m.cpu.A, before.A);
        EXPECT_EQ(m.cpu.F, before.F);
        EXPECT_EQ(m.hl(), 0xC810);
        // Stepping again meets the same opcode.
        m.step();
        EXPECT_EQ(m.cpu.PC, PROGRAM);
    }
}

// Even a NOP or a halted step leaves F with its low four bits zeroed and its top four as they
// were.
TEST(CpuSpecial, FlagLowNibbleIsClearedEveryStep) {
    Machine m;
    m.program({0x00});
    m.cpu.F = 0xFF;
    m.step();
    EXPECT_EQ(m.cpu.F, 0xF0);

    Machine halted;
    halted.cpu.isHalted = true;
    halted.cpu.F = 0x3F;
    halted.step();
    EXPECT_EQ(halted.cpu.F, 0x30);
}

// ------------------------------------------------------------ stack and order

TEST(CpuStack, PopAFClearsTheLowFlagBits) {
    Machine m;
    m.program({0xF1});
    m.poke(STACK, {0xFF, 0x12});
    // POP AF takes the low byte 0xFF into F, which keeps only 0xF0, and the high byte into A, in
    // 12 cycles.
    EXPECT_EQ(m.step(), 12);
    EXPECT_EQ(m.cpu.A, 0x12);
    EXPECT_EQ(m.cpu.F, 0xF0);
    EXPECT_EQ(m.cpu.SP, STACK + 2);
}

TEST(CpuStack, PushPutsTheLowByteAtSP) {
    Machine m;
    m.program({0xC5, 0xD1});  // PUSH BC; POP DE
    m.cpu.B = 0xAB;
    m.cpu.C = 0xCD;
    // PUSH writes the high byte at SP-1 and the low byte at SP-2; POP DE reads them back the same
    // way.
    m.step();
    EXPECT_EQ(m.cpu.SP, STACK - 2);
    EXPECT_EQ(m.peek(STACK - 2), 0xCD);
    EXPECT_EQ(m.peek(STACK - 1), 0xAB);
    m.step();
    EXPECT_EQ(m.cpu.D, 0xAB);
    EXPECT_EQ(m.cpu.E, 0xCD);
    EXPECT_EQ(m.cpu.SP, STACK);
}

// Stores to 2000-2FFF of an MBC5 cartridge replace the ROM bank's low byte, so
// two stores to 2000 and 2001 leave the bank showing whichever came last: the
// high byte, when the low byte goes first.
TEST(CpuStack, SixteenBitStoresWriteTheLowByteFirst) {
    struct Case { const char* name; std::vector<u8> code; u8 expectedBank; bool interrupt; };
    const Case cases[] = {
        {"PUSH BC", {0xC5}, 0xAB, false},
        {"CALL nn", {0xCD, 0x00, 0xC1}, 0xC0, false},   // pushes 0xC003
        {"CALL NZ,nn", {0xC4, 0x00, 0xC1}, 0xC0, false},
        {"RST 38", {0xFF}, 0xC0, false},                // pushes 0xC001
        {"LD (nn),SP", {0x08, 0x00, 0x20}, 0x20, false},  // SP = 0x2002
        {"dispatch", {0x00}, 0xC0, true},               // pushes 0xC000
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Machine m;
        m.mmu->mbcType = MBC5;
        // The mask 0x1FF leaves 0xAB, 0xC0 and 0x20 unchanged, so the bank shows the stored byte
        // as it is.
        m.mmu->romBankMask = 0x1FF;
        m.mmu->currentROMBank = 1;
        m.program(t.code);
        m.cpu.B = 0xAB;
        m.cpu.C = 0xCD;
        // A push from SP = 0x2002 writes 0x2001 and 0x2000, and LD (0x2000),SP writes 0x2000 and
        // 0x2001: all land in the bank register range. For PUSH BC the bank ends as 0xAB, from B,
        // only if C went first. With F zero, CALL NZ is taken and pushes like CALL.
        m.cpu.SP = 0x2002;
        if (t.interrupt) {
            m.cpu.enableInterrupts = true;
            m.mmu->requestedInterrupts = 0x01;
            m.mmu->enabledInterrupts = 0x01;
        }
        m.step();
        EXPECT_EQ(m.mmu->currentROMBank, t.expectedBank);
    }
}

// ------------------------------------------------------------- cycle counts

// Cycles of every unprefixed opcode with its condition (if any) not met, in
// machine cycles (4 clock cycles each); 0xCB is followed by RLC B.
const char* const CYCLES_NOT_TAKEN =
    "1322112152221121"  // 0x
    "1322112132221121"  // 1x
    "2322112122221121"  // 2x
    "2322333122221121"  // 3x
    "1111112111111121"  // 4x
    "1111112111111121"  // 5x
    "1111112111111121"  // 6x
    "2222221211111121"  // 7x
    "1111112111111121"  // 8x
    "1111112111111121"  // 9x
    "1111112111111121"  // Ax
    "1111112111111121"  // Bx
    "2334342424323624"  // Cx
    "2331342425313124"  // Dx
    "3321142441411124"  // Ex
    "3321142432411124";  // Fx

// F values that fail and meet the condition in opcode bits 3-4 (NZ, Z, NC, C).
u8 failingFlags(u8 op) {
    // Bits 3-4 of a conditional opcode pick NZ, Z, NC or C; this returns an F that fails it. For
    // 0xC4, (0xC4 >> 3) & 3 is 0, NZ, so F = Z. For unconditional opcodes the value is just the
    // starting F.
    static const u8 flags[4] = {Z, 0, C, 0};
    return flags[(op >> 3) & 3];
}
u8 meetingFlags(u8 op) {
    // The opposite choice: for 0xD8, RET C, the index is 3 and F = C meets it.
    static const u8 flags[4] = {0, Z, 0, C};
    return flags[(op >> 3) & 3];
}

void setUpForCycles(Machine& m, u8 op, u8 flags) {
    // With n = 0, a taken JR cc,e lands on PROGRAM + 2, and nn = 0xC200 sends JP and CALL into
    // work RAM.
    m.program({op, 0x00, 0xC2});  // operands: n = 0x00, nn = 0xC200
    m.cpu.PC = PROGRAM;
    // BC and DE hold 0xC400 and HL 0xC300, so any access through a register pair lands in work
    // RAM, away from the program and the stack.
    m.cpu.B = 0xC4; m.cpu.C = 0x00; m.cpu.D = 0xC4; m.cpu.E = 0x00;
    m.setHL(0xC300);
    m.cpu.F = flags;
}

TEST(CpuCycles, EveryUnprefixedOpcode) {
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(op);
        Machine m;
        setUpForCycles(m, (u8)op, failingFlags((u8)op));
        // CYCLES_NOT_TAKEN is indexed by opcode, row by high nibble and column by low nibble, each
        // digit times 4. For 0xC4, CALL NZ,nn not taken, the digit is 3, so 12 cycles; 0xCB is 2,
        // 8 cycles for CB 00; the illegal 0xD3 is 1, 4 cycles.
        EXPECT_EQ(m.step(), (CYCLES_NOT_TAKEN[op] - '0') * 4);
        // A fresh Machine starts totalCycles at zero, so after one step it equals that step's
        // cycles.
        EXPECT_EQ(m.cpu.totalCycles, (CYCLES_NOT_TAKEN[op] - '0') * 4);
        EXPECT_EQ(m.cpu.didHitIllegalOpcode, isIllegal((u8)op));
    }
}

TEST(CpuCycles, ConditionalBranchesTaken) {
    struct Case { u8 base; i32 cycles; u16 target; };
    const Case families[] = {
        {0x20, 12, PROGRAM + 2},  // JR cc,e (e = 0)
        {0xC2, 16, 0xC200},       // JP cc,nn
        {0xC4, 24, 0xC200},       // CALL cc,nn
        {0xC0, 20, 0x1234},       // RET cc
    };
    for (const Case& t : families) {
        for (int cc = 0; cc < 4; cc++) {
            // The condition sits in bits 3-4, so the four members of a family are base + 8 * cc.
            u8 op = (u8)(t.base + cc * 8);
            SCOPED_TRACE(op);
            Machine m;
            setUpForCycles(m, op, meetingFlags(op));
            // The return address popped by a taken RET cc.
            m.poke(STACK, {0x34, 0x12});
            EXPECT_EQ(m.step(), t.cycles);
            EXPECT_EQ(m.cpu.PC, t.target);
        }
    }
}

TEST(CpuCycles, EveryPrefixedOpcode) {
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(op);
        Machine m;
        // The prefix and its operation byte run as one two-byte instruction.
        m.program({0xCB, (u8)op});
        m.setHL(0xC300);
        EXPECT_EQ(m.step(), (op & 7) == 6 ? 16 : 8);  // BIT n,(HL) too
        EXPECT_EQ(m.cpu.PC, PROGRAM + 2);
    }
}

// ------------------------------------------------------------ flag results

struct AluCase { u8 op, a, operand, flagsIn, result, flagsOut; };

// Runs two-byte immediate ALU instructions (op, n) on the given A and F and compares A and F
// afterwards.
void runAluCases(const AluCase* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const AluCase& t = cases[i];
        SCOPED_TRACE(testing::Message() << "op " << std::hex << (int)t.op << " a " << (int)t.a
                                        << " n " << (int)t.operand << " f " << (int)t.flagsIn);
        Machine m;
        m.program({t.op, t.operand});
        m.cpu.A = t.a;
        m.cpu.F = t.flagsIn;
        m.step();
        EXPECT_EQ(m.cpu.A, t.result);
        EXPECT_EQ(m.cpu.F, t.flagsOut);
    }
}

TEST(CpuFlags, EightBitArithmeticAndLogic) {
    // Worked row: ADD 0x3A + 0xC6 = 0x100, so A = 0x00 with Z; 0xA + 0x6 carries out of bit 3 for
    // H and the sum out of bit 7 for C. In the SBC row 0x00 - 0x00 - 1 borrows on both nibbles,
    // giving 0xFF with N, H and C.
    const AluCase cases[] = {
        {0xC6, 0x3A, 0xC6, 0x00, 0x00, Z | H | C},  // ADD
        {0xC6, 0x0F, 0x01, N, 0x10, H},
        {0xC6, 0x10, 0x20, Z | C, 0x30, 0},
        {0xC6, 0xF0, 0x20, 0, 0x10, C},
        {0xCE, 0x0E, 0x01, C, 0x10, H},  // ADC
        {0xCE, 0xFF, 0x00, C, 0x00, Z | H | C},
        {0xCE, 0x01, 0x01, 0, 0x02, 0},
        {0xCE, 0xE1, 0x1E, C, 0x00, Z | H | C},
        {0xD6, 0x3E, 0x3E, 0, 0x00, Z | N},  // SUB
        {0xD6, 0x3E, 0x0F, 0, 0x2F, N | H},
        {0xD6, 0x3E, 0x40, 0, 0xFE, N | C},
        {0xDE, 0x3B, 0x2A, C, 0x10, N},  // SBC
        {0xDE, 0x3B, 0x4F, C, 0xEB, N | H | C},
        {0xDE, 0x00, 0x00, C, 0xFF, N | H | C},
        {0xDE, 0x10, 0x0F, C, 0x00, Z | N | H},
        {0xDE, 0x10, 0x0F, 0, 0x01, N | H},
        {0xE6, 0x5A, 0x3F, C, 0x1A, H},  // AND
        {0xE6, 0x5A, 0x00, 0, 0x00, Z | H},
        {0xF6, 0x5A, 0x00, N | H | C, 0x5A, 0},  // OR
        {0xF6, 0x00, 0x00, 0, 0x00, Z},
        {0xEE, 0xFF, 0xFF, H | C, 0x00, Z},  // XOR
        {0xEE, 0xF0, 0x0F, 0, 0xFF, 0},
        {0xFE, 0x3C, 0x2F, 0, 0x3C, N | H},  // CP keeps A
        {0xFE, 0x3C, 0x3C, 0, 0x3C, Z | N},
        {0xFE, 0x3C, 0x40, 0, 0x3C, N | C},
    };
    runAluCases(cases, ARRAY_COUNT(cases));
}

// Each program is ADD or SUB with an immediate, then DAA (0x27) as a second step costing 4 cycles.
// For 0x45 + 0x38 = 0x7D the low digit exceeds 9, so DAA adds 6, giving 0x83; for 0x09 + 0x09 =
// 0x12 the half carry also adds 6, giving 0x18.
TEST(CpuFlags, DecimalAdjust) {
    struct Case { u8 op, a, operand, result, flags; };
    const Case cases[] = {
        {0xC6, 0x45, 0x38, 0x83, 0},      // ADD then DAA
        {0xC6, 0x99, 0x01, 0x00, Z | C},
        {0xC6, 0x09, 0x09, 0x18, 0},      // half carry
        {0xC6, 0x90, 0x90, 0x80, C},      // carry
        {0xC6, 0x15, 0x27, 0x42, 0},
        {0xD6, 0x10, 0x01, 0x09, N},      // SUB then DAA
        {0xD6, 0x00, 0x01, 0x99, N | C},
        {0xD6, 0x45, 0x45, 0x00, Z | N},
        {0xD6, 0x42, 0x15, 0x27, N},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)t.a << " op " << (int)t.operand);
        Machine m;
        m.program({t.op, t.operand, 0x27});
        m.cpu.A = t.a;
        m.step();
        EXPECT_EQ(m.step(), 4);
        EXPECT_EQ(m.cpu.A, t.result);
        EXPECT_EQ(m.cpu.F, t.flags);
    }
}

// Each case runs on A in 4 cycles and on the byte at HL in 12; C passes through unchanged while Z,
// N and H follow the result. DEC 0x10 borrows from bit 4, so H is set.
TEST(CpuFlags, IncrementAndDecrementKeepCarry) {
    struct Case { bool increment; u8 value, flagsIn, result, flagsOut; };
    const Case cases[] = {
        {true, 0x0F, C, 0x10, H | C},
        {true, 0xFF, N, 0x00, Z | H},
        {true, 0x41, Z | N | H, 0x42, 0},
        {false, 0x10, 0, 0x0F, N | H},
        {false, 0x01, C, 0x00, Z | N | C},
        {false, 0x00, 0, 0xFF, N | H},
    };
    for (const Case& t : cases) {
        for (bool memory : {false, true}) {
            SCOPED_TRACE(testing::Message() << t.increment << " " << (int)t.value << " mem " << memory);
            Machine m;
            m.setHL(0xC800);
            m.cpu.F = t.flagsIn;
            if (memory) {
                m.poke(0xC800, {t.value});
                m.program({(u8)(t.increment ? 0x34 : 0x35)});
                EXPECT_EQ(m.step(), 12);
                EXPECT_EQ(m.peek(0xC800), t.result);
            } else {
                m.cpu.A = t.value;
                m.program({(u8)(t.increment ? 0x3C : 0x3D)});
                EXPECT_EQ(m.step(), 4);
                EXPECT_EQ(m.cpu.A, t.result);
            }
            EXPECT_EQ(m.cpu.F, t.flagsOut);
        }
    }
}

// BC, DE and SP all get the operand, so each opcode adds it; 0x29 adds HL to itself. Z is kept, N
// cleared, H comes from bit 11 and C from bit 15: 0x8800 + 0x8800 = 0x11000 leaves 0x1000 with H
// and C.
TEST(CpuFlags, SixteenBitAddToHL) {
    struct Case { u8 op; u16 hl, operand; u8 flagsIn; u16 result; u8 flagsOut; };
    const Case cases[] = {
        {0x09, 0x0FFF, 0x0001, 0, 0x1000, H},
        {0x09, 0xFFFF, 0x0001, Z, 0x0000, Z | H | C},
        {0x19, 0x8000, 0x8000, N, 0x0000, C},
        {0x19, 0x1234, 0x1111, Z | N | H | C, 0x2345, Z},
        {0x39, 0x00FF, 0x0F01, 0, 0x1000, H},
        {0x29, 0x8800, 0x8800, 0, 0x1000, H | C},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.hl);
        Machine m;
        m.program({t.op});
        m.setHL(t.hl);
        m.cpu.B = m.cpu.D = (u8)(t.operand >> 8);
        m.cpu.C = m.cpu.E = (u8)t.operand;
        m.cpu.SP = t.operand;
        m.cpu.F = t.flagsIn;
        EXPECT_EQ(m.step(), 8);
        EXPECT_EQ(m.hl(), t.result);
        EXPECT_EQ(m.cpu.F, t.flagsOut);
    }
}

// e is signed, but H and C come from adding the unsigned offset to SP's low byte: 0x01 + 0xFF
// carries out of bits 3 and 7, so SP 0x0001 with e = -1 gives 0x0000 with H and C. Z and N end
// cleared in every case, which is why each starts with all four flags set.
TEST(CpuFlags, StackPointerPlusOffset) {
    struct Case { u16 sp; u8 offset; u16 result; u8 flags; };
    const Case cases[] = {
        {0xFFF8, 0x08, 0x0000, H | C},
        {0x000F, 0x01, 0x0010, H},
        {0x00F0, 0x10, 0x0100, C},
        {0x0001, 0xFF, 0x0000, H | C},  // e = -1
        {0x1000, 0x80, 0x0F80, 0},      // e = -128
        {0x1234, 0x00, 0x1234, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.sp);
        Machine ld;  // LD HL,SP+e
        ld.program({0xF8, t.offset});
        ld.cpu.SP = t.sp;
        ld.cpu.F = Z | N | H | C;
        EXPECT_EQ(ld.step(), 12);
        EXPECT_EQ(ld.hl(), t.result);
        // LD HL,SP+e leaves SP itself unchanged.
        EXPECT_EQ(ld.cpu.SP, t.sp);
        EXPECT_EQ(ld.cpu.F, t.flags);

        Machine add;  // ADD SP,e
        add.program({0xE8, t.offset});
        add.cpu.SP = t.sp;
        add.cpu.F = Z | N | H | C;
        EXPECT_EQ(add.step(), 16);
        EXPECT_EQ(add.cpu.SP, t.result);
        EXPECT_EQ(add.cpu.F, t.flags);
    }
}

// Accumulator rotates clear Z even for a zero result; CPL sets N and H; SCF sets C and clears N
// and H; CCF flips C and clears N and H; all three keep Z.
TEST(CpuFlags, AccumulatorRotatesAndFlagOps) {
    struct Case { u8 op, a, flagsIn, result, flagsOut; };
    const Case cases[] = {
        {0x07, 0x80, 0, 0x01, C},                  // RLCA
        {0x07, 0x00, Z | N | H, 0x00, 0},
        {0x0F, 0x01, 0, 0x80, C},                  // RRCA
        {0x17, 0x80, 0, 0x00, C},                  // RLA: Z stays clear
        {0x17, 0x00, C, 0x01, 0},
        {0x1F, 0x01, 0, 0x00, C},                  // RRA
        {0x1F, 0x00, C, 0x80, 0},
        {0x2F, 0x35, Z | C, 0xCA, Z | N | H | C},  // CPL
        {0x37, 0x00, Z | N | H, 0x00, Z | C},      // SCF
        {0x3F, 0x00, N | H | C, 0x00, 0},          // CCF
        {0x3F, 0x00, Z, 0x00, Z | C},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)t.op << " a " << (int)t.a);
        Machine m;
        m.program({t.op});
        m.cpu.A = t.a;
        m.cpu.F = t.flagsIn;
        EXPECT_EQ(m.step(), 4);
        EXPECT_EQ(m.cpu.A, t.result);
        EXPECT_EQ(m.cpu.F, t.flagsOut);
    }
}

// Each prefixed operation runs once on B and once on the byte at HL (low bits 6); both hold the
// same value, so the same result and flags are expected. BIT sets Z when the tested bit is 0, sets
// H, clears N and keeps C; RES and SET leave F as it was.
TEST(CpuFlags, PrefixedOperations) {
    struct Case { u8 op, value, flagsIn, result, flagsOut; };
    const Case cases[] = {
        {0x00, 0x80, 0, 0x01, C},           // RLC
        {0x00, 0x00, C, 0x00, Z},
        {0x08, 0x01, 0, 0x80, C},           // RRC
        {0x10, 0x80, 0, 0x00, Z | C},       // RL
        {0x10, 0x00, C, 0x01, 0},
        {0x18, 0x01, C, 0x80, C},           // RR
        {0x18, 0x01, 0, 0x00, Z | C},
        {0x20, 0x81, 0, 0x02, C},           // SLA
        {0x28, 0x81, 0, 0xC0, C},           // SRA keeps bit 7
        {0x28, 0x01, 0, 0x00, Z | C},
        {0x30, 0xF1, C | N | H, 0x1F, 0},   // SWAP clears C
        {0x30, 0x00, 0, 0x00, Z},
        {0x38, 0x81, 0, 0x40, C},           // SRL
        {0x38, 0x01, 0, 0x00, Z | C},
        {0x78, 0x7F, C | N, 0x7F, Z | H | C},  // BIT 7
        {0x78, 0x80, Z, 0x80, H},
        {0x40, 0x01, N, 0x01, H},           // BIT 0
        {0xB8, 0xFF, Z | N | H | C, 0x7F, Z | N | H | C},  // RES 7
        {0xC0, 0x00, 0, 0x01, 0},           // SET 0
    };
    for (const Case& t : cases) {
        for (bool memory : {false, true}) {
            SCOPED_TRACE(testing::Message() << std::hex << "cb " << (int)t.op << " v " << (int)t.value
                                            << " mem " << memory);
            Machine m;
            m.setHL(0xC800);
            m.poke(0xC800, {t.value});
            m.cpu.B = t.value;
            m.cpu.F = t.flagsIn;
            m.program({0xCB, (u8)(t.op | (memory ? 6 : 0))});
            m.step();
            EXPECT_EQ(memory ? m.peek(0xC800) : m.cpu.B, t.result);
            EXPECT_EQ(m.cpu.F, t.flagsOut);
        }
    }
}

// ---------------------------------------------------- operand decoding

TEST(CpuOperands, LoadsMoveTheCodedRegisters) {
    // Opcodes 0x40-0x7F copy the operand in bits 0-2 into the operand in bits 3-5; 0x76, which
    // would be LD (HL),(HL), is HALT instead.
    for (int op = 0x40; op < 0x80; op++) {
        if (op == 0x76) continue;  // HALT
        SCOPED_TRACE(op);
        int dst = (op >> 3) & 7, src = op & 7;
        Machine m;
        m.program({(u8)op});
        m.fillOperands();
        u8 before[8];
        for (int k = 0; k < 8; k++) before[k] = m.operand(k);
        // Touching (HL) on either side costs 8 cycles, registers alone 4.
        EXPECT_EQ(m.step(), dst == 6 || src == 6 ? 8 : 4);
        for (int k = 0; k < 8; k++) {
            // Loading H or L moves (HL) too: skip that operand then.
            if (k == 6 && (dst == 4 || dst == 5)) continue;
            EXPECT_EQ(m.operand(k), k == dst ? before[src] : before[k]) << "operand " << k;
        }
    }
}

// Opcodes 0x80-0xBF apply the operation in bits 3-5 to A and the operand in bits 0-2. The
// reference runs the immediate opcode 0xC6 | (op & 0x38) on the same A, 0x77 as fillOperands sets,
// and the same value, with C set in both for ADC and SBC. For 0x8E, ADC A,(HL), the reference is
// 0xCE with 0x99.
TEST(CpuOperands, ArithmeticReadsTheCodedOperand) {
    for (int op = 0x80; op < 0xC0; op++) {
        SCOPED_TRACE(op);
        int src = op & 7;
        Machine m;
        m.program({(u8)op});
        m.fillOperands();
        m.cpu.F = C;
        u8 value = m.operand(src);
        EXPECT_EQ(m.step(), src == 6 ? 8 : 4);

        Machine ref;  // the immediate form of the same operation
        ref.program({(u8)(0xC6 | (op & 0x38)), value});
        ref.cpu.A = 0x77;
        ref.cpu.F = C;
        ref.step();
        EXPECT_EQ(m.cpu.A, ref.cpu.A);
        EXPECT_EQ(m.cpu.F, ref.cpu.F);
    }
}

TEST(CpuOperands, RegisterCodedInstructionsOfTheFirstBlock) {
    // INC r, DEC r, LD r,n for the operand in bits 3-5.
    for (int k = 0; k < 8; k++) {
        SCOPED_TRACE(k);
        Machine m;
        // Opcodes 0x04, 0x05 and 0x06 with k in bits 3-5 give INC, DEC and LD k,0x5A; the DEC
        // undoes the INC before the load.
        m.program({(u8)(0x04 | k << 3), (u8)(0x05 | k << 3), (u8)(0x06 | k << 3), 0x5A});
        m.fillOperands();
        u8 value = m.operand(k);
        m.step();
        EXPECT_EQ(m.operand(k), (u8)(value + 1));
        m.step();
        m.step();
        EXPECT_EQ(m.operand(k), 0x5A);
    }
    // LD rr,nn, INC rr, DEC rr for BC, DE, HL, SP: no flag changes.
    for (int p = 0; p < 4; p++) {
        SCOPED_TRACE(p);
        Machine m;
        // The pair sits in bits 4-5. After loading 0xFFFF, INC wraps it to 0x0000 and two DECs
        // give 0xFFFE.
        m.program({(u8)(0x01 | p << 4), 0xFF, 0xFF, (u8)(0x03 | p << 4), (u8)(0x0B | p << 4),
                   (u8)(0x0B | p << 4)});
        m.cpu.F = Z | H;
        // Reads the pair that p selects, in the opcodes' order: BC, DE, HL, SP.
        auto pair = [&m, p]() -> u16 {
            switch (p) {
                case 0: return (u16)(m.cpu.B << 8 | m.cpu.C);
                case 1: return (u16)(m.cpu.D << 8 | m.cpu.E);
                case 2: return m.hl();
                default: return m.cpu.SP;
            }
        };
        m.step();
        EXPECT_EQ(pair(), 0xFFFF);
        m.step();
        EXPECT_EQ(pair(), 0x0000);
        m.step();
        m.step();
        EXPECT_EQ(pair(), 0xFFFE);
        EXPECT_EQ(m.cpu.F, Z | H);
    }
}

// For each prefixed opcode the reference applies the same operation to B (low bits cleared)
// holding the target's value; the target must then hold the reference's B with equal flags, and
// the other operands must be unchanged.
TEST(CpuOperands, PrefixedOperationsHitTheCodedOperand) {
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(op);
        int target = op & 7;
        Machine m;
        m.program({0xCB, (u8)op});
        m.fillOperands();
        m.cpu.F = C;
        u8 before[8];
        for (int k = 0; k < 8; k++) before[k] = m.operand(k);
        m.step();

        Machine ref;  // the same operation on B
        ref.program({0xCB, (u8)(op & 0xF8)});
        ref.cpu.B = before[target];
        ref.cpu.F = C;
        ref.step();
        EXPECT_EQ(m.cpu.F, ref.cpu.F);
        for (int k = 0; k < 8; k++) {
            // A change to H or L moves HL, so the byte at (HL) is not compared then.
            if (k == 6 && (target == 4 || target == 5)) continue;
            EXPECT_EQ(m.operand(k), k == target ? ref.cpu.B : before[k]) << "operand " << k;
        }
    }
}

// Walks through the indirect forms in order with BC = 0xCA80, DE = 0xCB00 and HL = 0xCC00; LDH and
// LD A,(C) address 0xFF00 plus a byte, so C = 0x80 reaches 0xFF80.
TEST(CpuOperands, IndirectLoadsAndStores) {
    Machine m;
    m.program({
        0x3E, 0x5A,        // LD A,0x5A
        0x02,              // LD (BC),A
        0x22,              // LD (HL+),A
        0x32,              // LD (HL-),A
        0xEA, 0x00, 0xC9,  // LD (0xC900),A
        0xE0, 0x80,        // LDH (0x80),A
        0x3E, 0x00,        // LD A,0
        0x1A,              // LD A,(DE)
        0x3A,              // LD A,(HL-)
        0x2A,              // LD A,(HL+)
        0xF2,              // LD A,(C)
        0x36, 0x33,        // LD (HL),0x33
        0xFA, 0x00, 0xC9,  // LD A,(0xC900)
        0xF0, 0x81,        // LDH A,(0x81)
    });
    m.cpu.B = 0xCA; m.cpu.C = 0x80; m.cpu.D = 0xCB; m.cpu.E = 0x00;
    m.setHL(0xCC00);
    m.poke(0xCB00, {0x11});
    m.poke(0xFF81, {0x44});
    m.step(); m.step();
    EXPECT_EQ(m.peek(0xCA80), 0x5A);
    m.step();
    EXPECT_EQ(m.peek(0xCC00), 0x5A);
    // (HL+) stores and then increments; the (HL-) store that follows writes 0xCC01 and moves HL
    // back to 0xCC00.
    EXPECT_EQ(m.hl(), 0xCC01);
    m.step();
    EXPECT_EQ(m.peek(0xCC01), 0x5A);
    EXPECT_EQ(m.hl(), 0xCC00);
    m.step();
    EXPECT_EQ(m.peek(0xC900), 0x5A);
    m.step();
    EXPECT_EQ(m.peek(0xFF80), 0x5A);
    m.step(); m.step();
    EXPECT_EQ(m.cpu.A, 0x11);
    m.poke(0xCBFF, {0x66});
    m.step();  // LD A,(HL-) at 0xCC00
    EXPECT_EQ(m.cpu.A, 0x5A);
    EXPECT_EQ(m.hl(), 0xCBFF);
    m.step();  // LD A,(HL+) at 0xCBFF
    EXPECT_EQ(m.cpu.A, 0x66);
    EXPECT_EQ(m.hl(), 0xCC00);
    m.step();  // LD A,(C) reads 0xFF80
    EXPECT_EQ(m.cpu.A, 0x5A);
    m.step();
    EXPECT_EQ(m.peek(0xCC00), 0x33);
    m.step();
    EXPECT_EQ(m.cpu.A, 0x5A);
    m.step();
    EXPECT_EQ(m.cpu.A, 0x44);
}

TEST(CpuOperands, JumpsCallsAndReturns) {
    Machine m;
    // The offset 0xFE is -2 from the address after the two-byte JR, which is PROGRAM again.
    m.program({0x18, 0xFE});  // JR -2 loops on itself
    m.step();
    EXPECT_EQ(m.cpu.PC, PROGRAM);

    Machine j;
    // CALL pushes PROGRAM + 3; RST 00 at 0xC010 pushes 0xC011 and jumps to 0x0000, whose RET
    // returns there with SP back at STACK - 2; JP (HL) then jumps to HL's value.
    j.program({0xCD, 0x10, 0xC0});  // CALL 0xC010
    j.poke(0xC010, {0xC7});         // RST 00
    j.rom[0x0000] = 0xC9;           // RET
    j.setHL(0xC123);
    j.step();
    EXPECT_EQ(j.cpu.PC, 0xC010);
    EXPECT_EQ(j.peekWord(STACK - 2), PROGRAM + 3);
    j.step();
    EXPECT_EQ(j.cpu.PC, 0x0000);
    EXPECT_EQ(j.peekWord(STACK - 4), 0xC011);
    j.step();
    EXPECT_EQ(j.cpu.PC, 0xC011);
    EXPECT_EQ(j.cpu.SP, STACK - 2);
    j.poke(0xC011, {0xE9});  // JP (HL)
    j.step();
    EXPECT_EQ(j.cpu.PC, 0xC123);
}

}  // namespace
