/*
 * Keeps breakpoints in a fixed array of slots and checks them while the program runs.
 * addBreakpoint reuses the first inactive slot, deletion only clears isActive, and numBreakpoints
 * counts the active ones. PC breakpoints are tested after a step. Register breakpoints compare a
 * snapshot taken before the step with the registers after it, and hardware breakpoints are tested
 * against each memory write. A match stores the slot in hitBreakpoint, which the step loop reads
 * to stop, and formatBreakpointDescription turns a slot into text for the ImGui debugger window.
 */
#include "debugger/breakpoints.h"
#include <imgui.h>
#include <cstdio>
#include <cstring>
#include "core/bus.h"

// Returns false when every slot is active. The slot is zeroed before it is filled, so oldValue,
// newValue and isDisabled from an earlier occupant do not carry over. Duplicates are not checked:
// adding the same PC breakpoint twice fills two slots.
bool addBreakpoint(GameBoyDebug* debug, unsigned short address, const char* registerName,
                   BreakpointType type, BreakpointExpectedValueType expectedValueType,
                   BreakpointOP op, unsigned short expectedValue) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (slot.isActive) continue;
        memset(&slot, 0, sizeof(slot));
        if (type == PC || type == Hardware) {
            slot.address = address;
        } else if (type == Register && registerName) {
            size_t i = 0;
            // Copies at most one byte less than the field, so the terminator always fits; longer
            // names are cut.
            for (; i < sizeof(slot.registerName) - 1 && registerName[i]; i++) {
                slot.registerName[i] = registerName[i];
            }
            slot.registerName[i] = 0;
        }
        slot.isActive = true;
        slot.type = type;
        slot.expectedValueType = expectedValueType;
        slot.op = op;
        slot.expectedValue = expectedValue;
        debug->numBreakpoints++;
        return true;
    }
    return false;
}

// Hardware slots match only with op Equal and the exact condition type, so one address can hold a
// slot for each condition type.
static bool isHardwareSlotFor(const Breakpoint& slot, u16 address,
                              BreakpointExpectedValueType expectedValueType) {
    return slot.isActive && slot.op == Equal && slot.type == Hardware && slot.address == address &&
           slot.expectedValueType == expectedValueType;
}

// Returns the first matching slot even if it is disabled, for callers that look up an existing
// breakpoint rather than evaluate one.
Breakpoint* hardwareBreakpointForAddress(unsigned short address,
                                         BreakpointExpectedValueType expectedValueType,
                                         GameBoyDebug* debug) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (isHardwareSlotFor(slot, address, expectedValueType)) return &slot;
    }
    return nullptr;
}

// The slot the write check evaluates: a disabled twin earlier in the list
// must not keep an enabled one from firing.
static Breakpoint* enabledHardwareBreakpointForAddress(u16 address,
                                                       BreakpointExpectedValueType expectedValueType,
                                                       GameBoyDebug* debug) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (!slot.isDisabled && isHardwareSlotFor(slot, address, expectedValueType)) return &slot;
    }
    return nullptr;
}

void deleteBreakpoint(Breakpoint* breakpoint, GameBoyDebug* debug) {
    // A second delete of the same slot does nothing, so numBreakpoints is never decremented twice
    // for it.
    if (!breakpoint->isActive) return;
    breakpoint->isActive = false;
    debug->numBreakpoints--;
}

void clearAllBreakpoints(GameBoyDebug* debug) {
    // Slot contents stay in place; addBreakpoint zeroes a slot when it reuses it.
    for (Breakpoint& slot : debug->breakpoints) slot.isActive = false;
    debug->numBreakpoints = 0;
}

Breakpoint* pcBreakpointForAddress(unsigned short address, GameBoyDebug* debug) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (slot.isActive && slot.type == PC && slot.op == Equal && slot.address == address) {
            return &slot;
        }
    }
    return nullptr;
}

