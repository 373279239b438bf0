// The whole debugger frame, drawn headless into an interface context with no
// window. The library's own checks are compiled into it; the header's inline
// checks are kept on in this program whatever the build type.
#undef NDEBUG
#include <cassert>

#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "core/bus.h"
#include "core/rewind.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger.h"
#include "debugger/disassembler.h"
#include "tests/test_debugger_machine.h"

namespace {

using Cond = BreakpointExpectedValueType;

const int ENTER = 13;

// LD A,$05 / XOR A / LD BC,$1234 / PUSH BC / JR -2 after the entry point.
const std::vector<u8> PROGRAM = {0x3E, 0x05, 0xAF, 0x01, 0x34, 0x12, 0xC5, 0x18, 0xFE};

struct DebuggerFrames {
    DebugMachine m;
    ImGuiContext* context = nullptr;
    long long elapsed = 16667;

    DebuggerFrames() : m(PROGRAM) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800.0f, 800.0f);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.KeyMap[ImGuiKey_Tab] = 9;
        io.KeyMap[ImGuiKey_Backspace] = 8;
        io.KeyMap[ImGuiKey_Enter] = ENTER;
        io.KeyMap[ImGuiKey_Escape] = 27;
        m.programState->imguiContext = context;
        m.debug->textInputCursor = m.debug->textInput;
        for (int k = 0; k < NUM_TILES; k++) {
            m.debug->tiles[k].needsUpdate = true;
            m.debug->tiles[k].texture = (void*)(intptr_t)(k + 1);
        }
    }
    ~DebuggerFrames() { ImGui::DestroyContext(context); }

    // One main-loop pass as far as the debugger goes: the frame is begun,
    // then drawDebugger builds and renders it. Returns false when the
    // general stack was not back at its mark afterwards.
    bool frame() {
        // The library needs a positive time step even for a pass with no time.
        ImGui::GetIO().DeltaTime = elapsed > 0 ? (float)elapsed / 1000000.0f : 1e-6f;
        u8* top = generalMemory->top;
        ImGui::NewFrame();
        drawDebugger(m.debug, m.mmu, m.cpu, m.programState, elapsed);
        return generalMemory->top == top;
    }

    // A window by title, or a child region of it by its identifier.
    static ImGuiWindow* window(const char* title, const char* child = nullptr) {
        ImGuiWindow* parent = ImGui::FindWindowByName(title);
        if (!parent || !child) return parent;
        std::string prefix = std::string(title) + "/" + child + "_";
        for (ImGuiWindow* w : GImGui->Windows) {
            if (strncmp(w->Name, prefix.c_str(), prefix.size()) == 0) return w;
        }
        return nullptr;
    }
    static bool isShown(const char* title) {
        ImGuiWindow* w = window(title);
        return w && w->Active;
    }
    static ImGuiID idOf(const char* title, const char* child, const char* label) {
        ImGuiWindow* w = window(title, child);
        EXPECT_NE(w, nullptr) << title << " " << (child ? child : "");
        return w ? w->GetID(label) : 0;
    }

    // Presses a button (or toggles a header) as the keyboard's activation does.
    void press(const char* title, const char* label, const char* child = nullptr) {
        ImGui::ActivateItem(idOf(title, child, label));
        frame();
    }
    // Gives a text field (or a slider's typed input) the keyboard, types the
    // text and presses Enter; one more frame lets the result take effect.
    void type(const char* title, const char* label, const char* text, const char* child = nullptr) {
        ImGui::ActivateItem(idOf(title, child, label));
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        frame();
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        ImGui::GetIO().KeysDown[ENTER] = true;
        frame();
        ImGui::GetIO().KeysDown[ENTER] = false;
        frame();
    }
    void showEveryWindow() {
        GameBoyDebug* d = m.debug;
        d->showDisassembler = d->showMemoryViewer = d->showSoundDebug = true;
        d->showOAMDebug = d->showBreakpoints = d->showBackgroundTiles = true;
        d->shouldRefreshDisassembly = true;
    }
};

const char* const WINDOWS[] = {"Debug data", "Breakpoints", "Background Tiles", "OAM Debug",
                               "Disassembler", "Sound Debug", "Memory Viewer"};

