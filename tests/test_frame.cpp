/*
 * Tests runFrame, the main loop's one-pass step, along with the two budget helpers it relies on.
 * Machine wraps a test machine so that each test drives input the way the loop does. hold() moves
 * the current input into the previous slot and then sets the held actions, so an action fires only
 * on the pass where it goes from up to down; frame() then runs a single pass with a given number
 * of microseconds. machineBytes() turns CPU, MMU and sound frames into bytes, so that rewinds and
 * resets can be compared as a whole. DebuggerWindow supplies an ImGui context and must begin each
 * ImGui frame before its pass.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "core/frame.h"
#include "core/notifications.h"
#include "core/program_state.h"
#include "debugger/breakpoints.h"
#include "debugger/debug_state.h"
#include "foundation/clock.h"
#include "foundation/memory.h"
#include "tests/support.h"

namespace {

const std::initializer_list<u8> HALT_FOREVER = {0x76};  // IE stays 0: every step is 4 cycles
const std::initializer_list<u8> NOP_LOOP = {0x00, 0x00, 0x00, 0x18, 0xFB};  // 0x100: NOP x3; JR 0x100
// A single opcode byte that the CPU treats as illegal; IllegalOpcodePausesWithANotification relies
// on it stopping at 0x0100.
const std::initializer_list<u8> ILLEGAL = {0xD3};

// The machine as the main loop sets it up, the battery file in a buffer.
struct Machine : TestMachine {
    explicit Machine(std::initializer_list<u8> code = HALT_FOREVER, u8 type = 0x00, u8 ramSize = 0)
        : TestMachine(makeTestROM(type, ramSize, code, "FRAMETEST"), /*clockAhead=*/true) {}

    // One main-loop pass: the previous input kept, these actions held.
    void hold(std::initializer_list<Input::Action> actions) {
        Input* input = &programState->input;
        // Keeping the last pass's input here is what edge detection compares against; leaving this
        // out would make a held action fire on every pass.
        input->previousInput = input->currentInput;
        // Clears every action first, so any action not listed counts as released in this pass.
        memset(input->currentInput.actionsDown, 0, sizeof(input->currentInput.actionsDown));
        for (Input::Action action : actions) input->currentInput.actionsDown[action] = true;
    }
    void frame(long long microseconds = 16667) {
        runFrame(cpu, mmu, debug, programState, microseconds);
    }
    // A press of one action in its own pass, then its release.
    void press(Input::Action action, long long microseconds = 0) {
        hold({action});
        // The release pass runs with 0 microseconds, so it adds no cycles, but it still handles
        // input and keeps any carry.
        frame(microseconds);
        hold({});
        frame(0);
    }
};

// The whole machine as bytes, without what every frame rewrites.
std::vector<u8> machineBytes(const Machine& m) {
    // The sound frames live outside the MMU struct, so their current contents are copied in after
    // it.
    const size_t framesSize = (size_t)m.mmu->soundFramesBuffer.len * sizeof(SoundFrame);
    std::vector<u8> bytes(sizeof(CPU) + sizeof(MMU) + framesSize);
    memcpy(bytes.data(), m.cpu, sizeof(CPU));
    ((CPU*)bytes.data())->cyclesThisFrame = 0;
    MMU* mmu = (MMU*)(bytes.data() + sizeof(CPU));
    memcpy((void*)mmu, m.mmu, sizeof(MMU));
    // Zeroed for the same reason: runFrame sets it anew each pass from the budget.
    mmu->lcd.numScreensToSkip = 0;
    memcpy(bytes.data() + sizeof(CPU) + sizeof(MMU), m.mmu->soundFramesBuffer.data, framesSize);
    return bytes;
}

// The debugger window's interface, as the main loop feeds it: a frame is
// begun before each runFrame that will build the debugger's frame.
struct DebuggerWindow {
    ImGuiContext* context;
    Machine* m;

    explicit DebuggerWindow(Machine* machine) : m(machine) {
        // Each window makes its own context, and the destructor destroys it; the machine reaches
        // it through programState->imguiContext.
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file name, ImGui neither reads nor writes a settings file during the tests.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels;
        int width, height;
        // ImGui needs its font atlas built before NewFrame; the pixels are fetched and then left
        // unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        m->programState->imguiContext = context;
        m->debug->isDebuggerOpen = true;
    }
    ~DebuggerWindow() {
        // The flag is cleared before the context goes, so later passes of the same machine no
        // longer treat the debugger as open.
        m->debug->isDebuggerOpen = false;
        ImGui::DestroyContext(context);
    }
    void frame(long long microseconds = 16667) {
        ImGui::NewFrame();
        m->frame(microseconds);
    }
    void press(Input::Action action, long long microseconds = 0) {
        m->hold({action});
        frame(microseconds);
        m->hold({});
        frame(0);
    }
};