// Removes the first Equal PC breakpoint at the address, or adds one if there is none; when all
// slots are full the add just returns false, which is ignored here.
void togglePCBreakpoint(unsigned short address, GameBoyDebug* debug) {
    Breakpoint* slot = pcBreakpointForAddress(address, debug);
    if (slot) {
        deleteBreakpoint(slot, debug);
    } else {
        addBreakpoint(debug, address, nullptr, PC, BreakpointExpectedValueType::None, Equal, 0);
    }
}

// Returns false with an empty string for a zero size, or when the type and condition pair has no
// text (such as a None condition), since n then stays -1. A truncated description still returns
// true, because snprintf returns a nonnegative count.
bool formatBreakpointDescription(const Breakpoint* breakpoint, char* text, size_t size) {
    if (size == 0) return false;
    text[0] = 0;
    unsigned address = breakpoint->address;
    unsigned expected = breakpoint->expectedValue;
    // The name is three bytes at most; never read past them.
    const char* name = breakpoint->registerName;
    int n = -1;
    switch (breakpoint->type) {
        case PC:
            switch (breakpoint->op) {
                case Equal: n = snprintf(text, size, "Break when PC == %X", address); break;
                case LessThan: n = snprintf(text, size, "Break when PC < %X", address); break;
                case GreaterThan: n = snprintf(text, size, "Break when PC > %X", address); break;
            }
            break;
        case Hardware:
            switch (breakpoint->expectedValueType) {
                case BreakpointExpectedValueType::AnyValue:
                    n = snprintf(text, size, "Break when writing to %X", address);
                    break;
                case BreakpointExpectedValueType::CustomValue:
                    n = snprintf(text, size, "Break when writing %X to %X", expected, address);
                    break;
                case BreakpointExpectedValueType::BitsAreSet:
                    n = snprintf(text, size, "Break when (%X & [%X]) == %X", expected, address, expected);
                    break;
                case BreakpointExpectedValueType::BitsAreCleared:
                    n = snprintf(text, size, "Break when (%X & [%X]) == 0", expected, address);
                    break;
                default: break;
            }
            break;
        case Register:
            switch (breakpoint->expectedValueType) {
                case BreakpointExpectedValueType::AnyValue:
                    n = snprintf(text, size, "Break when writing to %.3s", name);
                    break;
                case BreakpointExpectedValueType::CustomValue:
                    n = snprintf(text, size, "Break when writing %X to %.3s", expected, name);
                    break;
                case BreakpointExpectedValueType::BitsAreSet:
                    n = snprintf(text, size, "Break when (%X & %.3s) == %X", expected, name, expected);
                    break;
                case BreakpointExpectedValueType::BitsAreCleared:
                    n = snprintf(text, size, "Break when (%X & %.3s) == 0", expected, name);
                    break;
                default: break;
            }
            break;
    }
    if (n < 0) {
        text[0] = 0;
        return false;
    }
    return true;
}

void drawBreakpointDescription(Breakpoint* breakpoint) {
    // 64 bytes hold the longest text, "Break when (FFFF & [FFFF]) == FFFF" at 34 characters.
    char text[64];
    if (formatBreakpointDescription(breakpoint, text, sizeof(text))) ImGui::Text("%s", text);
}

// BitsAreSet needs every bit of expected in value: with expected 0x0C, a value of 0x0E gives 0x0C
// and fires, while 0x06 gives 0x04 and does not. None and any other condition never fire.
static bool conditionHolds(BreakpointExpectedValueType condition, u16 expected, u16 value) {
    switch (condition) {
        case BreakpointExpectedValueType::AnyValue: return true;
        case BreakpointExpectedValueType::CustomValue: return value == expected;
        case BreakpointExpectedValueType::BitsAreSet: return (expected & value) == expected;
        case BreakpointExpectedValueType::BitsAreCleared: return (expected & value) == 0;
        default: return false;
    }
}