// Runs in a child process: any failed check of the library ends it with its
// assertion text on standard error.
[[noreturn]] void drawEveryWindowForSomeFrames() {
    DebuggerFrames f;
    DebugMachine& m = f.m;
    GameBoyDebug* d = m.debug;
    f.showEveryWindow();
    m.cpu->didHitIllegalOpcode = true;
    m.cpu->isPaused = true;
    m.programState->isMuted = true;
    m.mmu->hasRTC = true;
    m.mmu->isDMAOccurring = true;
    m.mmu->currentDMAAddress = 0xC012;
    m.mmu->lcd.oam[0] = 16;
    m.mmu->lcd.oam[1] = 8;
    m.mmu->lcd.oam[2] = 0x42;
    addBreakpoint(d, 0x0152, nullptr, PC, Cond::None, Equal, 0);
    addBreakpoint(d, 0x0150, nullptr, PC, Cond::None, GreaterThan, 0);
    addBreakpoint(d, 0xC000, nullptr, Hardware, Cond::BitsAreSet, Equal, 0x81);
    addBreakpoint(d, 0, "SP", Register, Cond::AnyValue, Equal, 0);
    d->breakpoints[1].isDisabled = true;
    d->isDebugRecordingEnabled = true;
    for (int i = 0; i < 6; i++) step(m.cpu, m.mmu, d, 50);  // PUSH BC fires the SP slot; records too
    if (d->hitBreakpoint != &d->breakpoints[3] || d->numInstructionsRecorded == 0) {
        fprintf(stderr, "set-up failed\n");
        exit(2);
    }

    bool ok = f.frame();
    if (!ok) fprintf(stderr, "the general stack was not released\n");
    if (!DebuggerFrames::isShown("Illegal Opcode")) {
        fprintf(stderr, "no popup on the first frame\n");
        ok = false;
    }
    for (const char* title : WINDOWS) {
        if (!DebuggerFrames::isShown(title)) {
            fprintf(stderr, "%s not shown\n", title);
            ok = false;
        }
    }
    f.press("Illegal Opcode", "OK");
    for (const char* header : {"CPU", "Timer/Divider", "LCD", "Bank Data"}) f.press("Debug data", header);
    ok = f.frame() && ok;

    // Running, nothing fired, no slot in use, sound on: the other branches.
    m.cpu->isPaused = false;
    d->hitBreakpoint = nullptr;
    m.programState->isMuted = false;
    d->isSquareWave1Disabled = true;
    ok = f.frame() && ok;
    clearAllBreakpoints(d);
    memset(m.mmu->lcd.oam, 0, sizeof(m.mmu->lcd.oam));
    f.elapsed = 0;  // a pass with no time: the clock speed is 0, not a division by zero
    ok = f.frame() && ok;
    f.elapsed = 16667;
    for (int i = 0; i < 3; i++) ok = f.frame() && ok;
    exit(ok ? 0 : 1);
}

TEST(DebuggerFrameDeathTest, EveryWindowDrawsHeadlessWithoutAnAssertion) {
    ensureTestMemory();
    EXPECT_EXIT(drawEveryWindowForSomeFrames(), testing::ExitedWithCode(0),
                testing::Not(testing::HasSubstr("Assertion")));
}

// ----------------------------------------------------------- the frame

TEST(DebuggerFrame, TheIllegalOpcodePopupComesBackUntilOK) {
    DebuggerFrames f;
    f.m.cpu->didHitIllegalOpcode = true;
    f.m.cpu->isPaused = true;
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(f.frame());
        EXPECT_TRUE(DebuggerFrames::isShown("Illegal Opcode"));
        EXPECT_TRUE(DebuggerFrames::isShown("Debug data"));
    }
    f.press("Illegal Opcode", "OK");
    EXPECT_FALSE(f.m.cpu->didHitIllegalOpcode);
    f.frame();
    EXPECT_FALSE(DebuggerFrames::isShown("Illegal Opcode"));
    EXPECT_TRUE(f.m.cpu->isPaused);  // OK does not resume
}

TEST(DebuggerFrame, TheVolumeStaysInRangeWhenTyped) {
    DebuggerFrames f;
    f.m.programState->volume = 50;
    f.frame();
    f.type("Debug data", "Volume", "500");
    EXPECT_EQ(f.m.programState->volume, 50);
    f.type("Debug data", "Volume", "-40");
    EXPECT_EQ(f.m.programState->volume, 0);
    f.type("Debug data", "Volume", "99");
    EXPECT_EQ(f.m.programState->volume, 49);
    f.frame();
    EXPECT_EQ(f.m.programState->volume, 49);  // the slider now shows 98
}

