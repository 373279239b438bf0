/*
 * Turns Game Boy machine code into one-line assembly text and keeps a cached listing of the whole
 * 64 KiB address space, which the Disassembler window draws, searches and scrolls.
 * disassembleInstructionAtAddress decodes one opcode, reading through the bus. rebuildDisassembly
 * walks the addresses from 0, storing each instruction's text at its own address and each line's
 * start address in order. The lookup and search functions work on that line table, and the search
 * keeps its position in searchResultLine between calls. The window rebuilds the listing on its Go
 * to PC and Refresh buttons, so the texts can lag behind memory until one of them is pressed.
 */
#include "debugger/disassembler.h"
#include <imgui.h>
#include <cmath>
#include <cstdio>
#include "core/bus.h"
#include "debugger/breakpoints.h"
#include "debugger/debug_text.h"
#include "foundation/memory.h"
#include "foundation/strings.h"

namespace {

// Indexed by the y or z field of an opcode; index 6 names the byte at HL, not a register.
const char* const r8[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const alu[8] = {"ADD", "ADC", "SUB", "SBC", "AND", "XOR", "OR", "CP"};
const char* const rotations[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SWAP", "SRL"};
const char* const bitOps[3] = {"BIT", "RES", "SET"};
const char* const pairs[4] = {"BC", "DE", "HL", "SP"};
const char* const stackPairs[4] = {"BC", "DE", "HL", "AF"};
const char* const indirectPairs[4] = {"BC", "DE", "HL+", "HL-"};
const char* const conditions[4] = {"NZ", "Z", "NC", "C"};
const char* const accumulatorOps[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};

// Size of every text buffer the decoder writes; snprintf cuts anything longer, and the widest
// form, such as "LD A, ($FF00+$FF)", fits well inside.
const int TEXT_SIZE = 32;

}  // namespace

i32 disassembleInstructionAtAddress(unsigned short address, MMU* mmu, char* text) {
    u8 op = readByte(address, mmu);
    // Operands wrap within 16 bits; read only what the instruction has.
    auto n = [&]() -> unsigned { return readByte((u16)(address + 1), mmu); };
    // Little-endian: the bytes 34 12 after the opcode give $1234.
    auto nn = [&]() -> unsigned {
        return (unsigned)readByte((u16)(address + 1), mmu) |
               (unsigned)readByte((u16)(address + 2), mmu) << 8;
    };
    // Signed displacement: the byte $FE reads as -2, and JR shows this offset as it is rather than
    // as a target address.
    auto e = [&]() -> int { return (int)(i8)readByte((u16)(address + 1), mmu); };

    // Splits the opcode into x (bits 7-6), y (5-3), z (2-0), p = y >> 1 and q = y & 1. For
    // example, $3E is 00 111 110, so x = 0, y = 7 and z = 6; case 6 below shows it as LD A, $nn
    // with a length of 2.
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    switch (x) {
        case 0:
            switch (z) {
                case 0:
                    if (y == 0) { snprintf(text, TEXT_SIZE, "NOP"); return 1; }
                    if (y == 1) { snprintf(text, TEXT_SIZE, "LD ($%X), SP", nn()); return 3; }
                    if (y == 2) { snprintf(text, TEXT_SIZE, "STOP 0"); return 2; }
                    if (y == 3) { snprintf(text, TEXT_SIZE, "JR %d", e()); return 2; }
                    // Here y is 4 to 7, so conditions[y - 4] runs NZ, Z, NC, C.
                    snprintf(text, TEXT_SIZE, "JR %s, %d", conditions[y - 4], e());
                    return 2;
                case 1:
                    if (q == 0) { snprintf(text, TEXT_SIZE, "LD %s, $%X", pairs[p], nn()); return 3; }
                    snprintf(text, TEXT_SIZE, "ADD HL, %s", pairs[p]);
                    return 1;
                case 2:
                    if (q == 0) snprintf(text, TEXT_SIZE, "LD (%s), A", indirectPairs[p]);
                    else snprintf(text, TEXT_SIZE, "LD A, (%s)", indirectPairs[p]);
                    return 1;
                case 3:
                    snprintf(text, TEXT_SIZE, "%s %s", q == 0 ? "INC" : "DEC", pairs[p]);
                    return 1;
                case 4: snprintf(text, TEXT_SIZE, "INC %s", r8[y]); return 1;
                case 5: snprintf(text, TEXT_SIZE, "DEC %s", r8[y]); return 1;
                case 6: snprintf(text, TEXT_SIZE, "LD %s, $%X", r8[y], n()); return 2;
                default: snprintf(text, TEXT_SIZE, "%s", accumulatorOps[y]); return 1;
            }
        // $76 stands where LD (HL), (HL) would be, and is HALT instead.
        case 1:
            if (op == 0x76) snprintf(text, TEXT_SIZE, "HALT");
            else snprintf(text, TEXT_SIZE, "LD %s, %s", r8[y], r8[z]);
            return 1;
        case 2:
            snprintf(text, TEXT_SIZE, "%s %s", alu[y], r8[z]);
            return 1;
        // x == 3 falls through to the second switch, which reuses the same y, z, p and q.
        default:
            break;
    }

    switch (z) {
        case 0:
            if (y < 4) { snprintf(text, TEXT_SIZE, "RET %s", conditions[y]); return 1; }
            if (y == 4) { snprintf(text, TEXT_SIZE, "LD ($FF00+$%X), A", n()); return 2; }
            if (y == 5) { snprintf(text, TEXT_SIZE, "ADD SP, %d", e()); return 2; }
            if (y == 6) { snprintf(text, TEXT_SIZE, "LD A, ($FF00+$%X)", n()); return 2; }
            snprintf(text, TEXT_SIZE, "LD HL, SP+%d", e());
            return 2;
        case 1:
            if (q == 0) { snprintf(text, TEXT_SIZE, "POP %s", stackPairs[p]); return 1; }
            {
                // With q == 1, p picks one of four one-byte instructions: $C9, $D9, $E9 and $F9.
                static const char* const others[4] = {"RET", "RETI", "JP (HL)", "LD SP, HL"};
                snprintf(text, TEXT_SIZE, "%s", others[p]);
            }
            return 1;
        case 2:
            if (y < 4) { snprintf(text, TEXT_SIZE, "JP %s, $%X", conditions[y], nn()); return 3; }
            if (y == 4) { snprintf(text, TEXT_SIZE, "LD ($FF00+C), A"); return 1; }
            if (y == 5) { snprintf(text, TEXT_SIZE, "LD ($%X), A", nn()); return 3; }
            if (y == 6) { snprintf(text, TEXT_SIZE, "LD A, ($FF00+C)"); return 1; }
            snprintf(text, TEXT_SIZE, "LD A, ($%X)", nn());
            return 3;
        case 3:
            if (y == 0) { snprintf(text, TEXT_SIZE, "JP $%X", nn()); return 3; }
            if (y == 1) {
                // After the CB prefix, the second byte is an opcode of its own, split the same
                // way. For example, $7C is 01 111 100; it is at least $40, so bitOps[1 - 1] gives
                // BIT 7, H. Below $40, the y field picks a rotation instead.
                u8 b = readByte((u16)(address + 1), mmu);
                int by = (b >> 3) & 7, bz = b & 7;
                if (b < 0x40) snprintf(text, TEXT_SIZE, "%s %s", rotations[by], r8[bz]);
                else snprintf(text, TEXT_SIZE, "%s %X, %s", bitOps[(b >> 6) - 1], by, r8[bz]);
                return 2;
            }
            if (y == 6) { snprintf(text, TEXT_SIZE, "DI"); return 1; }
            if (y == 7) { snprintf(text, TEXT_SIZE, "EI"); return 1; }
            // $D3, $DB, $E3 and $EB (z 3, y 2 to 5) match no case and fall through to Illegal.
            break;
        case 4:
            if (y < 4) { snprintf(text, TEXT_SIZE, "CALL %s, $%X", conditions[y], nn()); return 3; }
            // Only conditional calls; $E4, $EC, $F4 and $FC fall through to Illegal.
            break;
        case 5:
            if (q == 0) { snprintf(text, TEXT_SIZE, "PUSH %s", stackPairs[p]); return 1; }
            if (p == 0) { snprintf(text, TEXT_SIZE, "CALL $%X", nn()); return 3; }
            // q == 1 with p above 0 ($DD, $ED, $FD) falls through to Illegal.
            break;
        case 6:
            snprintf(text, TEXT_SIZE, "%s $%X", alu[y], n());
            return 2;
        default:
            // y * 8 is the fixed call target: $FF has y = 7 and shows RST $38.
            snprintf(text, TEXT_SIZE, "RST $%X", (unsigned)(y * 8));
            return 1;
    }
    // Unassigned opcodes count as one byte, so the listing moves on to the very next address.
    snprintf(text, TEXT_SIZE, "Illegal");
    return 1;
}

// Each line's start address goes to disassemblyLineAddresses, and its text goes to
// disassembledInstructions at that same address. Bytes inside an instruction keep whatever text
// they had before. The u32 address can pass $FFFF: a 3-byte instruction at $FFFE ends the loop at
// $10001 instead of wrapping to 0, while its operand read wraps to address 0. The line cap equals
// the number of addresses, which a listing made only of one-byte instructions reaches exactly.
void rebuildDisassembly(GameBoyDebug* debug, MMU* mmu) {
    u32 address = 0;
    i64 line = 0;
    while (address <= 0xFFFF && line < 65536) {
        debug->disassemblyLineAddresses[line] = (u16)address;
        address += (u32)disassembleInstructionAtAddress(
            (u16)address, mmu, debug->disassembledInstructions[address]);
        line++;
    }
    debug->numDisassemblyLines = line;
}

i64 disassemblyLineForAddress(const GameBoyDebug* debug, u16 address) {
    for (i64 line = 0; line < debug->numDisassemblyLines; line++) {
        if (debug->disassemblyLineAddresses[line] >= address) return line;
    }
    return 0;
}

bool disassemblyLineMatches(char* line, const char* searchText) {
    // The whole 32-character buffer: a line ends with its zero inside it.
    return isSubstringCaseInsensitive(searchText, line, 32);
}

// Tests one line; on a hit, it records that line as the current result and clears the not-found
// flag that both callers set beforehand.
static bool searchLine(GameBoyDebug* debug, i64 line) {
    char* text = debug->disassembledInstructions[debug->disassemblyLineAddresses[line]];
    if (!disassemblyLineMatches(text, debug->searchText)) return false;
    debug->hasSearchResult = true;
    debug->searchResultLine = line;
    debug->isSearchTextNotFound = false;
    return true;
}

bool searchDisassemblyForward(GameBoyDebug* debug) {
    // Set up front and cleared only by a hit, so a full miss leaves the flag on for the window's
    // warning, while searchResultLine stays where it was. The search does not wrap past the last
    // line.
    debug->isSearchTextNotFound = true;
    for (i64 line = debug->searchResultLine + 1; line < debug->numDisassemblyLines; line++) {
        if (searchLine(debug, line)) return true;
    }
    return false;
}

bool searchDisassemblyBackward(GameBoyDebug* debug) {
    debug->isSearchTextNotFound = true;
    if (debug->searchResultLine <= 0) return false;
    i64 start = debug->searchResultLine - 1;
    // A rebuild can shorten the listing after a hit; the search then starts from its last line.
    if (start >= debug->numDisassemblyLines) start = debug->numDisassemblyLines - 1;
    for (i64 line = start; line >= 0; line--) {
        if (searchLine(debug, line)) return true;
    }
    return false;
}

static const ImVec4 RED(1.0f, 0.0f, 0.0f, 1.0f);
static const ImVec4 GREEN(0.0f, 1.0f, 0.0f, 1.0f);

// Lines the listing shows on the window's first appearance.
#define FIRST_VISIBLE_LINES 20

// Room for the first lines of the listing above the controls, and for the
// search line, whose field takes the library's default share (65 %) of the
// window's width, beside its label and buttons.
static ImVec2 firstDisassemblerSize() {
    const ImGuiStyle& style = ImGui::GetStyle();
    auto buttonWidth = [&](const char* label) {
        return ImGui::CalcTextSize(label, nullptr, true).x + style.FramePadding.x * 2.0f;
    };
    float padding = style.WindowPadding.x * 2.0f;
    float searchLine = ImGui::CalcTextSize("Search: ").x + buttonWidth("Next##disassembler") +
                       buttonWidth("Prev##disassembler") + style.ItemSpacing.x * 3.0f;
    float listingLine = ImGui::CalcTextSize("FFFF: LD A, ($FF00+$FF)").x + style.ItemSpacing.x +
                        buttonWidth("Delete Breakpoint##disassemblerffff") + style.ScrollbarSize;
    float width = fmaxf((padding + searchLine) / 0.35f, padding + listingLine);
    // The 3.9 rows match the space listSize keeps below the listing, so 20 lines show above the
    // controls.
    float height = ImGui::GetFrameHeight() + style.WindowPadding.y * 2.0f +
                   ((float)FIRST_VISIBLE_LINES + 3.9f) * ImGui::GetFrameHeightWithSpacing();
    return ImVec2(ceilf(width), ceilf(height));
}

void drawDisassemblerWindow(GameBoyDebug* debug, MMU* mmu, CPU* cpu, float windowX) {
    // Only where layout.ini holds no size of its own.
    ImGui::SetNextWindowSize(firstDisassemblerSize(), ImGuiCond_FirstUseEver);
    ImGui::Begin("Disassembler", &debug->showDisassembler);
    ImVec2 position = ImGui::GetWindowPos();
    // A window with no saved place stands at (0, 0); it is moved to windowX, and ImGuiCond_Once
    // applies this only once.
    if (position.x == 0.0f && position.y == 0.0f) ImGui::SetWindowPos(ImVec2(windowX, 0.0f), ImGuiCond_Once);

    // Every row is a text with a button beside it: it is as tall as a frame.
    const float rowHeight = ImGui::GetFrameHeightWithSpacing();
    // A negative height makes the child fill the window except for 3.9 row heights, left for the
    // buttons, fields and not-found line below.
    const ImVec2 listSize(0.0f, -3.9f * ImGui::GetFrameHeightWithSpacing());

    ImGui::BeginChild("##disassembly_scrolling", listSize, false);
    ImGuiListClipper clipper;
    // With a fixed row height, the clipper submits only the visible rows out of up to 65,536
    // lines.
    clipper.Begin((int)debug->numDisassemblyLines, rowHeight);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            u16 address = debug->disassemblyLineAddresses[i];
            const char* text = debug->disassembledInstructions[address];
            // The PC line is red even when it is also the search hit.
            if (address == cpu->PC) {
                ImGui::TextColored(RED, "%X: %s", address, text);
            } else if (debug->hasSearchResult && i == debug->searchResultLine) {
                ImGui::TextColored(GREEN, "%X: %s", address, text);
            } else {
                ImGui::Text("%X: %s", address, text);
            }
            ImGui::SameLine();

            // Each row's button label comes from the general memory stack and is popped before the
            // next row, so drawing the list keeps no memory.
            u8* mark = generalMemory->top;
            Breakpoint* breakpoint = pcBreakpointForAddress(address, debug);
            if (breakpoint) {
                // 37 bytes: 31 characters of fixed text, up to 4 hex digits and the zero. The
                // address after ## gives each button its own identity, while only the text before
                // ## is shown.
                char* label = (char*)pushMemory(37);
                snprintf(label, 37, "%s%x", "Delete Breakpoint##disassembler", address);
                if (ImGui::Button(label)) deleteBreakpoint(breakpoint, debug);
            } else {
                // 24 characters, 4 digits and the zero make 30 bytes.
                char* label = (char*)pushMemory(30);
                snprintf(label, 30, "%s%x", "Breakpoint##disassembler", address);
                if (ImGui::Button(label)) {
                    addBreakpoint(debug, address, nullptr, PC, BreakpointExpectedValueType::None,
                                  Equal, 0);
                }
            }
            popMemory(mark);
        }
    }
    ImGui::EndChild();