// Each case gives elapsed microseconds and the carry coming in. Cycles run at 4194304 per second,
// are rounded down to a multiple of 4, and the remainder is carried. Example: 16667 µs gives 69906
// cycles, which becomes 69904 to run with 2 carried; 1 µs with 3 carried gives 4 + 3 = 7, so 4 run
// and 3 carry on.
TEST(FrameBudget, ElapsedTimeBecomesCycles) {
    struct Case {
        long long micros;
        i32 carried, cycles, carry;
    };
    const Case cases[] = {
        {1000000, 0, 4194304, 0}, {16667, 0, 69904, 2}, {17, 0, 68, 3}, {1, 3, 4, 3},
        {0, 2, 0, 2},  // nothing runs, the carry stays
        {-40000, 3, 0, 3}, {LLONG_MIN, 1, 0, 1},
        // About 512 seconds and more do not fit 32 bits: the budget saturates.
        {512000000, 0, MAX_FRAME_BUDGET, 0}, {3600000000LL, 2, MAX_FRAME_BUDGET, 2},
        {LLONG_MAX, 0, MAX_FRAME_BUDGET, 0},
    };
    for (const Case& c : cases) {
        FrameBudget budget = computeFrameBudget(c.micros, c.carried);
        EXPECT_EQ(budget.cycles, c.cycles) << c.micros;
        EXPECT_EQ(budget.carry, c.carry) << c.micros;
        // Every budget is a whole number of 4-cycle steps, however the carry and time combine.
        EXPECT_EQ(budget.cycles % 4, 0);
    }
}

TEST(FrameBudget, ScreensToSkipCountsWholeScreensAfterTheCurrentOne) {
    struct Case {
        LCDMode mode;
        i32 modeClock;
        u8 ly;
        i32 budget, screens;
    };
    const Case cases[] = {
        {ScanOAM, 0, 0, 200000, 1},  {ScanOAM, 0, 0, 4194304, 58}, {ScanOAM, 0, 0, 70220, 0},
        {HBlank, 0, 0, 0, -1},       {VBlank, 400, 153, 70224, 0}, {VBlank, 400, 153, 140504, 2},
        {ScanOAM, 0, 0, MAX_FRAME_BUDGET, (MAX_FRAME_BUDGET - 70020) / 70224},
    };
    // calloc leaves every LCD field the cases do not set at zero.
    LCD* lcd = (LCD*)calloc(1, sizeof(LCD));
    for (const Case& c : cases) {
        lcd->mode = c.mode;
        lcd->modeClock = c.modeClock;
        lcd->ly = c.ly;
        EXPECT_EQ(screensToSkip(c.budget, lcd), c.screens) << c.budget;
    }
    free(lcd);
}

// 17 µs gives 71 cycles: 68 run, 3 carried. Then 1 µs plus those 3 makes 7: 4 run, 3 carried, 72
// in total.
TEST(Frame, RunsTheBudgetAndCarriesTheRest) {
    Machine m;
    m.frame(17);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 68);
    EXPECT_EQ(m.cpu->leftOverCyclesFromPreviousFrame, 3);
    m.frame(1);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 4);
    EXPECT_EQ(m.cpu->leftOverCyclesFromPreviousFrame, 3);
    EXPECT_EQ(m.cpu->totalCycles, 72);

    i64 rewindTime = m.debug->timeSinceLastRewindSave;
    // Zero and negative times run nothing, keep the carry, and do not advance the rewind timer.
    for (long long micros : {0LL, -5000LL}) {
        m.frame(micros);
        EXPECT_EQ(m.cpu->cyclesThisFrame, 0);
        EXPECT_EQ(m.cpu->totalCycles, 72);
        EXPECT_EQ(m.cpu->leftOverCyclesFromPreviousFrame, 3);
        EXPECT_EQ(m.debug->timeSinceLastRewindSave, rewindTime);
    }

    m.frame(1000000);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 4194304);  // 3 carried in, 3 carried on
    EXPECT_EQ(m.cpu->leftOverCyclesFromPreviousFrame, 3);
}