TEST(DebuggerFrame, AFieldWithTheKeyboardKeepsItWhileEnterIsHeld) {
    DebuggerFrames f;
    f.m.debug->showDisassembler = true;
    f.frame();
    EXPECT_FALSE(f.m.debug->wantsKeyboard);
    ImGui::ActivateItem(DebuggerFrames::idOf("Disassembler", nullptr, "##disassembler_search"));
    GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
    f.frame();
    f.frame();
    EXPECT_TRUE(f.m.debug->wantsKeyboard);

    ImGui::GetIO().KeysDown[ENTER] = true;  // Enter ends the input
    f.m.programState->input.currentInput.enterDown = true;
    f.frame();
    f.frame();
    EXPECT_FALSE(ImGui::GetIO().WantCaptureKeyboard);
    EXPECT_TRUE(f.m.debug->wantsKeyboard);
    ImGui::GetIO().KeysDown[ENTER] = false;
    f.m.programState->input.currentInput.enterDown = false;
    f.frame();
    EXPECT_FALSE(f.m.debug->wantsKeyboard);
}

TEST(DebuggerFrame, PausingRefreshesTheListingOnlyOnceItsWindowOpens) {
    DebuggerFrames f;
    f.frame();
    f.press("Debug data", "Pause");
    EXPECT_TRUE(f.m.cpu->isPaused);
    EXPECT_TRUE(f.m.programState->titleNeedsUpdate);
    EXPECT_TRUE(f.m.debug->shouldRefreshDisassembly);
    f.frame();
    EXPECT_EQ(f.m.debug->numDisassemblyLines, 0);  // hidden: nothing rebuilt

    f.press("Debug data", "Disassembler");
    EXPECT_TRUE(f.m.debug->showDisassembler);
    EXPECT_GT(f.m.debug->numDisassemblyLines, 0);
    EXPECT_FALSE(f.m.debug->shouldRefreshDisassembly);
}

TEST(DebuggerFrame, StepAndResetWhilePaused) {
    DebuggerFrames f;
    f.m.cpu->isPaused = true;
    f.frame();
    u16 pc = f.m.cpu->PC;
    f.press("Debug data", "Step");
    EXPECT_EQ(f.m.cpu->PC, pc + 1);  // the entry point's NOP
    f.press("Debug data", "Back");   // not offered: nothing recorded
    EXPECT_EQ(f.m.cpu->PC, pc + 1);
    f.press("Debug data", "Step");
    f.press("Debug data", "Reset");
    EXPECT_EQ(f.m.cpu->PC, 0x0100);
    EXPECT_TRUE(f.m.cpu->isPaused);
}

TEST(DebuggerFrame, BackUndoesAStepAndContinueResumesWhereTheMachineIs) {
    DebuggerFrames f;
    DebugMachine& m = f.m;
    addBreakpoint(m.debug, 0x4000, nullptr, PC, Cond::None, Equal, 0);  // opens the recording gate
    m.debug->isDebugRecordingEnabled = true;
    m.cpu->isPaused = true;
    f.frame();
    f.press("Debug data", "Step");
    f.press("Debug data", "Step");
    ASSERT_EQ(m.cpu->PC, 0x0150);
    ASSERT_EQ(m.debug->numInstructionsRecorded, 2);

    f.press("Debug data", "Back");
    EXPECT_EQ(m.cpu->PC, 0x0101);
    EXPECT_EQ(m.debug->numInstructionsRecorded, 1);
    EXPECT_TRUE(m.cpu->isPaused);

    // A manual pause left no stop to go back to: the reset's snapshot stays
    // in the ring and the machine runs on from where it is.
    m.programState->titleNeedsUpdate = false;
    i64 snapshots = m.debug->numStatesSaved;
    ASSERT_GT(snapshots, 0);
    f.press("Debug data", "Continue");
    EXPECT_EQ(m.cpu->PC, 0x0101);
    EXPECT_EQ(m.debug->numStatesSaved, snapshots);
    EXPECT_FALSE(m.cpu->isPaused);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);

    EXPECT_EQ(m.debug->numInstructionsRecorded, 1);  // recording still on
    f.press("Debug data", "Debug Recording (Slow)");
    EXPECT_FALSE(m.debug->isDebugRecordingEnabled);
    EXPECT_EQ(m.debug->numInstructionsRecorded, 0);  // off while running: the recordings go
}

// After a fired breakpoint the button goes back to the stop, undoing the
// steps taken since, and clears the breakpoint.
TEST(DebuggerFrame, ContinueFromAFiredBreakpointReturnsToTheStop) {
    DebuggerFrames f;
    DebugMachine& m = f.m;
    m.cpu->isPaused = true;
    f.frame();
    f.press("Debug data", "Step");
    const u16 stop = m.cpu->PC;
    saveRewindState(m.cpu, m.mmu, m.debug);  // as the stop saves it
    m.debug->hitBreakpoint = &m.debug->breakpoints[0];
    i64 snapshots = m.debug->numStatesSaved;
    f.press("Debug data", "Step");
    ASSERT_NE(m.cpu->PC, stop);

    f.press("Debug data", "Continue");
    EXPECT_EQ(m.cpu->PC, stop);
    EXPECT_EQ(m.debug->numStatesSaved, snapshots - 1);
    EXPECT_EQ(m.debug->hitBreakpoint, nullptr);
    EXPECT_FALSE(m.cpu->isPaused);
}

