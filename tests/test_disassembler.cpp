/*
 * Checks the debugger's Game Boy disassembler against a ROM-only machine in three ways: single
 * instructions decoded from bytes poked into memory, the whole-address-space listing that
 * rebuildDisassembly builds into a GameBoyDebug, and the text search over that listing. Each
 * listing or search test calls rebuildDisassembly before it reads numDisassemblyLines,
 * disassemblyLineAddresses or disassembledInstructions. The first two are indexed by line, while
 * instruction text is indexed by address. Search state lives in the GameBoyDebug and carries from
 * one search call to the next: searchText, searchResultLine, hasSearchResult and
 * isSearchTextNotFound.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "core/bus.h"
#include "debugger/disassembler.h"
#include "tests/support.h"

namespace {

// A ROM-only machine; code is placed in work RAM at 0xC000.
struct Machine : RomOnlyMachine {
    // Bytes go through writeByte in order with the address post-incremented, so they land at
    // consecutive addresses, and a u16 address wraps from 0xFFFF to 0x0000.
    void poke(u16 address, std::initializer_list<u8> bytes) {
        for (u8 b : bytes) writeByte(b, address++, mmu.get(), nullptr);
    }
    std::string disassemble(u16 address, i32* length = nullptr) {
        char text[32];
        // Prefilling with 'x' leaves no zero byte in the buffer, so the length check below passes
        // only if the disassembler wrote its own terminator within the 32 bytes.
        memset(text, 'x', sizeof(text));
        i32 n = disassembleInstructionAtAddress(address, mmu.get(), text);
        if (length) *length = n;
        EXPECT_LT(strlen(text), 32u);
        return text;
    }
};

// Every unprefixed opcode followed by the bytes 34 12: n = $34, nn = $1234, e = 52.
// The register-to-register loads and the ALU block are checked separately.
struct Expected { const char* text; i32 length; };
// Indexed by opcode. The empty rows for 0x40 to 0xBF are never read because the test builds those
// names itself. 0xCB reads as SWAP H of length 2 because its next byte, 0x34, is taken as the
// prefixed opcode: 0x34 >> 3 & 7 = 6 selects SWAP and 0x34 & 7 = 4 selects H.
const Expected UNPREFIXED[256] = {
    {"NOP", 1}, {"LD BC, $1234", 3}, {"LD (BC), A", 1}, {"INC BC", 1},
    {"INC B", 1}, {"DEC B", 1}, {"LD B, $34", 2}, {"RLCA", 1},
    {"LD ($1234), SP", 3}, {"ADD HL, BC", 1}, {"LD A, (BC)", 1}, {"DEC BC", 1},
    {"INC C", 1}, {"DEC C", 1}, {"LD C, $34", 2}, {"RRCA", 1},
    {"STOP 0", 2}, {"LD DE, $1234", 3}, {"LD (DE), A", 1}, {"INC DE", 1},
    {"INC D", 1}, {"DEC D", 1}, {"LD D, $34", 2}, {"RLA", 1},
    {"JR 52", 2}, {"ADD HL, DE", 1}, {"LD A, (DE)", 1}, {"DEC DE", 1},
    {"INC E", 1}, {"DEC E", 1}, {"LD E, $34", 2}, {"RRA", 1},
    {"JR NZ, 52", 2}, {"LD HL, $1234", 3}, {"LD (HL+), A", 1}, {"INC HL", 1},
    {"INC H", 1}, {"DEC H", 1}, {"LD H, $34", 2}, {"DAA", 1},
    {"JR Z, 52", 2}, {"ADD HL, HL", 1}, {"LD A, (HL+)", 1}, {"DEC HL", 1},
    {"INC L", 1}, {"DEC L", 1}, {"LD L, $34", 2}, {"CPL", 1},
    {"JR NC, 52", 2}, {"LD SP, $1234", 3}, {"LD (HL-), A", 1}, {"INC SP", 1},
    {"INC (HL)", 1}, {"DEC (HL)", 1}, {"LD (HL), $34", 2}, {"SCF", 1},
    {"JR C, 52", 2}, {"ADD HL, SP", 1}, {"LD A, (HL-)", 1}, {"DEC SP", 1},
    {"INC A", 1}, {"DEC A", 1}, {"LD A, $34", 2}, {"CCF", 1},
    // 0x40 to 0xBF: below
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {"RET NZ", 1}, {"POP BC", 1}, {"JP NZ, $1234", 3}, {"JP $1234", 3},
    {"CALL NZ, $1234", 3}, {"PUSH BC", 1}, {"ADD $34", 2}, {"RST $0", 1},
    {"RET Z", 1}, {"RET", 1}, {"JP Z, $1234", 3}, {"SWAP H", 2},
    {"CALL Z, $1234", 3}, {"CALL $1234", 3}, {"ADC $34", 2}, {"RST $8", 1},
    {"RET NC", 1}, {"POP DE", 1}, {"JP NC, $1234", 3}, {"Illegal", 1},
    {"CALL NC, $1234", 3}, {"PUSH DE", 1}, {"SUB $34", 2}, {"RST $10", 1},
    {"RET C", 1}, {"RETI", 1}, {"JP C, $1234", 3}, {"Illegal", 1},
    {"CALL C, $1234", 3}, {"Illegal", 1}, {"SBC $34", 2}, {"RST $18", 1},
    {"LD ($FF00+$34), A", 2}, {"POP HL", 1}, {"LD ($FF00+C), A", 1}, {"Illegal", 1},
    {"Illegal", 1}, {"PUSH HL", 1}, {"AND $34", 2}, {"RST $20", 1},
    {"ADD SP, 52", 2}, {"JP (HL)", 1}, {"LD ($1234), A", 3}, {"Illegal", 1},
    {"Illegal", 1}, {"Illegal", 1}, {"XOR $34", 2}, {"RST $28", 1},
    {"LD A, ($FF00+$34)", 2}, {"POP AF", 1}, {"LD A, ($FF00+C)", 1}, {"DI", 1},
    {"Illegal", 1}, {"PUSH AF", 1}, {"OR $34", 2}, {"RST $30", 1},
    {"LD HL, SP+52", 2}, {"LD SP, HL", 1}, {"LD A, ($1234)", 3}, {"EI", 1},
    {"Illegal", 1}, {"Illegal", 1}, {"CP $34", 2}, {"RST $38", 1},
};

// Operand names in the order of the three-bit register field; index 6 is the byte at HL.
const char* const R8[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};

TEST(Disassembler, EveryUnprefixedOpcode) {
    Machine m;
    const char* const alu[8] = {"ADD", "ADC", "SUB", "SBC", "AND", "XOR", "OR", "CP"};
    for (int op = 0; op < 256; op++) {
        // Opcode, then 0x34 and 0x12. A 16-bit operand therefore reads little-endian as $1234, and
        // an 8-bit one as $34, or as 52 when it is a signed offset.
        m.poke(0xC000, {(u8)op, 0x34, 0x12});
        std::string expected;
        i32 expectedLength = 1;
        // 0x76 lies in the LD block but the formula would make it LD (HL), (HL), so it is taken
        // out first. Otherwise bits 3 to 5 pick the first name and bits 0 to 2 the second: 0x41
        // gives LD B, C, and 0x9E gives SBC (HL).
        if (op == 0x76) expected = "HALT";
        else if (op >= 0x40 && op < 0x80) expected = std::string("LD ") + R8[(op >> 3) & 7] + ", " + R8[op & 7];
        else if (op >= 0x80 && op < 0xC0) expected = std::string(alu[(op >> 3) & 7]) + " " + R8[op & 7];
        else {
            expected = UNPREFIXED[op].text;
            expectedLength = UNPREFIXED[op].length;
        }
        i32 length = 0;
        EXPECT_EQ(m.disassemble(0xC000, &length), expected) << "opcode " << std::hex << op;
        EXPECT_EQ(length, expectedLength) << "opcode " << std::hex << op;
    }
}

TEST(Disassembler, PrefixedOpcodes) {
    struct Case { u8 b; const char* text; };
    const Case cases[] = {
        {0x00, "RLC B"}, {0x09, "RRC C"}, {0x12, "RL D"}, {0x1B, "RR E"},
        {0x24, "SLA H"}, {0x2D, "SRA L"}, {0x36, "SWAP (HL)"}, {0x3F, "SRL A"},
        {0x40, "BIT 0, B"}, {0x7E, "BIT 7, (HL)"}, {0x5F, "BIT 3, A"},
        {0x80, "RES 0, B"}, {0xB9, "RES 7, C"}, {0xC2, "SET 0, D"}, {0xFF, "SET 7, A"},
    };
    Machine m;
    for (const Case& c : cases) {
        // Every CB instruction is two bytes. For 0x7E, bits 3 to 5 give bit 7 and bits 0 to 2 give
        // (HL).
        m.poke(0xC000, {0xCB, c.b});
        i32 length = 0;
        EXPECT_EQ(m.disassemble(0xC000, &length), c.text);
        EXPECT_EQ(length, 2);
    }
}

TEST(Disassembler, SignedOffsetsPrintTheRawOffset) {
    struct Case { u8 op, e; const char* text; };
    // The offset byte is shown as a signed number, not as a jump target: 0xFE is -2 and 0x80 is
    // -128. For 0xF8 the sign is printed after the plus as it stands.
    const Case cases[] = {
        {0x18, 0xFE, "JR -2"}, {0x38, 0x80, "JR C, -128"}, {0xE8, 0xFB, "ADD SP, -5"},
        {0xF8, 0xFB, "LD HL, SP+-5"}, {0xF8, 0x7F, "LD HL, SP+127"},
    };
    Machine m;
    for (const Case& c : cases) {
        m.poke(0xC000, {c.op, c.e});
        EXPECT_EQ(m.disassemble(0xC000), c.text);
    }
}

TEST(Disassembler, OperandsPastTheEndAreReadFromZero) {
    Machine m;
    // The operand of an instruction at 0xFFFF is read from ROM address 0, so with 0xCB in IE the
    // prefixed opcode is 0x37, which is SWAP A.
    m.rom[0] = 0x37;
    m.mmu->enabledInterrupts = 0xCB;  // 0xFFFF is IE
    EXPECT_EQ(m.disassemble(0xFFFF), "SWAP A");
    // A JP at 0xFFFE takes its low byte 0x34 from IE at 0xFFFF and its high byte 0x12 from ROM
    // address 0.
    m.poke(0xFFFE, {0xC3});
    m.mmu->enabledInterrupts = 0x34;
    m.rom[0] = 0x12;
    EXPECT_EQ(m.disassemble(0xFFFE), "JP $1234");
}

// -------------------------------------------------------------- listing

struct Listing : testing::Test {
    Machine m;
    std::unique_ptr<GameBoyDebug> debug{new GameBoyDebug()};
};

TEST_F(Listing, CoversTheWholeAddressSpaceIncludingItsLastInstruction) {
    // With zero operands the JP reads JP $0 and is three bytes long, so the zeros that follow
    // decode as one-byte NOPs.
    m.rom[0x0000] = 0xC3;  // JP nn: lines at 0, 3, 4, ...
    rebuildDisassembly(debug.get(), m.mmu.get());

    i64 lines = debug->numDisassemblyLines;
    ASSERT_GT(lines, 1);
    EXPECT_EQ(debug->disassemblyLineAddresses[0], 0x0000);
    EXPECT_EQ(debug->disassemblyLineAddresses[1], 0x0003);
    for (i64 i = 1; i < lines; i++) {
        ASSERT_GT(debug->disassemblyLineAddresses[i], debug->disassemblyLineAddresses[i - 1]);
    }
    EXPECT_EQ(std::string(debug->disassembledInstructions[0]), "JP $0");
    // disassembledInstructions is indexed by address, not by line, so the last line's text is
    // looked up through its address.
    u16 last = debug->disassemblyLineAddresses[lines - 1];
    i32 length = 0;
    EXPECT_EQ(m.disassemble(last, &length), std::string(debug->disassembledInstructions[last]));
    // last + length is computed as int, so it can reach 0x10000 without wrapping. A result at or
    // above that means the final instruction runs to the top of memory.
    EXPECT_GE(last + length, 0x10000);  // the listing reaches the end of the address space
}

TEST_F(Listing, TheLineOfAnAddressIsTheFirstNotBelowIt) {
    m.rom[0x0000] = 0xC3;  // 0x0000 JP, 0x0003 NOP, 0x0004 NOP, ...
    rebuildDisassembly(debug.get(), m.mmu.get());
    EXPECT_EQ(disassemblyLineForAddress(debug.get(), 0x0000), 0);
    EXPECT_EQ(disassemblyLineForAddress(debug.get(), 0x0001), 1);  // inside the JP
    EXPECT_EQ(disassemblyLineForAddress(debug.get(), 0x0004), 2);
    debug->numDisassemblyLines = 3;  // listing ends at 0x0004
    EXPECT_EQ(disassemblyLineForAddress(debug.get(), 0x0005), 0);
}

// --------------------------------------------------------------- search

TEST(DisassemblySearch, LineMatching) {
    struct Case { const char* line; const char* search; bool matches; };
    // The cases show that matching ignores case and finds the search text anywhere in the line,
    // and that an empty search matches.
    const Case cases[] = {
        {"LD A, $34", "ld a", true},
        {"LD A, $34", "$34", true},
        {"LD A, $34", "", true},
        {"CPL", "PL", true},
        {"NOP", "NOPE", false},
        {"aab", "ab", true},  // the a that broke a partial match starts the hit
        {"CALL $2235", "235", true},
        {"JP $1123", "12", true},
        {"LD A, ($FF00+$12), A ; 1234567z", "7Z", true},  // the last of 31 characters
        {"xaab", "aab", true},
        {"JP $1234", "jp $", true},
        {"RET", "xyz", false},
    };
    for (const Case& c : cases) {
        char line[32] = {};
        // The line is copied into a zeroed 32-byte buffer, keeping at most 31 characters and a
        // terminator.
        strncpy(line, c.line, sizeof(line) - 1);
        EXPECT_EQ(disassemblyLineMatches(line, c.search), c.matches) << c.line << " / " << c.search;
    }
}

struct Search : Listing {
    // The CALLs have zero operands, so each reads CALL $0 and is three bytes long. The NOPs
    // between them give one line per byte from 0x0003 to 0x000F.
    void SetUp() override {
        // 0x0000 CALL nn, then NOPs; a CALL again at 0x0010 and 0x0020.
        for (u16 a : {0x0000, 0x0010, 0x0020}) m.rom[a] = 0xCD;
        rebuildDisassembly(debug.get(), m.mmu.get());
        // Cutting the listing at 0x0030 leaves exactly three lines containing "call", so a forward
        // search past 0x0020 finds nothing.
        debug->numDisassemblyLines = lineOf(0x0030);  // keep the registers' bytes out of it
        strcpy(debug->searchText, "call");
    }
    i64 lineOf(u16 address) { return disassemblyLineForAddress(debug.get(), address); }
};

TEST_F(Search, ForwardStartsAfterTheLastHitAndFromLineOne) {
    EXPECT_TRUE(searchDisassemblyForward(debug.get()));  // line 0 is not looked at the first time
    EXPECT_EQ(debug->searchResultLine, lineOf(0x0010));
    EXPECT_TRUE(debug->hasSearchResult);
    EXPECT_FALSE(debug->isSearchTextNotFound);
    EXPECT_TRUE(searchDisassemblyForward(debug.get()));
    EXPECT_EQ(debug->searchResultLine, lineOf(0x0020));

    // No CALL follows 0x0020, so the search fails and leaves searchResultLine where it was.
    EXPECT_FALSE(searchDisassemblyForward(debug.get()));
    EXPECT_TRUE(debug->isSearchTextNotFound);
    EXPECT_TRUE(debug->hasSearchResult);  // the last hit stays
    EXPECT_EQ(debug->searchResultLine, lineOf(0x0020));

    EXPECT_TRUE(searchDisassemblyBackward(debug.get()));
    EXPECT_FALSE(debug->isSearchTextNotFound);
    EXPECT_EQ(debug->searchResultLine, lineOf(0x0010));
    EXPECT_TRUE(searchDisassemblyBackward(debug.get()));
    EXPECT_EQ(debug->searchResultLine, 0);
}

TEST_F(Listing, SearchFindsTextInsideARepeatedDigit) {
    // The operands give $2235 and $1123. Finding "235" and "12" each needs a partial match that
    // breaks on a repeated digit, so the matcher must restart from the second 2 or the second 1.
    const u8 code[] = {0xCD, 0x35, 0x22, 0xC3, 0x23, 0x11};  // CALL $2235; JP $1123
    memcpy(&m.rom[0x0010], code, sizeof(code));
    rebuildDisassembly(debug.get(), m.mmu.get());
    const i64 call = disassemblyLineForAddress(debug.get(), 0x0010);
    const i64 jump = disassemblyLineForAddress(debug.get(), 0x0013);
    ASSERT_STREQ(debug->disassembledInstructions[0x0010], "CALL $2235");
    ASSERT_STREQ(debug->disassembledInstructions[0x0013], "JP $1123");

    strcpy(debug->searchText, "235");
    ASSERT_TRUE(searchDisassemblyForward(debug.get()));
    EXPECT_EQ(debug->searchResultLine, call);
    strcpy(debug->searchText, "12");
    ASSERT_TRUE(searchDisassemblyForward(debug.get()));
    EXPECT_EQ(debug->searchResultLine, jump);
    // Setting the line past the jump shows that the backward search starts one line above the
    // current result.
    debug->searchResultLine = jump + 1;
    ASSERT_TRUE(searchDisassemblyBackward(debug.get()));
    EXPECT_EQ(debug->searchResultLine, jump);
}

TEST_F(Search, BackwardFromLineZeroOnlyReportsNotFound) {
    EXPECT_FALSE(searchDisassemblyBackward(debug.get()));
    EXPECT_TRUE(debug->isSearchTextNotFound);
    EXPECT_FALSE(debug->hasSearchResult);
    EXPECT_EQ(debug->searchResultLine, 0);
}

}  // namespace