TEST(Frame, TellsTheLCDHowManyScreensToSkip) {
    Machine m;
    // With the LCD off nothing counts the number down again.
    m.mmu->lcd.isEnabled = false;
    struct Case {
        long long micros;
        i32 screens;
    };
    for (const Case& c : {Case{47684, 1}, Case{1000000, 58}, Case{16667, 0}}) {
        m.mmu->lcd.mode = ScanOAM;
        m.mmu->lcd.modeClock = 0;
        m.mmu->lcd.ly = 0;
        m.cpu->leftOverCyclesFromPreviousFrame = 0;
        m.frame(c.micros);
        EXPECT_EQ(m.mmu->lcd.numScreensToSkip, c.screens) << c.micros;
    }
}

TEST(Frame, ClockSyncsOnRunningFramesOnly) {
    // Cartridge type 0x10 with RAM size 2 gives the machine a clock block to watch.
    Machine m(HALT_FOREVER, 0x10, 2);
    RTCFileState* block = m.mmu->rtcFileState;
    block->wallClockTime = unixWallClockTime() - 100;
    // Setting the clock 100 seconds back and then running one frame shows the sync: afterward it
    // reads within a second of now.
    m.frame(0);  // running, even with no cycles to run
    EXPECT_GE(block->wallClockTime, unixWallClockTime() - 1);

    m.press(Input::Pause);
    ASSERT_TRUE(m.cpu->isPaused);
    block->wallClockTime = unixWallClockTime() - 100;
    m.frame(16667);
    EXPECT_LE(block->wallClockTime, unixWallClockTime() - 99) << "a paused frame leaves the clock";
    // Pause was released in the press's second pass, so holding it here is a new edge and the
    // machine resumes; the clock syncs in the same pass.
    m.hold({Input::Pause});
    m.frame(0);
    EXPECT_FALSE(m.cpu->isPaused);
    EXPECT_GE(block->wallClockTime, unixWallClockTime() - 1);
}

// Every action of one pass, in their order: each one's result shows that the
// ones before it had already run.
TEST(Frame, ActionsRunInTheirOrder) {
    // The working directory is saved and swapped for a temporary one, so whatever the save and
    // load write lands there and is removed at the end.
    std::string previousDir(4096, '\0');
    ASSERT_NE(getcwd(&previousDir[0], previousDir.size()), nullptr);
    std::string dir = makeTempDir();
    ASSERT_EQ(chdir(dir.c_str()), 0);

    Machine m;
    strcpy(m.programState->homeDirectory, "/home/quibo");
    // Paused from the start, so DebuggerStep is allowed to act in this pass.
    m.cpu->isPaused = true;
    m.programState->input.currentInput.stateSlot = 2;
    m.programState->input.currentInput.saveStateRequested = true;
    m.programState->input.currentInput.loadStateRequested = true;
    m.hold({Input::DebuggerStep, Input::Reset, Input::ShowHomePath, Input::Mute, Input::Pause,
            Input::Rewind});
    // With the previous requests false, the save and load requests count as new in this pass.
    m.programState->input.previousInput.saveStateRequested = false;
    m.programState->input.previousInput.loadStateRequested = false;
    m.frame();
    // Step before Reset: the reset undid the step. Pause then Rewind: the
    // snapshot the reset took while paused brought the pause back, so nothing
    // ran. Rewind after Reset: the ring is empty. Save before load.
    EXPECT_EQ(m.cpu->PC, 0x0100);
    EXPECT_EQ(m.cpu->totalCycles, 0);
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_TRUE(m.programState->isMuted);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);
    // The reset left one snapshot and Rewind took it, so the count drops to zero.
    EXPECT_EQ(m.debug->numStatesSaved, 0);
    EXPECT_EQ(m.notifications(),
              (std::vector<std::string>{"Quibo Home Directory: /home/quibo", "Rewind",
                                        "Saved state to slot 2!", "Restored save state from slot 2!"}));

    // Held on: no edges, nothing happens again.
    m.hold({Input::DebuggerStep, Input::Reset, Input::ShowHomePath, Input::Mute, Input::Pause,
            Input::Rewind});
    m.frame();
    EXPECT_TRUE(m.programState->isMuted);
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_EQ(m.notifications(), std::vector<std::string>{});

    // Pause before Continue: a running machine ends running.
    m.hold({});
    // A pass with nothing held, so the following Pause press is an edge; it unpauses the paused
    // machine.
    m.frame(0);
    m.press(Input::Pause);
    ASSERT_FALSE(m.cpu->isPaused);
    m.hold({Input::Pause, Input::DebuggerContinue});
    m.frame(0);
    EXPECT_FALSE(m.cpu->isPaused);

    ASSERT_EQ(chdir(previousDir.c_str()), 0);
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}