TEST(DebuggerFrame, SoundChannelSwitches) {
    DebuggerFrames f;
    f.m.debug->showSoundDebug = true;
    f.frame();
    f.press("Sound Debug", "Disable##SQ1");
    EXPECT_TRUE(f.m.debug->isSquareWave1Disabled);
    f.press("Sound Debug", "Enable##SQ1");
    EXPECT_FALSE(f.m.debug->isSquareWave1Disabled);
    f.press("Sound Debug", "Disable##Noise");
    EXPECT_TRUE(f.m.debug->isNoiseDisabled);
}

// ------------------------------------------------------------ scrolling

// Where the middle of a child region's view lies, in rows of the given height.
float middleRow(ImGuiWindow* child, float rowHeight) {
    return (child->Scroll.y + child->InnerRect.GetHeight() * 0.5f) / rowHeight;
}

// A row of the listing is a text with a button beside it: the button's
// height plus spacing.
float listingRowHeight() {
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetFontSize() + style.FramePadding.y * 2.0f + style.ItemSpacing.y;
}

TEST(DebuggerFrame, TheDisassemblerFirstShowsTwentyLinesAndAllItsControls) {
    DebuggerFrames f;
    f.m.debug->showDisassembler = true;
    f.m.debug->shouldRefreshDisassembly = true;
    f.frame();
    f.frame();
    ImGuiWindow* window = DebuggerFrames::window("Disassembler");
    ImGuiWindow* list = DebuggerFrames::window("Disassembler", "##disassembly_scrolling");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_NEAR(list->InnerRect.GetHeight() / listingRowHeight(), 20.0f, 0.5f);
    // The search line with its two buttons is the widest: nothing is cut off.
    EXPECT_LE(window->ContentSize.x, window->ContentRegionRect.GetWidth());
    EXPECT_FALSE(window->ScrollbarY);
}

TEST(DebuggerFrame, GoingToAnAddressOrASearchHitPutsItsLineInTheMiddle) {
    DebuggerFrames f;
    f.m.debug->showDisassembler = true;
    f.m.debug->shouldRefreshDisassembly = true;
    f.frame();
    float rowHeight = listingRowHeight();

    f.type("Disassembler", "##disassembler_goto", "4000");
    ImGuiWindow* list = DebuggerFrames::window("Disassembler", "##disassembly_scrolling");
    ASSERT_NE(list, nullptr);
    i64 line = disassemblyLineForAddress(f.m.debug, 0x4000);
    EXPECT_NEAR(middleRow(list, rowHeight), (float)line, 1.0f);

    strcpy(f.m.debug->searchText, "jr -2");
    f.press("Disassembler", "Next##disassembler");
    f.frame();
    ASSERT_TRUE(f.m.debug->hasSearchResult);
    EXPECT_EQ(f.m.debug->disassemblyLineAddresses[f.m.debug->searchResultLine], 0x0157);
    EXPECT_NEAR(middleRow(list, rowHeight), (float)f.m.debug->searchResultLine, 1.0f);
}

TEST(DebuggerFrame, TheMemoryViewerScrollsOnlyToAddressesThatExist) {
    DebuggerFrames f;
    f.m.debug->showMemoryViewer = true;
    f.frame();
    float rowHeight = ImGui::GetFontSize();  // no padding or spacing between byte rows

    f.type("Memory Viewer", "##addr", "C000");
    ImGuiWindow* list = DebuggerFrames::window("Memory Viewer", "##mmu_scrolling");
    ASSERT_NE(list, nullptr);
    EXPECT_NEAR(middleRow(list, rowHeight), 0xC000 / 8, 1.0f);
    float scroll = list->Scroll.y;

    f.type("Memory Viewer", "##addr", "12345");
    EXPECT_EQ(list->Scroll.y, scroll);
    f.type("Memory Viewer", "##addr", "100000000");  // once wrapped to 0
    EXPECT_EQ(list->Scroll.y, scroll);
}

// ----------------------------------------------------------- breakpoints