    // -1 means no scroll this frame; any control below can set a line to centre on.
    i64 scrollLine = -1;
    ImGui::Separator();
    if (ImGui::Button("Go to PC##disassembler")) {
        // Rebuilt first, so the listing reflects current memory before the PC is looked up.
        rebuildDisassembly(debug, mmu);
        scrollLine = disassemblyLineForAddress(debug, cpu->PC);
    }
    ImGui::SameLine();
    if (ImGui::Button("Refresh##refresh_disassembler")) rebuildDisassembly(debug, mmu);

    ImGui::Text("Go to: ");
    ImGui::SameLine();
    // Four hex digits and the zero; the buffer is zeroed again on every frame.
    char gotoText[5] = {};
    if (ImGui::InputText("##disassembler_goto", gotoText, sizeof(gotoText),
                         ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue)) {
        u32 value = 0;
        // Only an Ok result scrolls; anything else leaves the listing where it is.
        if (parseHexField(gotoText, 0xFFFF, &value) == HexFieldResult::Ok) {
            scrollLine = disassemblyLineForAddress(debug, (u16)value);
        }
    }

    ImGui::Text("Search: ");
    ImGui::SameLine();
    bool searchEntered = ImGui::InputText("##disassembler_search", debug->searchText,
                                          sizeof(debug->searchText),
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    bool nextPressed = ImGui::Button("Next##disassembler");
    ImGui::SameLine();
    bool prevPressed = ImGui::Button("Prev##disassembler");
    // Prev is handled before Next and Enter; when both fire in one frame, the forward search
    // starts from the line that Prev found.
    if (prevPressed && searchDisassemblyBackward(debug)) scrollLine = debug->searchResultLine;
    if ((searchEntered || nextPressed) && searchDisassemblyForward(debug)) {
        scrollLine = debug->searchResultLine;
    }
    if (debug->isSearchTextNotFound) ImGui::TextColored(RED, "Text not found!");

    if (scrollLine >= 0) {
        // Opened a second time this frame, the list adds nothing to the layout.
        ImGui::BeginChild("##disassembly_scrolling", listSize, false);
        ImGui::SetScrollFromPosY(ImGui::GetCursorStartPos().y + (float)scrollLine * rowHeight, 0.5f);
        ImGui::EndChild();
    }
    ImGui::End();
}