TEST(Frame, ResetThenRewindLeavesThePostBootStateAndAnEmptyRing) {
    Machine m;
    m.frame();
    m.press(Input::Reset);
    // Taken right after the reset, whose snapshot is the newest one in the ring.
    std::vector<u8> postBoot = machineBytes(m);
    // Both actions are edges here, because the press's last pass held nothing.
    m.hold({Input::Reset, Input::Rewind});
    m.frame(0);
    EXPECT_EQ(machineBytes(m), postBoot);
    EXPECT_EQ(m.debug->numStatesSaved, 0);
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Rewind"});
}

// While running, a step press does nothing and the 0-µs passes run no cycles; once paused, one
// step runs one 4-cycle HALT step and leaves cyclesThisFrame at 0 despite the 16667 µs.
TEST(Frame, DebuggerStepOnlyWhilePaused) {
    Machine m;
    m.press(Input::DebuggerStep);
    EXPECT_EQ(m.cpu->totalCycles, 0);
    m.press(Input::Pause);
    m.press(Input::DebuggerStep, 16667);
    EXPECT_EQ(m.cpu->totalCycles, 4);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 0);
}

// Steps taken while paused leave nothing held back for the debugger to miss.
TEST(Frame, PausedStepsLeaveNoCyclesHeldBack) {
    Machine m;
    m.frame();
    m.press(Input::Pause);
    // The divider is treated as a 16-bit count, with the high byte in divider and the low part in
    // cyclesSinceDividerIncrement.
    i32 divider = m.mmu->divider * 256 + m.mmu->cyclesSinceDividerIncrement;
    for (int i = 0; i < 3; i++) {
        m.press(Input::DebuggerStep);
        EXPECT_EQ(m.mmu->pendingStageCycles, 0) << "step " << i;
    }
    // Three 4-cycle steps must add exactly 12; the mask allows the count to wrap.
    EXPECT_EQ((m.mmu->divider * 256 + m.mmu->cyclesSinceDividerIncrement - divider) & 0xFFFF, 12);
}

// Continue without a fired breakpoint only resumes: there is no stop to go
// back to, and the newest snapshot may lie seconds back.
TEST(Frame, ContinueWithoutABreakpointOnlyResumes) {
    Machine m(NOP_LOOP, 0x10, 2);
    for (int i = 0; i < 30; i++) m.frame();
    m.press(Input::Pause);
    std::vector<u8> paused = machineBytes(m);
    i64 snapshots = m.debug->numStatesSaved;
    // The snapshot taken at start-up is enough to make this true.
    ASSERT_GT(snapshots, 0);
    m.programState->titleNeedsUpdate = false;
    // Setting the clock a minute back lets the test show that resuming syncs it.
    m.mmu->rtcFileState->wallClockTime = unixWallClockTime() - 60;
    m.hold({Input::DebuggerContinue});
    m.frame(0);
    EXPECT_FALSE(m.cpu->isPaused);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);
    EXPECT_EQ(m.debug->numStatesSaved, snapshots) << "no snapshot restored or dropped";
    // totalCycles equals the paused value, which proves no older snapshot was restored and
    // frame(0) ran nothing.
    EXPECT_EQ(m.cpu->totalCycles, ((CPU*)paused.data())->totalCycles);
    EXPECT_GE(m.mmu->rtcFileState->wallClockTime, unixWallClockTime() - 1) << "the clock is synced";
}

TEST(Frame, GameButtonsReachTheJoypad) {
    Machine m;
    // Set before the pass, and it must survive the update of the buttons.
    m.mmu->joyPad.selectedButtonGroup = 1;
    m.hold({Input::A, Input::Left, Input::Start});
    m.frame();
    const JoyPad& pad = m.mmu->joyPad;
    // Held buttons read 0 and released ones read 1.
    EXPECT_EQ(pad.a, 0);
    EXPECT_EQ(pad.left, 0);
    EXPECT_EQ(pad.start, 0);
    for (i32 released : {pad.b, pad.select, pad.up, pad.down, pad.right}) EXPECT_EQ(released, 1);
    EXPECT_EQ(pad.selectedButtonGroup, 1);
    m.hold({});
    m.frame();
    EXPECT_EQ(pad.a, 1);
}