TEST(DebuggerFrame, APCBreakpointToggledInOneViewShowsInTheOthers) {
    DebuggerFrames f;
    GameBoyDebug* d = f.m.debug;
    d->showDisassembler = d->showMemoryViewer = d->showBreakpoints = true;
    d->shouldRefreshDisassembly = true;
    f.frame();
    f.type("Disassembler", "##disassembler_goto", "150");
    f.type("Memory Viewer", "##addr", "150");

    f.press("Disassembler", "Breakpoint##disassembler150", "##disassembly_scrolling");
    Breakpoint* slot = pcBreakpointForAddress(0x0150, d);
    ASSERT_NE(slot, nullptr);
    f.frame();
    EXPECT_TRUE(DebuggerFrames::window("Breakpoints", "##breakpoint_scrolling") != nullptr);

    char label[16];
    snprintf(label, sizeof(label), "%02X##%04X", f.m.rom[0x150], 0x150);
    f.press("Memory Viewer", label, "##mmu_scrolling");
    EXPECT_EQ(pcBreakpointForAddress(0x0150, d), nullptr);
    EXPECT_EQ(d->numBreakpoints, 0);

    f.press("Memory Viewer", label, "##mmu_scrolling");
    ASSERT_EQ(d->numBreakpoints, 1);
    f.press("Breakpoints", "Disable##0", "##breakpoint_scrolling");
    EXPECT_TRUE(d->breakpoints[0].isDisabled);
    f.press("Disassembler", "Delete Breakpoint##disassembler150", "##disassembly_scrolling");
    EXPECT_EQ(d->numBreakpoints, 0);
}

TEST(DebuggerFrame, AFiredRowWiderThanTheFormsScrollsSideways) {
    DebuggerFrames f;
    GameBoyDebug* d = f.m.debug;
    d->showBreakpoints = true;
    addBreakpoint(d, 0, "A", Register, Cond::AnyValue, Equal, 0);
    addBreakpoint(d, 0x0150, nullptr, PC, Cond::None, Equal, 0);
    d->hitBreakpoint = &d->breakpoints[0];
    d->breakpoints[0].oldValue = 0xFFFF;
    d->breakpoints[0].newValue = 0xFFFF;
    for (int i = 0; i < 3; i++) f.frame();
    ImGuiWindow* list = DebuggerFrames::window("Breakpoints", "##breakpoint_scrolling");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->ScrollbarX);
    EXPECT_GT(list->ScrollMax.x, 0.0f);
    EXPECT_FALSE(list->ScrollbarY);  // the scroll bar has a line of its own

    // Scrolled to its end, the fired row's buttons are in view and work.
    list->Scroll.x = list->ScrollMax.x;
    f.frame();
    f.press("Breakpoints", "Disable##0", "##breakpoint_scrolling");
    EXPECT_TRUE(d->breakpoints[0].isDisabled);

    d->hitBreakpoint = nullptr;  // the rows fit again: no scroll bar
    f.frame();
    f.frame();
    EXPECT_FALSE(list->ScrollbarX);
}

TEST(DebuggerFrame, ThePCFieldKeepsItsTextWhileEverySlotIsInUse) {
    DebuggerFrames f;
    GameBoyDebug* d = f.m.debug;
    d->showBreakpoints = true;
    for (int i = 0; i < 16; i++) addBreakpoint(d, 0x4000, nullptr, PC, Cond::None, Equal, 0);
    f.frame();
    f.type("Breakpoints", "##regbp", "150");
    EXPECT_EQ(d->numBreakpoints, 16);

    clearAllBreakpoints(d);
    f.type("Breakpoints", "##regbp", "");  // Enter again, on the text that was kept
    ASSERT_EQ(d->numBreakpoints, 1);
    EXPECT_EQ(d->breakpoints[0].address, 0x0150);
    f.type("Breakpoints", "##regbp", "");  // added: the field was emptied
    EXPECT_EQ(d->numBreakpoints, 1);
}

TEST(DebuggerFrame, ThePCFieldAddsOnEnterAndNotWhenEmpty) {
    DebuggerFrames f;
    f.m.debug->showBreakpoints = true;
    f.frame();
    f.type("Breakpoints", "##regbp", "");
    EXPECT_EQ(f.m.debug->numBreakpoints, 0);
    f.type("Breakpoints", "##regbp", "1a0");
    ASSERT_EQ(f.m.debug->numBreakpoints, 1);
    EXPECT_EQ(f.m.debug->breakpoints[0].type, PC);
    EXPECT_EQ(f.m.debug->breakpoints[0].address, 0x01A0);
    f.press("Breakpoints", "Clear all");
    EXPECT_EQ(f.m.debug->numBreakpoints, 0);
}

}  // namespace
