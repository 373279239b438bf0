/*
 * Exercises the debugger's breakpoint slots and the three checks that consult them. addBreakpoint,
 * deleteBreakpoint, togglePCBreakpoint and clearAllBreakpoints manage a fixed table of 16 slots
 * counted by numBreakpoints. writeByte runs the memory-write check, and step runs the register and
 * PC checks; each check reports a hit by pointing hitBreakpoint at a slot. Tests that execute code
 * build a DebugMachine with PROGRAM and call runToProgram, which leaves PC at 0x0150, the
 * program's first instruction. formatBreakpointDescription is tested apart, on hand-built
 * Breakpoint values.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "core/bus.h"
#include "core/step.h"
#include "debugger/breakpoints.h"
#include "tests/test_debugger_machine.h"

namespace {

using Cond = BreakpointExpectedValueType;

// Steps until a breakpoint fires; the number of the instruction that fired
// it (0 = the first one stepped), or -1 when none did within the limit.
int stepUntilHit(DebugMachine& m, int limit) {
    for (int i = 0; i < limit; i++) {
        step(m.cpu, m.mmu, m.debug, 50);
        // The loop only reads hitBreakpoint and never clears it, so callers start from a fresh
        // machine or reset it themselves; a hit already set would come back as index 0.
        if (m.debug->hitBreakpoint) return i;
    }
    return -1;
}

// After the entry point: LD A,$05 / LD A,$05 / XOR A / LD BC,$1234 / PUSH BC / JR -2.
const std::vector<u8> PROGRAM = {0x3E, 0x05, 0x3E, 0x05, 0xAF, 0x01, 0x34, 0x12, 0xC5, 0x18, 0xFE};

// ------------------------------------------------------------------ slots

TEST(BreakpointSlots, AddFillsTheFirstFreeSlotFromAClearedSlot) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    // Filling the slot with 0xFF bytes means every field checked below, oldValue and newValue back
    // at 0 included, must have been written by addBreakpoint. Clearing isActive marks the slot
    // free.
    memset(&d->breakpoints[0], 0xFF, sizeof(Breakpoint));
    d->breakpoints[0].isActive = false;

    addBreakpoint(d, 0xC123, nullptr, Hardware, Cond::CustomValue, Equal, 0x42);
    const Breakpoint& b = d->breakpoints[0];
    EXPECT_TRUE(b.isActive);
    EXPECT_FALSE(b.isDisabled);
    EXPECT_EQ(b.type, Hardware);
    EXPECT_EQ(b.address, 0xC123);
    EXPECT_EQ(b.expectedValueType, Cond::CustomValue);
    EXPECT_EQ(b.op, Equal);
    EXPECT_EQ(b.expectedValue, 0x42);
    EXPECT_EQ(b.oldValue, 0);
    EXPECT_EQ(b.newValue, 0);
    EXPECT_EQ(d->numBreakpoints, 1);

    // The second add takes slot 1, the next free one, and copies the register name into it.
    addBreakpoint(d, 0xFFFF, "HL", Register, Cond::AnyValue, Equal, 0);
    EXPECT_STREQ(d->breakpoints[1].registerName, "HL");
    EXPECT_EQ(d->numBreakpoints, 2);
}

TEST(BreakpointSlots, FullSlotsAddNothingAndDeletingFreesOneForReuse) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    // Sixteen adds fill every slot. The seventeenth returns false and changes neither the count
    // nor any address.
    for (int i = 0; i < 16; i++) EXPECT_TRUE(addBreakpoint(d, (u16)i, nullptr, PC, Cond::None, Equal, 0));
    EXPECT_FALSE(addBreakpoint(d, 0x99, nullptr, PC, Cond::None, Equal, 0));
    EXPECT_EQ(d->numBreakpoints, 16);
    for (const Breakpoint& b : d->breakpoints) EXPECT_NE(b.address, 0x99);

    d->hitBreakpoint = &d->breakpoints[5];
    deleteBreakpoint(&d->breakpoints[5], d);
    EXPECT_FALSE(d->breakpoints[5].isActive);
    EXPECT_EQ(d->numBreakpoints, 15);
    EXPECT_EQ(d->hitBreakpoint, &d->breakpoints[5]);  // left pointing at the freed slot

    // Slot 5 is now the first free slot, so the add lands there and takes the new op.
    EXPECT_TRUE(addBreakpoint(d, 0x99, nullptr, PC, Cond::None, LessThan, 0));
    EXPECT_EQ(d->breakpoints[5].address, 0x99);
    EXPECT_EQ(d->breakpoints[5].op, LessThan);
    EXPECT_EQ(d->numBreakpoints, 16);

    // Clearing resets the count and every slot's isActive flag.
    clearAllBreakpoints(d);
    EXPECT_EQ(d->numBreakpoints, 0);
    for (const Breakpoint& b : d->breakpoints) EXPECT_FALSE(b.isActive);
}

TEST(BreakpointSlots, ThePCToggleMatchesOnlyEqualPCSlotsEnabledOrNot) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    // Both slots sit at 0x200 but fail the toggle's match, one by op and one by type. The toggle
    // therefore adds a third slot, of type PC with op Equal.
    addBreakpoint(d, 0x200, nullptr, PC, Cond::None, LessThan, 0);
    addBreakpoint(d, 0x200, nullptr, Hardware, Cond::AnyValue, Equal, 1);
    togglePCBreakpoint(0x200, d);  // neither of those counts: a new slot
    ASSERT_EQ(d->numBreakpoints, 3);
    EXPECT_EQ(pcBreakpointForAddress(0x200, d), &d->breakpoints[2]);
    EXPECT_EQ(d->breakpoints[2].op, Equal);

    // A disabled slot still matches, so the second toggle deletes it and the lookup then finds
    // nothing.
    d->breakpoints[2].isDisabled = true;
    togglePCBreakpoint(0x200, d);
    EXPECT_FALSE(d->breakpoints[2].isActive);
    EXPECT_EQ(d->numBreakpoints, 2);
    EXPECT_EQ(pcBreakpointForAddress(0x200, d), nullptr);
}

TEST(BreakpointSlots, HardwareLookupTakesTheFirstMatchingSlotInUse) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::CustomValue, Equal, 1);  // other condition
    addBreakpoint(d, 0xC001, nullptr, Hardware, Cond::AnyValue, Equal, 1);    // other address
    addBreakpoint(d, 0xC000, nullptr, PC, Cond::AnyValue, Equal, 1);          // other type
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::AnyValue, LessThan, 1); // other op
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::AnyValue, Equal, 1);    // slot 4
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::AnyValue, Equal, 1);    // its twin
    d->breakpoints[4].isDisabled = true;
    // The lookup needs address, type Hardware, the given condition and op Equal to match. Slot 4
    // is returned although it is disabled. After it is deleted, the search reaches its twin in
    // slot 5, and a different condition matches no slot.
    EXPECT_EQ(hardwareBreakpointForAddress(0xC000, Cond::AnyValue, d), &d->breakpoints[4]);
    deleteBreakpoint(&d->breakpoints[4], d);
    EXPECT_EQ(hardwareBreakpointForAddress(0xC000, Cond::AnyValue, d), &d->breakpoints[5]);
    EXPECT_EQ(hardwareBreakpointForAddress(0xC000, Cond::BitsAreSet, d), nullptr);
}

// ---------------------------------------------------- memory-write check

TEST(MemoryWriteBreakpoints, ConditionsAgainstTheWrittenValue) {
    struct Case { Cond condition; u16 expected; u8 value; bool fires; };
    // CustomValue compares the whole byte, so an expected 0 matches a written 0. BitsAreSet needs
    // every expected bit set: 0x91 & 0x81 is 0x81 and fires, but 0x80 & 0x81 is 0x80 and does not.
    // BitsAreCleared needs all of them clear: 0x7E & 0x81 is 0 and fires, but 0x01 & 0x81 is 0x01.
    // None never fires.
    const Case cases[] = {
        {Cond::AnyValue, 1, 0x00, true},
        {Cond::CustomValue, 0x42, 0x42, true},
        {Cond::CustomValue, 0x42, 0x43, false},
        {Cond::CustomValue, 0x00, 0x00, true},
        {Cond::BitsAreSet, 0x81, 0x91, true},
        {Cond::BitsAreSet, 0x81, 0x80, false},
        {Cond::BitsAreCleared, 0x81, 0x7E, true},
        {Cond::BitsAreCleared, 0x81, 0x01, false},
        {Cond::None, 0, 0x00, false},
    };
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "condition " << (int)c.condition << " value " << (int)c.value);
        // Each case starts from a cleared table and a null hit. 0x5A is written before the
        // breakpoint exists, so the old value is known and the setup write cannot fire.
        clearAllBreakpoints(d);
        d->hitBreakpoint = nullptr;
        writeByte(0x5A, 0xC000, m.mmu, d);
        addBreakpoint(d, 0xC000, nullptr, Hardware, c.condition, Equal, c.expected);
        writeByte(c.value, 0xC001, m.mmu, d);  // another address never fires
        EXPECT_EQ(d->hitBreakpoint, nullptr);

        writeByte(c.value, 0xC000, m.mmu, d);
        EXPECT_EQ(readByte(0xC000, m.mmu), c.value);  // the write goes ahead
        if (c.fires) {
            ASSERT_EQ(d->hitBreakpoint, &d->breakpoints[0]);
            EXPECT_EQ(d->breakpoints[0].oldValue, 0x5A);
            EXPECT_EQ(d->breakpoints[0].newValue, c.value);
        } else {
            EXPECT_EQ(d->hitBreakpoint, nullptr);
        }
    }
}

TEST(MemoryWriteBreakpoints, AnEnabledSlotFiresBehindItsDisabledTwin) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::CustomValue, Equal, 0x07);
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::CustomValue, Equal, 0x07);
    // Slot 0 is skipped because it is disabled, and the check goes on to slot 1, which matches the
    // same way.
    d->breakpoints[0].isDisabled = true;
    writeByte(0x07, 0xC000, m.mmu, d);
    ASSERT_EQ(d->hitBreakpoint, &d->breakpoints[1]);
    EXPECT_EQ(d->breakpoints[1].newValue, 0x07);
    EXPECT_EQ(d->breakpoints[0].newValue, 0);  // the disabled one records nothing
}

TEST(MemoryWriteBreakpoints, TheLastConditionThatFiresIsTheHit) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::BitsAreCleared, Equal, 0x80);
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::AnyValue, Equal, 1);
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::CustomValue, Equal, 0x01);
    // 0x01 meets all three conditions, since 0x01 & 0x80 is 0 for slot 0's BitsAreCleared, and the
    // test expects slot 0 to end as the hit.
    writeByte(0x01, 0xC000, m.mmu, d);
    EXPECT_EQ(d->hitBreakpoint, &d->breakpoints[0]);
    EXPECT_EQ(d->breakpoints[2].newValue, 0x01);  // an earlier condition recorded its values too
}

TEST(MemoryWriteBreakpoints, TheOldValueOfARegisterIsWhatAReadGives) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    addBreakpoint(d, 0xFF00, nullptr, Hardware, Cond::AnyValue, Equal, 1);
    // The slot's oldValue is expected to equal this read.
    u8 before = readByte(0xFF00, m.mmu);  // composed: no group selected yet
    ASSERT_EQ(before, 0xCF);
    writeByte(0x20, 0xFF00, m.mmu, d);
    ASSERT_EQ(d->hitBreakpoint, &d->breakpoints[0]);
    EXPECT_EQ(d->breakpoints[0].oldValue, 0xCF);
    EXPECT_EQ(d->breakpoints[0].newValue, 0x20);
}

TEST(MemoryWriteBreakpoints, TheGateNeedsTheWindowOpenAndAnEnabledSlotToFire) {
    DebugMachine m;
    GameBoyDebug* d = m.debug;
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::AnyValue, Equal, 1);
    // With the window closed nothing fires, even though the slot is enabled and matches.
    d->isDebuggerOpen = false;
    writeByte(1, 0xC000, m.mmu, d);
    EXPECT_EQ(d->hitBreakpoint, nullptr);

    // With the window open, a lone disabled slot still fires nothing.
    d->isDebuggerOpen = true;
    d->breakpoints[0].isDisabled = true;
    writeByte(1, 0xC000, m.mmu, d);
    EXPECT_EQ(d->hitBreakpoint, nullptr);
}

TEST(MemoryWriteBreakpoints, TheProcessorsPushesPassTheCheck) {
    DebugMachine m(PROGRAM);
    // SP is 0xFFFE at this point (see the register cases), so the push writes FFFD and FFFC. Index
    // 4 counts the four instructions before it.
    addBreakpoint(m.debug, 0xFFFC, nullptr, Hardware, Cond::AnyValue, Equal, 1);
    m.runToProgram();
    EXPECT_EQ(stepUntilHit(m, 10), 4);  // PUSH BC writes 0x34 to FFFC
    EXPECT_EQ(m.debug->breakpoints[0].newValue, 0x34);
}

// ------------------------------------------------------- register check

TEST(RegisterBreakpoints, FireOnTheInstructionThatChangesTheRegister) {
    struct Case { const char* name; Cond condition; u16 expected; int firesAt; u16 oldValue, newValue; };
    // firesAt is the stepUntilHit index, and oldValue and newValue are the register just before
    // and after that step. C goes from 0x0D to 0x34 when LD BC runs, so BitsAreSet 0x30 (0x34 &
    // 0x30) holds then; F goes from 0xB0 to 0x80 at XOR A. B with condition None never fires, and
    // D, which the program leaves alone, stays silent for six steps.
    const Case cases[] = {
        {"A", Cond::AnyValue, 0, 0, 0x01, 0x05},
        {"A", Cond::CustomValue, 0x00, 2, 0x05, 0x00},
        {"A", Cond::BitsAreCleared, 0xFF, 2, 0x05, 0x00},
        {"F", Cond::BitsAreSet, 0x80, 2, 0xB0, 0x80},
        {"C", Cond::BitsAreSet, 0x30, 3, 0x0D, 0x34},
        {"BC", Cond::CustomValue, 0x1234, 3, 0x000D, 0x1234},
        {"SP", Cond::AnyValue, 0, 4, 0xFFFE, 0xFFFC},
        {"PC", Cond::AnyValue, 0, 0, 0x0150, 0x0152},
        {"B", Cond::None, 0, -1, 0, 0},
        {"D", Cond::AnyValue, 0, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " condition " + std::to_string((int)c.condition));
        DebugMachine m(PROGRAM);
        // Step indices follow PROGRAM: 0 is the first LD A at 0x0150, 1 the second at 0x0152, 2
        // XOR A at 0x0154, 3 LD BC, 4 PUSH BC and 5 the JR.
        m.runToProgram();
        addBreakpoint(m.debug, 0, c.name, Register, c.condition, Equal, c.expected);
        EXPECT_EQ(stepUntilHit(m, 6), c.firesAt);
        if (c.firesAt >= 0) {
            EXPECT_EQ(m.debug->breakpoints[0].oldValue, c.oldValue);
            EXPECT_EQ(m.debug->breakpoints[0].newValue, c.newValue);
        }
    }
}

TEST(RegisterBreakpoints, WritingTheSameValueDoesNotFire) {
    DebugMachine m(PROGRAM);
    m.runToProgram();
    // The first LD A,$05 moves A from 0x01 to 0x05 and fires. The second writes 0x05 again and,
    // with no change in A, fires nothing.
    addBreakpoint(m.debug, 0, "A", Register, Cond::AnyValue, Equal, 0);
    ASSERT_EQ(stepUntilHit(m, 1), 0);
    m.debug->hitBreakpoint = nullptr;
    step(m.cpu, m.mmu, m.debug, 50);  // LD A,$05 again
    EXPECT_EQ(m.debug->hitBreakpoint, nullptr);
}

TEST(RegisterBreakpoints, TheFirstFiringSlotReplacesAMemoryWriteHit) {
    DebugMachine m(PROGRAM);
    m.runToProgram();
    GameBoyDebug* d = m.debug;
    // PUSH BC, step index 4, meets all three slots: it writes FFFD and changes SP and PC. The hit
    // ends at slot 1, so the SP slot replaces the memory-write hit, and the later PC slot does not
    // replace it in turn.
    addBreakpoint(d, 0xFFFD, nullptr, Hardware, Cond::AnyValue, Equal, 1);
    addBreakpoint(d, 0, "SP", Register, Cond::AnyValue, Equal, 0);
    addBreakpoint(d, 0, "PC", Register, Cond::AnyValue, Equal, 0);
    // PC changes on every one of these four steps, so slot 2 has fired; the hit is cleared before
    // PUSH BC.
    for (int i = 0; i < 4; i++) step(m.cpu, m.mmu, d, 50);
    d->hitBreakpoint = nullptr;
    step(m.cpu, m.mmu, d, 50);  // PUSH BC: writes FFFD, moves SP and PC
    EXPECT_EQ(d->hitBreakpoint, &d->breakpoints[1]);
}

// ------------------------------------------------------------- PC check

TEST(PCBreakpoints, StopBeforeTheInstructionAtTheAddressRuns) {
    DebugMachine m(PROGRAM);
    m.runToProgram();
    // The PC check looks at the next instruction's address after each step. Step 1 leaves PC at
    // 0x0154 and the hit is reported there, so the index is 1 and XOR A has yet to run.
    addBreakpoint(m.debug, 0x0154, nullptr, PC, Cond::None, Equal, 0);
    EXPECT_EQ(stepUntilHit(m, 6), 1);
    EXPECT_EQ(m.cpu->PC, 0x0154);
    EXPECT_EQ(m.cpu->A, 0x05);  // XOR A has not run
}

TEST(PCBreakpoints, ComparisonsAreUnsigned) {
    struct Case { BreakpointOP op; u16 address; int firesAt; };
    // PC reads 0x0152 after step 0 and 0x0154 after step 1. So LessThan 0x0152 never holds within
    // six steps, and GreaterThan 0x0154 first holds after step 2. GreaterThan 0 and LessThan
    // 0xFFFF hold at once as unsigned compares, and 0x0153 falls inside an instruction.
    const Case cases[] = {{LessThan, 0x0152, -1}, {GreaterThan, 0x0154, 2}, {GreaterThan, 0x0000, 0},
                          {LessThan, 0xFFFF, 0}, {Equal, 0x0153, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << (int)c.op << " address " << c.address);
        DebugMachine m(PROGRAM);
        m.runToProgram();
        addBreakpoint(m.debug, c.address, nullptr, PC, Cond::None, c.op, 0);
        EXPECT_EQ(stepUntilHit(m, 6), c.firesAt);
    }
}

TEST(PCBreakpoints, StepsAfterAHitDoNotCheckAgain) {
    DebugMachine m(PROGRAM);
    GameBoyDebug* d = m.debug;
    addBreakpoint(d, 0x0150, nullptr, PC, Cond::None, LessThan, 0);
    step(m.cpu, m.mmu, d, 50);  // NOP at 0x100: the next instruction is below 0x150
    ASSERT_EQ(d->hitBreakpoint, &d->breakpoints[0]);
    // A second slot matching PC 0x0150 is added. After the JP the hit still names slot 0, because
    // a set hit is not checked again.
    addBreakpoint(d, 0x0150, nullptr, PC, Cond::None, Equal, 0);
    step(m.cpu, m.mmu, d, 50);  // JP $0150
    EXPECT_EQ(m.cpu->PC, 0x0150);
    EXPECT_EQ(d->hitBreakpoint, &d->breakpoints[0]);
}

TEST(PCBreakpoints, OnlyDisabledSlotsKeepTheGateOpenButNothingFires) {
    DebugMachine m(PROGRAM);
    GameBoyDebug* d = m.debug;
    addBreakpoint(d, 0x0101, nullptr, PC, Cond::None, Equal, 0);
    d->breakpoints[0].isDisabled = true;
    // The disabled slot still counts in numBreakpoints. Nothing fires, while the recording count
    // shows the three steps went through the debugger's per-step work.
    d->isDebugRecordingEnabled = true;
    for (int i = 0; i < 3; i++) step(m.cpu, m.mmu, d, 50);
    EXPECT_EQ(d->hitBreakpoint, nullptr);
    EXPECT_EQ(d->numInstructionsRecorded, 3);  // the recording runs behind the same gate
}

// ---------------------------------------------------------- descriptions

TEST(BreakpointDescriptions, EveryKindHasItsText) {
    struct Case { BreakpointType type; BreakpointOP op; Cond condition; const char* text; };
    // Addresses print as four upper-case hex digits and values as two. A None condition on
    // Hardware or Register, op 3 or type 3 gives an empty text.
    const Case cases[] = {
        {PC, Equal, Cond::None, "Break when PC == C0DE"},
        {PC, LessThan, Cond::None, "Break when PC < C0DE"},
        {PC, GreaterThan, Cond::None, "Break when PC > C0DE"},
        {Hardware, Equal, Cond::AnyValue, "Break when writing to C0DE"},
        {Hardware, Equal, Cond::CustomValue, "Break when writing 3F to C0DE"},
        {Hardware, Equal, Cond::BitsAreSet, "Break when (3F & [C0DE]) == 3F"},
        {Hardware, Equal, Cond::BitsAreCleared, "Break when (3F & [C0DE]) == 0"},
        {Register, Equal, Cond::AnyValue, "Break when writing to HL"},
        {Register, Equal, Cond::CustomValue, "Break when writing 3F to HL"},
        {Register, Equal, Cond::BitsAreSet, "Break when (3F & HL) == 3F"},
        {Register, Equal, Cond::BitsAreCleared, "Break when (3F & HL) == 0"},
        {Hardware, Equal, Cond::None, ""},
        {Register, Equal, Cond::None, ""},
        {PC, (BreakpointOP)3, Cond::None, ""},
        {(BreakpointType)3, Equal, Cond::AnyValue, ""},
    };
    for (const Case& c : cases) {
        Breakpoint b = {};
        b.type = c.type;
        b.op = c.op;
        b.expectedValueType = c.condition;
        b.expectedValue = 0x3F;
        // Three bytes are copied, so the terminator of "HL" comes along.
        if (c.type == Register) memcpy(b.registerName, "HL", 3);
        else b.address = 0xC0DE;
        char text[64];
        // The call is expected to return true exactly when the text is non-empty.
        EXPECT_EQ(formatBreakpointDescription(&b, text, sizeof(text)), c.text[0] != 0) << c.text;
        EXPECT_STREQ(text, c.text);
    }
}

TEST(BreakpointDescriptions, ATextIsCutToItsBuffer) {
    Breakpoint b = {};
    b.type = Hardware;
    b.expectedValueType = Cond::BitsAreSet;
    b.address = 0xFFFF;
    b.expectedValue = 0xFF;
    // Twelve bytes hold the eleven characters "Break when " and a terminator. The x fill shows the
    // terminator is written, and the call still returns true though the text is cut.
    char text[12];
    memset(text, 'x', sizeof(text));
    EXPECT_TRUE(formatBreakpointDescription(&b, text, sizeof(text)));
    EXPECT_STREQ(text, "Break when ");
}

}  // namespace