TEST(Frame, MuteAndPauseToggleAndAskForATitle) {
    Machine m;
    m.press(Input::Mute);
    EXPECT_TRUE(m.programState->isMuted);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);
    // The flag is cleared between toggles, so each later check sees it set again by that toggle
    // alone.
    m.programState->titleNeedsUpdate = false;
    m.press(Input::Mute);
    EXPECT_FALSE(m.programState->isMuted);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);

    m.programState->titleNeedsUpdate = false;
    m.press(Input::Pause);
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);
    i64 cycles = m.cpu->totalCycles;
    i64 rewindTime = m.debug->timeSinceLastRewindSave;
    // A paused frame with a full 16667 µs runs no cycles and leaves the rewind timer where it was.
    m.frame();
    EXPECT_EQ(m.cpu->totalCycles, cycles);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 0);
    EXPECT_EQ(m.debug->timeSinceLastRewindSave, rewindTime);
}

// The debugger's interface holds the keyboard only while its window is open.
TEST(Frame, DebuggerKeyboardCaptureHoldsBackActionsAndButtons) {
    Machine m;
    {
        DebuggerWindow window(&m);
        // With the window open and capture on, the Mute edge and the A button are both held back.
        m.debug->wantsKeyboard = true;
        m.hold({Input::Mute, Input::A});
        window.frame();
        EXPECT_FALSE(m.programState->isMuted);
        EXPECT_EQ(m.mmu->joyPad.a, 1);
        EXPECT_GT(m.cpu->totalCycles, 0) << "the machine keeps running";
    }
    // Window closed, the flag left set: the held button works at once; the
    // Mute edge happened while captured and is lost.
    m.debug->wantsKeyboard = true;
    m.hold({Input::Mute, Input::A});
    m.frame();
    EXPECT_FALSE(m.programState->isMuted);
    EXPECT_EQ(m.mmu->joyPad.a, 0);
    // Releasing everything makes the next Mute press an edge again, and it turns mute on.
    m.hold({});
    m.frame(0);
    m.press(Input::Mute);
    EXPECT_TRUE(m.programState->isMuted);

    // Open but not capturing: actions work.
    DebuggerWindow window(&m);
    m.debug->wantsKeyboard = false;
    m.hold({Input::Mute});
    window.frame();
    // Mute was on, so reading false shows that the edge toggled it while the window was open.
    EXPECT_FALSE(m.programState->isMuted);
}

TEST(Frame, DebuggerFrameIsBuiltWhilePaused) {
    Machine m;
    DebuggerWindow window(&m);
    m.cpu->isPaused = true;
    window.frame();
    // Non-null draw data shows that ImGui::Render ran in this pass even though the CPU stayed
    // paused.
    EXPECT_NE(ImGui::GetDrawData(), nullptr) << "the interface's frame was rendered";
    EXPECT_EQ(m.cpu->totalCycles, 0);
}

TEST(Frame, BreakpointStopsTheFrameAndContinueReturnsToIt) {
    Machine m(NOP_LOOP);
    DebuggerWindow window(&m);
    // The breakpoint is at 0x0102, after the two NOPs at 0x0100 and 0x0101.
    addBreakpoint(m.debug, 0x0102, nullptr, PC, BreakpointExpectedValueType::None, Equal, 0);
    i64 snapshots = m.debug->numStatesSaved;
    m.programState->titleNeedsUpdate = false;
    window.frame();
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_NE(m.debug->hitBreakpoint, nullptr);
    EXPECT_EQ(m.cpu->PC, 0x0102);
    // 16667 µs gives a 69904 budget with 2 carried; the two NOPs use 8 cycles, and the carry of 2
    // is kept.
    EXPECT_EQ(m.cpu->cyclesThisFrame, 8) << "the rest of the budget is dropped";
    EXPECT_EQ(m.cpu->leftOverCyclesFromPreviousFrame, 2);
    // One snapshot is taken at the stop, which Continue later returns to and drops.
    EXPECT_EQ(m.debug->numStatesSaved, snapshots + 1);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);
    EXPECT_EQ(m.notifications(), std::vector<std::string>{});

    // Single steps, then Continue: back at the stop, and running.
    for (int i = 0; i < 3; i++) window.press(Input::DebuggerStep);
    EXPECT_NE(m.cpu->PC, 0x0102);
    window.press(Input::DebuggerContinue);
    EXPECT_EQ(m.cpu->PC, 0x0102);
    EXPECT_FALSE(m.cpu->isPaused);
    EXPECT_EQ(m.debug->hitBreakpoint, nullptr);
    EXPECT_EQ(m.debug->numStatesSaved, snapshots);

    // It fires again a loop later; resuming with Pause instead runs one
    // instruction, takes another snapshot and stops again.
    window.frame();
    ASSERT_TRUE(m.cpu->isPaused);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 24);  // NOP, JR (taken: 12), NOP, NOP
    window.press(Input::Pause, 16667);
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 0);
    // The single instruction run is the NOP at 0x0102.
    EXPECT_EQ(m.cpu->PC, 0x0103);
    EXPECT_EQ(m.debug->numStatesSaved, snapshots + 2);
}