void checkMemoryWriteBreakpoints(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug) {
    // Each condition is looked up separately because one address may have one enabled slot per
    // condition; None is listed but skipped.
    static const BreakpointExpectedValueType conditions[] = {
        BreakpointExpectedValueType::None,           BreakpointExpectedValueType::AnyValue,
        BreakpointExpectedValueType::CustomValue,    BreakpointExpectedValueType::BitsAreSet,
        BreakpointExpectedValueType::BitsAreCleared,
    };
    for (BreakpointExpectedValueType condition : conditions) {
        if (condition == BreakpointExpectedValueType::None) continue;
        Breakpoint* slot = enabledHardwareBreakpointForAddress(address, condition, debug);
        if (!slot) continue;
        if (!conditionHolds(condition, slot->expectedValue, value)) continue;
        // There is no early return: when several conditions match, hitBreakpoint ends on the last
        // one in the list, and each matched slot gets its own old and new values.
        debug->hitBreakpoint = slot;
        // oldValue is whatever readByte returns for the address at the moment the check runs.
        slot->oldValue = readByte(address, mmu);
        slot->newValue = value;
    }
}

// The value a register name stands for; false for a name that is none.
static bool registerValue(const char* name, const RegisterSnapshot& r, u16* out) {
    // A single letter names an 8-bit register. Two letters name a pair with the high byte first: A
    // = 0x12 and F = 0xB0 give AF = 0x12B0.
    char a = name[0], b = name[1];
    if (b == 0) {
        switch (a) {
            case 'A': *out = r.A; return true;
            case 'B': *out = r.B; return true;
            case 'C': *out = r.C; return true;
            case 'D': *out = r.D; return true;
            case 'E': *out = r.E; return true;
            case 'F': *out = r.F; return true;
            case 'H': *out = r.H; return true;
            case 'L': *out = r.L; return true;
            default: return false;
        }
    }
    // A third character makes the name invalid.
    if (name[2] != 0) return false;
    if (a == 'A' && b == 'F') *out = (u16)(r.A << 8 | r.F);
    else if (a == 'B' && b == 'C') *out = (u16)(r.B << 8 | r.C);
    else if (a == 'D' && b == 'E') *out = (u16)(r.D << 8 | r.E);
    else if (a == 'H' && b == 'L') *out = (u16)(r.H << 8 | r.L);
    else if (a == 'S' && b == 'P') *out = r.SP;
    else if (a == 'P' && b == 'C') *out = r.PC;
    else return false;
    return true;
}

void checkRegisterBreakpoints(const RegisterSnapshot* before, const CPU* cpu, GameBoyDebug* debug) {
    RegisterSnapshot after = {cpu->PC, cpu->SP, cpu->A, cpu->B, cpu->C,
                              cpu->D,  cpu->E,  cpu->F, cpu->H, cpu->L};
    for (Breakpoint& slot : debug->breakpoints) {
        if (!slot.isActive || slot.isDisabled || slot.type != Register) continue;
        u16 oldValue = 0, newValue = 0;
        // A name that is no register skips the slot. Once the lookup on the before snapshot
        // succeeds, the same name cannot fail on the after snapshot.
        if (!registerValue(slot.registerName, *before, &oldValue)) continue;
        registerValue(slot.registerName, after, &newValue);
        // Fires only when the register changes, so a register that already holds the expected
        // value does not stop every step.
        if (newValue == oldValue) continue;
        if (!conditionHolds(slot.expectedValueType, slot.expectedValue, newValue)) continue;
        debug->hitBreakpoint = &slot;
        slot.oldValue = oldValue;
        slot.newValue = newValue;
        // Unlike the write check, only the first matching slot in array order is recorded.
        return;
    }
}

// Returns true on the first slot that fires. LessThan and GreaterThan compare the unsigned PC, so
// a LessThan breakpoint at 0x0100 fires on every step that ends with PC below 0x0100.
bool checkPCBreakpoints(const CPU* cpu, GameBoyDebug* debug) {
    for (Breakpoint& slot : debug->breakpoints) {
        if (!slot.isActive || slot.isDisabled || slot.type != PC) continue;
        bool fires = false;
        switch (slot.op) {
            case Equal: fires = cpu->PC == slot.address; break;
            case LessThan: fires = cpu->PC < slot.address; break;
            case GreaterThan: fires = cpu->PC > slot.address; break;
        }
        if (fires) {
            debug->hitBreakpoint = &slot;
            return true;
        }
    }
    return false;
}
