/*
 * Decodes one opcode at PC in a switch whose cases are mostly generated by row macros, using flag
 * helpers for the ALU, shifts and BIT, and returns the cycle count. stepCPUInline wraps it with
 * interrupt dispatch and halt handling and adds the dispatch cost. Registers are read and written
 * through references into the CPU record. Memory goes through readByte and writeByte, so banking,
 * I/O side effects and write breakpoints apply. On return F is masked to its top four bits.
 */
#pragma once
// The instruction interpreter, inline so that the machine's step loop can
// run it without a call per instruction. Only core/cpu.cpp and core/step.cpp
// include it.
#include "core/bus.h"
#include "core/cpu.h"
#include "debugger/breakpoints.h"

namespace cpu_detail {

#define CPU_INLINE inline __attribute__((always_inline))

// Z, N, H and C occupy bits 7 to 4 of F.
constexpr u8 FLAG_Z = 0x80;
constexpr u8 FLAG_N = 0x40;
constexpr u8 FLAG_H = 0x20;
constexpr u8 FLAG_C = 0x10;

CPU_INLINE u8 zeroFlag(u8 v) { return v ? 0 : FLAG_Z; }
// Returns C as 0 or 1, for ADC, SBC and the rotates through carry.
CPU_INLINE u8 carryIn(u8 f) { return (f >> 4) & 1; }

// 8-bit ALU on A: (a, f, operand).
CPU_INLINE void aluAdd(u8& a, u8& f, u8 v) {
    // The sum is held in an unsigned int so bit 8 survives as the carry. H is the carry out of bit
    // 3. Example: 0x3A + 0xC6 = 0x100 leaves A = 0 with Z, H (0xA + 0x6 = 0x10) and C set.
    unsigned r = (unsigned)a + v;
    f = zeroFlag((u8)r) | (((a & 0xF) + (v & 0xF)) > 0xF ? FLAG_H : 0) | (r > 0xFF ? FLAG_C : 0);
    a = (u8)r;
}
CPU_INLINE void aluAdc(u8& a, u8& f, u8 v) {
    // The incoming carry is added to both the nibble sum and the full sum, so 0x0F + 0x00 with C
    // set raises H.
    unsigned c = carryIn(f);
    unsigned r = (unsigned)a + v + c;
    f = zeroFlag((u8)r) | (((a & 0xF) + (v & 0xF) + c) > 0xF ? FLAG_H : 0) |
        (r > 0xFF ? FLAG_C : 0);
    a = (u8)r;
}
CPU_INLINE void aluCp(u8& a, u8& f, u8 v) {
    // Only the flags change: N is set, H is set when the low nibble borrows, and C is set when v
    // exceeds a. Example: 0x10 - 0x01 gives H but not C.
    f = zeroFlag((u8)(a - v)) | FLAG_N | ((a & 0xF) < (v & 0xF) ? FLAG_H : 0) |
        (a < v ? FLAG_C : 0);
}
CPU_INLINE void aluSub(u8& a, u8& f, u8 v) {
    // SUB takes its flags from CP on the unchanged A, so aluCp must run before A is overwritten.
    aluCp(a, f, v);
    a = (u8)(a - v);
}
CPU_INLINE void aluSbc(u8& a, u8& f, u8 v) {
    int c = carryIn(f);
    // Signed int arithmetic makes a borrow show up as a negative value, and the carry is taken
    // from both the nibble and the full difference. Example: 0x00 - 0x00 with C set gives 0xFF
    // with H and C set.
    int r = (int)a - v - c;
    f = zeroFlag((u8)r) | FLAG_N | (((a & 0xF) - (v & 0xF) - c) < 0 ? FLAG_H : 0) |
        (r < 0 ? FLAG_C : 0);
    a = (u8)r;
}
// AND always sets H and clears N and C; XOR and OR keep only Z.
CPU_INLINE void aluAnd(u8& a, u8& f, u8 v) { a &= v; f = zeroFlag(a) | FLAG_H; }
CPU_INLINE void aluXor(u8& a, u8& f, u8 v) { a ^= v; f = zeroFlag(a); }
CPU_INLINE void aluOr(u8& a, u8& f, u8 v) { a |= v; f = zeroFlag(a); }

// INC and DEC keep C.
CPU_INLINE u8 inc8(u8 v, u8& f) {
    u8 r = (u8)(v + 1);
    // H is set when the low nibble rolls over: 0x0F + 1 = 0x10 sets H.
    f = (f & FLAG_C) | zeroFlag(r) | ((v & 0xF) == 0xF ? FLAG_H : 0);
    return r;
}
CPU_INLINE u8 dec8(u8 v, u8& f) {
    u8 r = (u8)(v - 1);
    // H is set on a borrow from bit 4: both 0x10 - 1 and 0x00 - 1 set it.
    f = (f & FLAG_C) | zeroFlag(r) | FLAG_N | ((v & 0xF) == 0 ? FLAG_H : 0);
    return r;
}

// ADD HL,rr keeps Z.
CPU_INLINE void addHL(u8& h, u8& l, u8& f, u16 v) {
    unsigned hl = (unsigned)((h << 8) | l);
    unsigned r = hl + v;
    // H is the carry out of bit 11 and C the carry out of bit 15; N is cleared. Example: 0x0FFF +
    // 0x0001 sets only H.
    f = (f & FLAG_Z) | (((hl & 0xFFF) + (v & 0xFFF)) > 0xFFF ? FLAG_H : 0) |
        (r > 0xFFFF ? FLAG_C : 0);
    h = (u8)(r >> 8);
    l = (u8)r;
}

// SP + e for ADD SP,e and LD HL,SP+e: flags come from the unsigned low-byte add.
CPU_INLINE u16 spPlusOffset(u16 sp, u8 e, u8& f) {
    // Z and N are cleared. Example: SP 0x00FF with e 0xFF (-1) gives 0x00FE with H and C set.
    f = (((sp & 0xF) + (e & 0xF)) > 0xF ? FLAG_H : 0) | (((sp & 0xFF) + e) > 0xFF ? FLAG_C : 0);
    return (u16)(sp + (i8)e);
}

// Prefixed shifts and rotates: Z from the result, N = H = 0.
CPU_INLINE u8 opRlc(u8 v, u8& f) {
    // Bit 7 moves to bit 0 and also into C.
    u8 r = (u8)((v << 1) | (v >> 7));
    f = zeroFlag(r) | ((v & 0x80) ? FLAG_C : 0);
    return r;
}
CPU_INLINE u8 opRrc(u8 v, u8& f) {
    u8 r = (u8)((v >> 1) | (v << 7));
    f = zeroFlag(r) | ((v & 0x01) ? FLAG_C : 0);
    return r;
}
CPU_INLINE u8 opRl(u8 v, u8& f) {
    // This is a nine-bit rotate: the old C enters bit 0 and the old bit 7 becomes C.
    u8 r = (u8)((v << 1) | carryIn(f));
    f = zeroFlag(r) | ((v & 0x80) ? FLAG_C : 0);
    return r;
}
CPU_INLINE u8 opRr(u8 v, u8& f) {
    u8 r = (u8)((v >> 1) | (carryIn(f) << 7));
    f = zeroFlag(r) | ((v & 0x01) ? FLAG_C : 0);
    return r;
}
CPU_INLINE u8 opSla(u8 v, u8& f) {
    u8 r = (u8)(v << 1);
    f = zeroFlag(r) | ((v & 0x80) ? FLAG_C : 0);
    return r;
}
CPU_INLINE u8 opSra(u8 v, u8& f) {
    // Bit 7 is kept, so the sign survives: 0x81 becomes 0xC0 with C set.
    u8 r = (u8)((v >> 1) | (v & 0x80));
    f = zeroFlag(r) | ((v & 0x01) ? FLAG_C : 0);
    return r;
}
CPU_INLINE u8 opSwap(u8 v, u8& f) {
    // The nibbles swap and C is cleared: 0xF0 becomes 0x0F.
    u8 r = (u8)((v << 4) | (v >> 4));
    f = zeroFlag(r);
    return r;
}
CPU_INLINE u8 opSrl(u8 v, u8& f) {
    u8 r = (u8)(v >> 1);
    f = zeroFlag(r) | ((v & 0x01) ? FLAG_C : 0);
    return r;
}
CPU_INLINE void opBit(u8 v, int n, u8& f) {
    // Z is set when bit n is clear. H is always set, N cleared and C kept; the operand is not
    // changed.
    f = (f & FLAG_C) | FLAG_H | ((v & (1 << n)) ? 0 : FLAG_Z);
}

// Runs the instruction at PC and returns its cycles.
CPU_INLINE i32 executeInstruction(CPU* cpu, MMU* mmu, GameBoyDebug* debug) {
    // The registers are worked on in place: every bus call would force locals
    // to be spilled anyway, and the record is already hot in the cache.
    u16& pc = cpu->PC;
    u16& sp = cpu->SP;
    u8& a = cpu->A;
    u8& f = cpu->F;
    u8& b = cpu->B;
    u8& c = cpu->C;
    u8& d = cpu->D;
    u8& e = cpu->E;
    u8& h = cpu->H;
    u8& l = cpu->L;
    // Set by the case taken; conditional jumps, calls and returns pick the larger count only when
    // the condition holds.
    i32 cyc;

// Instruction memory accesses use the bus's inline paths, so ROM banking, I/O side effects and
// write breakpoints all apply.
#define RD(address) readByte((u16)(address), mmu)
#define WR(value, address) writeByte((u8)(value), (u16)(address), mmu, debug)
#define HL ((u16)((h << 8) | l))
#define SET_HL(v) do { u16 v_ = (u16)(v); h = (u8)(v_ >> 8); l = (u8)v_; } while (0)
// SP drops by 2 before the word is written (low byte at SP, high byte at SP+1), so the stack grows
// downward. POP reads first and then raises SP.
#define PUSH(v) do { u16 pv_ = (u16)(v); sp = (u16)(sp - 2); writeWord(pv_, sp, mmu, debug); } while (0)
#define POP(dst) do { dst = readWord(sp, mmu); sp = (u16)(sp + 2); } while (0)

#define COND_NZ (!(f & FLAG_Z))
#define COND_Z (f & FLAG_Z)
#define COND_NC (!(f & FLAG_C))
#define COND_C (f & FLAG_C)

// INC r, DEC r, LD r,n of one register (opcodes base, base + 1, base + 2).
#define INC_DEC_LD(base, R) \
    case base: R = inc8(R, f); cyc = 4; break; \
    case base + 1: R = dec8(R, f); cyc = 4; break; \
    case base + 2: R = RD(pc); pc++; cyc = 8; break;

// LD rr,nn, INC rr, ADD HL,rr, DEC rr of one register pair.
#define PAIR_OPS(base, HI, LO) \
    case base + 0x01: { u16 nn = readWord(pc, mmu); pc += 2; HI = (u8)(nn >> 8); LO = (u8)nn; cyc = 12; } break; \
    case base + 0x03: { u16 v = (u16)(((HI << 8) | LO) + 1); HI = (u8)(v >> 8); LO = (u8)v; cyc = 8; } break; \
    case base + 0x09: addHL(h, l, f, (u16)((HI << 8) | LO)); cyc = 8; break; \
    case base + 0x0B: { u16 v = (u16)(((HI << 8) | LO) - 1); HI = (u8)(v >> 8); LO = (u8)v; cyc = 8; } break;

// LD DST,r for the eight source operands in opcode bits 0-2.
#define LD_ROW(base, DST) \
    case base + 0: DST = b; cyc = 4; break; \
    case base + 1: DST = c; cyc = 4; break; \
    case base + 2: DST = d; cyc = 4; break; \
    case base + 3: DST = e; cyc = 4; break; \
    case base + 4: DST = h; cyc = 4; break; \
    case base + 5: DST = l; cyc = 4; break; \
    case base + 6: DST = RD(HL); cyc = 8; break; \
    case base + 7: DST = a; cyc = 4; break;

// One ALU operation on A with the eight operands in opcode bits 0-2.
#define ALU_ROW(base, OP) \
    case base + 0: OP(a, f, b); cyc = 4; break; \
    case base + 1: OP(a, f, c); cyc = 4; break; \
    case base + 2: OP(a, f, d); cyc = 4; break; \
    case base + 3: OP(a, f, e); cyc = 4; break; \
    case base + 4: OP(a, f, h); cyc = 4; break; \
    case base + 5: OP(a, f, l); cyc = 4; break; \
    case base + 6: OP(a, f, RD(HL)); cyc = 8; break; \
    case base + 7: { u8 v = a; OP(a, f, v); cyc = 4; } break;

// A prefixed operation over the eight operands; x names the operand.
// _RW writes the result back, _RO (BIT) only reads it.
#define CB_ROW_RW(base, EXPR) \
    case base + 0: { u8& x = b; EXPR; cyc = 8; } break; \
    case base + 1: { u8& x = c; EXPR; cyc = 8; } break; \
    case base + 2: { u8& x = d; EXPR; cyc = 8; } break; \
    case base + 3: { u8& x = e; EXPR; cyc = 8; } break; \
    case base + 4: { u8& x = h; EXPR; cyc = 8; } break; \
    case base + 5: { u8& x = l; EXPR; cyc = 8; } break; \
    case base + 6: { u16 ad = HL; u8 x = RD(ad); EXPR; WR(x, ad); cyc = 16; } break; \
    case base + 7: { u8& x = a; EXPR; cyc = 8; } break;
// BIT on (HL) only reads the byte and never writes it back, so no write breakpoint fires.
#define CB_ROW_RO(base, EXPR) \
    case base + 0: { u8 x = b; EXPR; cyc = 8; } break; \
    case base + 1: { u8 x = c; EXPR; cyc = 8; } break; \
    case base + 2: { u8 x = d; EXPR; cyc = 8; } break; \
    case base + 3: { u8 x = e; EXPR; cyc = 8; } break; \
    case base + 4: { u8 x = h; EXPR; cyc = 8; } break; \
    case base + 5: { u8 x = l; EXPR; cyc = 8; } break; \
    case base + 6: { u8 x = RD(HL); EXPR; cyc = 16; } break; \
    case base + 7: { u8 x = a; EXPR; cyc = 8; } break;
// For bit n, BIT sits at 0x40 + 8n, RES at 0x80 + 8n and SET at 0xC0 + 8n. Example: SET 3,A is
// 0xC0 + 24 + 7 = 0xDF.
#define CB_BIT_ROWS(n) \
    CB_ROW_RO(0x40 + 8 * n, opBit(x, n, f)) \
    CB_ROW_RW(0x80 + 8 * n, x &= (u8)~(1u << n)) \
    CB_ROW_RW(0xC0 + 8 * n, x |= (u8)(1u << n))

// The offset is signed and added after PC has passed it, so an offset of 0xFE jumps back onto the
// JR itself.
#define JR_IF(COND) { i8 off = (i8)RD(pc); pc++; if (COND) { pc = (u16)(pc + off); cyc = 12; } else cyc = 8; }
#define JP_IF(COND) { u16 nn = readWord(pc, mmu); pc += 2; if (COND) { pc = nn; cyc = 16; } else cyc = 12; }
// The pushed return address is the one after the two operand bytes.
#define CALL_IF(COND) { u16 nn = readWord(pc, mmu); pc += 2; if (COND) { PUSH(pc); pc = nn; cyc = 24; } else cyc = 12; }
#define RET_IF(COND) { if (COND) { POP(pc); cyc = 20; } else cyc = 8; }
// The pushed address is the one after RST's single byte.
#define RST(vector) PUSH(pc); pc = vector; cyc = 16;
// The flag stays set and PC goes back onto the opcode, so resuming meets it again.
#define ILLEGAL() cpu->didHitIllegalOpcode = true; pc--; cyc = 4;

    // PC is advanced past the opcode before the case runs, so every operand read starts at pc.
    u8 opcode = RD(pc);
    pc++;
    switch (opcode) {
        case 0x00: cyc = 4; break;  // NOP
        case 0x02: WR(a, (b << 8) | c); cyc = 8; break;
        // The accumulator rotates clear Z, N and H after the shared helper and keep only C, unlike
        // their prefixed forms.
        case 0x07: a = opRlc(a, f); f &= FLAG_C; cyc = 4; break;  // RLCA
        // SP is stored low byte at nn and high byte at nn + 1.
        case 0x08: { u16 nn = readWord(pc, mmu); pc += 2; writeWord(sp, nn, mmu, debug); cyc = 20; } break;
        case 0x0A: a = RD((b << 8) | c); cyc = 8; break;
        case 0x0F: a = opRrc(a, f); f &= FLAG_C; cyc = 4; break;  // RRCA
        case 0x10: pc++; cyc = 4; break;  // STOP: skips its second byte and nothing else
        case 0x12: WR(a, (d << 8) | e); cyc = 8; break;
        case 0x17: a = opRl(a, f); f &= FLAG_C; cyc = 4; break;  // RLA
        // The + 1 steps over the offset byte before the offset is added.
        case 0x18: { i8 off = (i8)RD(pc); pc = (u16)(pc + 1 + off); cyc = 12; } break;
        case 0x1A: a = RD((d << 8) | e); cyc = 8; break;
        case 0x1F: a = opRr(a, f); f &= FLAG_C; cyc = 4; break;  // RRA
        case 0x20: JR_IF(COND_NZ) break;
        case 0x22: { u16 ad = HL; WR(a, ad); SET_HL(ad + 1); cyc = 8; } break;
        case 0x27: {  // DAA
            // Adjusts A to packed BCD using the C and H left by the preceding add (N clear) or
            // subtract (N set). Example: 0x15 + 0x27 = 0x3C with no flags becomes 0x3C + 0x06 =
            // 0x42.
            u8 carry = f & FLAG_C;
            if (!(f & FLAG_N)) {
                // The high correction is tested on A before the low one, and once it sets C, C
                // stays set in the result.
                if (carry || a > 0x99) { a = (u8)(a + 0x60); carry = FLAG_C; }
                if ((f & FLAG_H) || (a & 0x0F) > 9) a = (u8)(a + 0x06);
            } else {
                if (carry) a = (u8)(a - 0x60);
                if (f & FLAG_H) a = (u8)(a - 0x06);
            }
            // H is always cleared and N passes through.
            f = zeroFlag(a) | (f & FLAG_N) | carry;
            cyc = 4;
        } break;
        case 0x28: JR_IF(COND_Z) break;
        case 0x2A: { u16 ad = HL; a = RD(ad); SET_HL(ad + 1); cyc = 8; } break;
        case 0x2F: a = (u8)~a; f |= FLAG_N | FLAG_H; cyc = 4; break;  // CPL
        case 0x30: JR_IF(COND_NC) break;
        case 0x31: sp = readWord(pc, mmu); pc += 2; cyc = 12; break;
        case 0x32: { u16 ad = HL; WR(a, ad); SET_HL(ad - 1); cyc = 8; } break;
        case 0x33: sp++; cyc = 8; break;
        // This is a read-modify-write through the bus; C is kept as in INC r.
        case 0x34: { u16 ad = HL; u8 v = inc8(RD(ad), f); WR(v, ad); cyc = 12; } break;
        case 0x35: { u16 ad = HL; u8 v = dec8(RD(ad), f); WR(v, ad); cyc = 12; } break;
        case 0x36: { u8 n = RD(pc); pc++; WR(n, HL); cyc = 12; } break;
        case 0x37: f = (f & FLAG_Z) | FLAG_C; cyc = 4; break;  // SCF
        case 0x38: JR_IF(COND_C) break;
        case 0x39: addHL(h, l, f, sp); cyc = 8; break;
        case 0x3A: { u16 ad = HL; a = RD(ad); SET_HL(ad - 1); cyc = 8; } break;
        case 0x3B: sp--; cyc = 8; break;
        // CCF flips C, clears N and H, and keeps Z.
        case 0x3F: f = (f & FLAG_Z) | ((f & FLAG_C) ^ FLAG_C); cyc = 4; break;  // CCF

        // The macros expand the regular cases. The SP forms at 0x31, 0x33, 0x39 and 0x3B and the
        // (HL) forms at 0x34 to 0x36 are written out above because they do not fit the
        // register-pair macros.
        PAIR_OPS(0x00, b, c)
        PAIR_OPS(0x10, d, e)
        PAIR_OPS(0x20, h, l)

        INC_DEC_LD(0x04, b)
        INC_DEC_LD(0x0C, c)
        INC_DEC_LD(0x14, d)
        INC_DEC_LD(0x1C, e)
        INC_DEC_LD(0x24, h)
        INC_DEC_LD(0x2C, l)
        INC_DEC_LD(0x3C, a)

        LD_ROW(0x40, b)
        LD_ROW(0x48, c)
        LD_ROW(0x50, d)
        LD_ROW(0x58, e)
        LD_ROW(0x60, h)
        LD_ROW(0x68, l)
        LD_ROW(0x78, a)
        case 0x70: WR(b, HL); cyc = 8; break;
        case 0x71: WR(c, HL); cyc = 8; break;
        case 0x72: WR(d, HL); cyc = 8; break;
        case 0x73: WR(e, HL); cyc = 8; break;
        case 0x74: WR(h, HL); cyc = 8; break;
        case 0x75: WR(l, HL); cyc = 8; break;
        // HALT only sets the flag. stepCPUInline then idles 4 cycles per step until any enabled
        // interrupt is requested, which clears the flag even while interrupts are disabled.
        case 0x76: cpu->isHalted = true; cyc = 4; break;  // HALT
        case 0x77: WR(a, HL); cyc = 8; break;

        // Eight ALU operations times eight operands fill 0x80 to 0xBF.
        ALU_ROW(0x80, aluAdd)
        ALU_ROW(0x88, aluAdc)
        ALU_ROW(0x90, aluSub)
        ALU_ROW(0x98, aluSbc)
        ALU_ROW(0xA0, aluAnd)
        ALU_ROW(0xA8, aluXor)
        ALU_ROW(0xB0, aluOr)
        ALU_ROW(0xB8, aluCp)

        case 0xC0: RET_IF(COND_NZ) break;
        case 0xC1: { u16 v; POP(v); b = (u8)(v >> 8); c = (u8)v; cyc = 12; } break;
        case 0xC2: JP_IF(COND_NZ) break;
        // pc is not advanced past the operand because the jump replaces it.
        case 0xC3: pc = readWord(pc, mmu); cyc = 16; break;
        case 0xC4: CALL_IF(COND_NZ) break;
        case 0xC5: PUSH((b << 8) | c); cyc = 16; break;
        case 0xC6: aluAdd(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xC7: RST(0x00) break;
        case 0xC8: RET_IF(COND_Z) break;
        case 0xC9: POP(pc); cyc = 16; break;
        case 0xCA: JP_IF(COND_Z) break;
        case 0xCB: {
            // The second byte, read at pc, selects one of 256 prefixed operations, with the
            // operand in bits 0 to 2.
            u8 op = RD(pc);
            pc++;
            switch (op) {
                CB_ROW_RW(0x00, x = opRlc(x, f))
                CB_ROW_RW(0x08, x = opRrc(x, f))
                CB_ROW_RW(0x10, x = opRl(x, f))
                CB_ROW_RW(0x18, x = opRr(x, f))
                CB_ROW_RW(0x20, x = opSla(x, f))
                CB_ROW_RW(0x28, x = opSra(x, f))
                CB_ROW_RW(0x30, x = opSwap(x, f))
                CB_ROW_RW(0x38, x = opSrl(x, f))
                CB_BIT_ROWS(0)
                CB_BIT_ROWS(1)
                CB_BIT_ROWS(2)
                CB_BIT_ROWS(3)
                CB_BIT_ROWS(4)
                CB_BIT_ROWS(5)
                CB_BIT_ROWS(6)
                CB_BIT_ROWS(7)
            }
        } break;
        case 0xCC: CALL_IF(COND_Z) break;
        case 0xCD: { u16 nn = readWord(pc, mmu); pc += 2; PUSH(pc); pc = nn; cyc = 24; } break;
        case 0xCE: aluAdc(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xCF: RST(0x08) break;

        case 0xD0: RET_IF(COND_NC) break;
        case 0xD1: { u16 v; POP(v); d = (u8)(v >> 8); e = (u8)v; cyc = 12; } break;
        case 0xD2: JP_IF(COND_NC) break;
        case 0xD4: CALL_IF(COND_NC) break;
        case 0xD5: PUSH((d << 8) | e); cyc = 16; break;
        case 0xD6: aluSub(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xD7: RST(0x10) break;
        case 0xD8: RET_IF(COND_C) break;
        // RETI sets the enable at once, so an interrupt already pending is taken at the start of
        // the next step.
        case 0xD9: POP(pc); cpu->enableInterrupts = true; cyc = 20; break;  // RETI
        case 0xDA: JP_IF(COND_C) break;
        case 0xDC: CALL_IF(COND_C) break;
        case 0xDE: aluSbc(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xDF: RST(0x18) break;

        // High-page forms address 0xFF00 plus an 8-bit offset, which covers the I/O registers and
        // high RAM.
        case 0xE0: { u8 n = RD(pc); pc++; WR(a, 0xFF00 | n); cyc = 12; } break;
        case 0xE1: { u16 v; POP(v); h = (u8)(v >> 8); l = (u8)v; cyc = 12; } break;
        case 0xE2: WR(a, 0xFF00 | c); cyc = 8; break;
        case 0xE5: PUSH(HL); cyc = 16; break;
        case 0xE6: aluAnd(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xE7: RST(0x20) break;
        case 0xE8: { u8 n = RD(pc); pc++; sp = spPlusOffset(sp, n, f); cyc = 16; } break;
        case 0xE9: pc = HL; cyc = 4; break;
        case 0xEA: { u16 nn = readWord(pc, mmu); pc += 2; WR(a, nn); cyc = 16; } break;
        case 0xEE: aluXor(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xEF: RST(0x28) break;

        case 0xF0: { u8 n = RD(pc); pc++; a = RD(0xFF00 | n); cyc = 12; } break;
        // POP AF drops the low nibble of F.
        case 0xF1: { u16 v; POP(v); a = (u8)(v >> 8); f = (u8)(v & 0xF0); cyc = 12; } break;
        case 0xF2: a = RD(0xFF00 | c); cyc = 8; break;
        case 0xF3: cpu->enableInterrupts = false; cyc = 4; break;  // DI
        case 0xF5: PUSH((a << 8) | f); cyc = 16; break;
        case 0xF6: aluOr(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xF7: RST(0x30) break;
        case 0xF8: { u8 n = RD(pc); pc++; SET_HL(spPlusOffset(sp, n, f)); cyc = 12; } break;
        case 0xF9: sp = HL; cyc = 8; break;
        case 0xFA: { u16 nn = readWord(pc, mmu); pc += 2; a = RD(nn); cyc = 16; } break;
        case 0xFB: cpu->enableInterrupts = true; cyc = 4; break;  // EI, effective at once
        case 0xFE: aluCp(a, f, RD(pc)); pc++; cyc = 8; break;
        case 0xFF: RST(0x38) break;

        // These are the eleven opcodes with no instruction.
        case 0xD3: case 0xDB: case 0xDD: case 0xE3: case 0xE4: case 0xEB:
        case 0xEC: case 0xED: case 0xF4: case 0xFC: case 0xFD:
            ILLEGAL() break;
    }
    // Keeps the low four bits of F zero after every instruction, whatever a helper or POP
    // produced.
    f &= 0xF0;
    return cyc;

#undef RD
#undef WR
#undef HL
#undef SET_HL
#undef PUSH
#undef POP
#undef COND_NZ
#undef COND_Z
#undef COND_NC
#undef COND_C
#undef INC_DEC_LD
#undef PAIR_OPS
#undef LD_ROW
#undef ALU_ROW
#undef CB_ROW_RW
#undef CB_ROW_RO
#undef CB_BIT_ROWS
#undef JR_IF
#undef JP_IF
#undef CALL_IF
#undef RET_IF
#undef RST
#undef ILLEGAL
}

}  // namespace cpu_detail

using cpu_detail::executeInstruction;

// Each call first serves at most one interrupt, then runs one instruction or one idle halted step,
// and adds the total to instructionCycles and totalCycles.
inline __attribute__((always_inline)) void stepCPUInline(CPU* cpu, MMU* mmu, GameBoyDebug* debug) {
    // This value stays in place when the breakpoint check returns early.
    cpu->instructionCycles = 4;
    i32 dispatchCycles = 0;

    u8 pending = mmu->requestedInterrupts & mmu->enabledInterrupts;
    if (__builtin_expect(pending != 0, 0)) {
        // Any requested and enabled source wakes a halted CPU, even while the master enable is
        // off.
        cpu->isHalted = false;
        // Bits 5-7 may be pending but have no vector.
        u8 dispatchable = pending & 0x1F;
        if (cpu->enableInterrupts && dispatchable) {
            // The lowest set bit wins. Example: pending 0x14 serves bit 2 and jumps to 0x0050.
            int bit = __builtin_ctz(dispatchable);
            cpu->SP = (u16)(cpu->SP - 2);
            // PC is pushed as a call would push it. Only the served bit is then cleared; the
            // others stay requested.
            writeWord(cpu->PC, cpu->SP, mmu, debug);
            cpu->PC = interruptRoutineAddresses[bit];
            mmu->requestedInterrupts &= (u8)~(1u << bit);
            // Further dispatch is blocked until the handler re-enables interrupts, for example
            // with RETI.
            cpu->enableInterrupts = false;
            // A hit stops before the handler's first instruction; the step then
            // reports only its initial 4 cycles.
            if (areBreakpointChecksOn(debug) && checkPCBreakpoints(cpu, debug)) return;
            // Dispatch costs 20 cycles, on top of the handler instruction that runs in the same
            // step.
            dispatchCycles = 20;
        }
    }

    i32 cycles;
    if (__builtin_expect(cpu->isHalted, 0)) {
        // A halted step masks F just as executeInstruction would.
        cpu->F &= 0xF0;
        cycles = 4;
    } else {
        cycles = executeInstruction(cpu, mmu, debug);
    }
    cycles += dispatchCycles;
    cpu->instructionCycles = cycles;
    // On a breakpoint hit during dispatch this is skipped, so totalCycles does not advance for
    // that step.
    cpu->totalCycles += cycles;
}