TEST(Frame, IllegalOpcodePausesWithANotification) {
    Machine m(ILLEGAL);
    m.programState->titleNeedsUpdate = false;
    m.frame();
    // The illegal byte is charged one 4-cycle step, and PC stays on it.
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_TRUE(m.cpu->didHitIllegalOpcode);
    EXPECT_EQ(m.cpu->PC, 0x0100);
    EXPECT_EQ(m.cpu->cyclesThisFrame, 4);
    EXPECT_TRUE(m.programState->titleNeedsUpdate);
    i64 snapshots = m.debug->numStatesSaved;
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Illegal opcode hit. Emulation paused."});
    // The Pause edge resumes the machine, which at once hits the same byte again: 4 more cycles,
    // paused again, and the same notification.
    m.hold({Input::Pause});
    m.frame();
    EXPECT_TRUE(m.cpu->isPaused);
    EXPECT_EQ(m.cpu->totalCycles, 8);
    EXPECT_EQ(m.debug->numStatesSaved, snapshots) << "no snapshot without a breakpoint";
    EXPECT_EQ(m.notifications(), std::vector<std::string>{"Illegal opcode hit. Emulation paused."});
}

TEST(Frame, RewindSnapshotEveryFiveSecondsOfRunning) {
    Machine m;
    // The constructor takes the first snapshot.
    ASSERT_EQ(m.debug->numStatesSaved, 1);
    for (int i = 1; i < 300; i++) m.frame(16667);
    EXPECT_EQ(m.debug->numStatesSaved, 1);
    // 299 × 16667 = 4983433 µs, still under five seconds.
    EXPECT_EQ(m.debug->timeSinceLastRewindSave, 299 * 16667);
    // This pass brings the total to 5000100 µs, which takes a snapshot; the timer restarts at 0
    // rather than at the 100 µs past the mark.
    m.frame(16667);
    EXPECT_EQ(m.debug->numStatesSaved, 2);
    EXPECT_EQ(m.debug->timeSinceLastRewindSave, 0);
    m.frame(16667);
    EXPECT_EQ(m.debug->timeSinceLastRewindSave, 16667);
}

TEST(Frame, RewindGoesBackThroughTheSnapshots) {
    Machine m;
    std::vector<u8> postBoot = machineBytes(m);
    for (int i = 0; i < 300; i++) m.frame(16667);
    ASSERT_EQ(m.debug->numStatesSaved, 2);
    std::vector<u8> fiveSeconds = machineBytes(m);
    for (int i = 0; i < 10; i++) m.frame(16667);

    // Each Rewind restores the newest snapshot and removes it. The third finds the ring empty,
    // leaves the state alone and reports that there is nothing left.
    m.press(Input::Rewind);
    EXPECT_EQ(machineBytes(m), fiveSeconds);
    m.press(Input::Rewind);
    EXPECT_EQ(machineBytes(m), postBoot);
    m.press(Input::Rewind);
    EXPECT_EQ(machineBytes(m), postBoot);
    EXPECT_EQ(m.notifications(), (std::vector<std::string>{"Rewind", "Rewind", "Nothing left to rewind!"}));
}

TEST(Frame, HomePathNotificationIsCutToTheQueue) {
    Machine m;
    // 4096 'h' characters plus a terminator, far longer than a notification can hold.
    memset(m.programState->homeDirectory, 'h', 4096);
    m.programState->homeDirectory[4096] = 0;
    u8* top = generalMemory->top;
    m.press(Input::ShowHomePath);
    // The text is built on general memory, which is back at its mark once the pass ends.
    EXPECT_EQ(generalMemory->top, top) << "the text is released";
    std::vector<std::string> messages = m.notifications();
    ASSERT_EQ(messages.size(), 1u);
    // The message is cut to 127 characters: the 22-character prefix and 105 'h'.
    EXPECT_EQ(messages[0], "Quibo Home Directory: " + std::string(127 - 22, 'h'));
}

}  // namespace
