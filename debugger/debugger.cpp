/*
 * Draws the whole debugger each frame: a "Debug data" window with CPU, timer, LCD and bank
 * readouts, buttons that open the other windows, run controls and volume, then every other window
 * that is shown, the illegal-opcode modal, and the final render. drawDebugger is the entry point;
 * it sets the interface context, decodes tiles, updates keyboard capture and notices when the CPU
 * becomes paused. Buttons that change what is executing set shouldRefreshDisassembly, and the
 * disassembly is rebuilt later in the same call only while its window is shown, so the request
 * waits while that window is hidden.
 */
#include "debugger/debugger.h"
#include <imgui.h>
#include <sys/types.h>
#include "core/bus.h"
#include "core/frame.h"
#include "core/program_state.h"
#include "core/reset.h"
#include "core/rewind.h"
#include "core/step.h"
#include "debugger/breakpoints_window.h"
#include "debugger/debug_text.h"
#include "debugger/disassembler.h"
#include "debugger/memory_views.h"

static void drawCPUSection(MMU* mmu, CPU* cpu, long long elapsedMicroseconds) {
    // A collapsed header returns false, so none of the section's reads or texts happen.
    if (!ImGui::CollapsingHeader("CPU")) return;
    ImGui::Text("A: %X B: %X C: %X D: %X", cpu->A, cpu->B, cpu->C, cpu->D);
    ImGui::Text("E: %X F: %X H: %X L: %X", cpu->E, cpu->F, cpu->H, cpu->L);
    ImGui::Text("PC: %X SP: %X", cpu->PC, cpu->SP);
    // Bits 7 to 4 of F are the Z, N, H and C flags.
    ImGui::Text("Z: %d N: %d H: %d C %d", (cpu->F >> 7) & 1, (cpu->F >> 6) & 1, (cpu->F >> 5) & 1,
                (cpu->F >> 4) & 1);
    ImGui::Text("Next instruction to execute: %X", readByte(cpu->PC, mmu));
    char instruction[32];
    disassembleInstructionAtAddress(cpu->PC, mmu, instruction);
    ImGui::Text("Disassembled instruction:\n\t%s", instruction);
    ImGui::Text("All Interrupts Enabled: %s", boolText(cpu->enableInterrupts));
    u8 enabled = mmu->enabledInterrupts;
    // Bits 0, 1 and 2 of the enabled mask are the VBlank, LCD and Timer interrupts.
    ImGui::Text("Interrupts enabled: VBlank: %s, LCD: %s, Timer: %s", boolText(enabled & 1),
                boolText(enabled & 2), boolText(enabled & 4));
    // Only interrupts both requested and enabled are due, e.g. requested 0x05 with enabled 0x01
    // leaves only VBlank.
    u8 pending = mmu->requestedInterrupts & mmu->enabledInterrupts;
    ImGui::Text("Interrupts to service: VBlank: %s, LCD: %s, Timer: %s", boolText(pending & 1),
                boolText(pending & 2), boolText(pending & 4));
    ImGui::Text("Is halted: %s", boolText(cpu->isHalted));
    // Uses the cycles of the last frame and that frame's elapsed time.
    ImGui::Text("Clock speed: %f cyles", clockSpeed(cpu->cyclesThisFrame, elapsedMicroseconds));
    ImGui::Text("Total Cycles: %lld", (long long)cpu->totalCycles);
}

static void drawTimerSection(MMU* mmu) {
    if (!ImGui::CollapsingHeader("Timer/Divider")) return;
    ImGui::Text("Divider: %d", mmu->divider);
    ImGui::Text("Timer: %d, Timer Enabled: %s", mmu->timer, boolText(mmu->isTimerEnabled));
    ImGui::Text("Cycles since last incr %d, Timer increment rate: %d", mmu->cyclesSinceTimerIncrement,
                mmu->timerIncrementRate);
    ImGui::Text("Timer Modulo: %d", mmu->timerModulo);
    // Only cartridges that have a real-time clock get its lines.
    if (mmu->hasRTC) {
        const RTC& rtc = mmu->rtc;
        ImGui::Text("RTC -- Days High: %d, Days: %d, Hours: %d, Minutes %d, Seconds: %d", rtc.daysHigh,
                    rtc.days, rtc.hours, rtc.minutes, rtc.seconds);
        ImGui::Text("Is RTC stopped: %s, Did RTC overflow: %s", boolText(rtc.isStopped),
                    boolText(rtc.didOverflow));
        ImGui::Text("Latched -- Days: %d, Hours: %d, Minutes %d, Seconds: %d", rtc.latchedDays,
                    rtc.latchedHours, rtc.latchedMinutes, rtc.latchedSeconds);
    }
}

static void drawLCDSection(MMU* mmu) {
    if (!ImGui::CollapsingHeader("LCD")) return;
    const LCD& lcd = mmu->lcd;
    ImGui::Text("Enabled: %s", boolText(lcd.isEnabled));
    ImGui::Text("Mode: %s", lcdModeName(lcd.mode));
    ImGui::Text("Mode clock: %d", lcd.modeClock);
    ImGui::Text("scx: %u scy: %u", lcd.scx, lcd.scy);
    ImGui::Text("wx: %u wy: %u", lcd.wx, lcd.wy);
    ImGui::Text("ly: %u lyc: %u", lcd.ly, lcd.lyc);
    ImGui::Text("Bckg Tile Map: %d Backg Tile set: %d", lcd.backgroundTileMap, lcd.backgroundTileSet);
    ImGui::Text("Window Tile Map: %d", lcd.windowTileMap);
    const PaletteColor* p = lcd.backgroundPalette;
    ImGui::Text("Bckg palette color %d, %d, %d, %d", (int)p[0], (int)p[1], (int)p[2], (int)p[3]);
    ImGui::Text("OAM enabled: %s, Window Enabled: %s", boolText(lcd.isOAMEnabled),
                boolText(lcd.isWindowEnabled));
    p = lcd.spritePalette0;
    ImGui::Text("OAM palette 0 color %d, %d, %d, %d", (int)p[0], (int)p[1], (int)p[2], (int)p[3]);
    p = lcd.spritePalette1;
    ImGui::Text("OAM palette 1 color %d, %d, %d, %d", (int)p[0], (int)p[1], (int)p[2], (int)p[3]);
    ImGui::Text("Sprite height %s", spriteHeightName(lcd.spriteHeight));
    ImGui::Text("Is DMA Occurring: %s", boolText(mmu->isDMAOccurring));
    // STAT bits 6, 5, 4 and 3 enable the LYC, OAM, VBlank and HBlank interrupts.
    ImGui::Text("STAT interrupts enabled: LYC: %s, OAM:%s , VBlank: %s, HBlank %s",
                boolText(lcd.stat & 0x40), boolText(lcd.stat & 0x20), boolText(lcd.stat & 0x10),
                boolText(lcd.stat & 0x08));
    if (mmu->isDMAOccurring) {
        // The destination is OAM at 0xFE00 plus the low byte of the source, e.g. source 0xC0A3
        // gives 0xFEA3.
        ImGui::Text("DMA src: %X, DMA dest: %X", mmu->currentDMAAddress,
                    0xFE00u | (mmu->currentDMAAddress & 0xFFu));
    }
}

static void drawBankSection(MMU* mmu) {
    if (!ImGui::CollapsingHeader("Bank Data")) return;
    ImGui::Text("MBC: %s, Banking Mode: %X", mbcTypeName(mmu->mbcType), (unsigned)mmu->bankingMode);
    ImGui::Text("ROM Bank: %X, RAM Bank: %X", mmu->currentROMBank, mmu->currentRAMBank);
    ImGui::Text("Has RAM: %s, Has Battery: %s, Has RTC: %s", boolText(mmu->hasRAM),
                boolText(mmu->hasBattery), boolText(mmu->hasRTC));
    ImGui::Text("RAM Enabled: %s, RAM Size: %zd", boolText(mmu->isCartRAMEnabled),
                (ssize_t)mmu->cartRAMSize);
    ImGui::Text("ROM Size %zd", (ssize_t)mmu->romSize);
}

// Shows a hidden window, or gives a shown one the keyboard focus.
static void windowButton(const char* title, bool* isShown) {
    if (!ImGui::Button(title)) return;
    // The title must equal the name the window is begun with, or focus goes to no window.
    if (*isShown) ImGui::SetWindowFocus(title);
    else *isShown = true;
}

static void drawWindowsSection(GameBoyDebug* debug) {
    if (!ImGui::CollapsingHeader("Windows", ImGuiTreeNodeFlags_DefaultOpen)) return;
    windowButton("Memory Viewer", &debug->showMemoryViewer);
    ImGui::SameLine();
    // Handled apart from windowButton because it also requests a rebuild, so the window shows the
    // current code when opened or focused.
    bool wasShown = debug->showDisassembler;
    if (ImGui::Button("Disassembler")) {
        debug->shouldRefreshDisassembly = true;
        if (wasShown) ImGui::SetWindowFocus("Disassembler");
        else debug->showDisassembler = true;
    }
    ImGui::SameLine();
    windowButton("Breakpoints", &debug->showBreakpoints);
    windowButton("OAM Debug", &debug->showOAMDebug);
    ImGui::SameLine();
    windowButton("Background Tiles", &debug->showBackgroundTiles);
    ImGui::SameLine();
    windowButton("Sound Debug", &debug->showSoundDebug);
}

static void drawControlsSection(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState) {
    if (!ImGui::CollapsingHeader("Debug Controls", ImGuiTreeNodeFlags_DefaultOpen)) return;
    // The count is shown only while paused, when Back can use the recorded states.
    if (debug->isDebugRecordingEnabled && cpu->isPaused) {
        ImGui::Text("Number of instructions recorded: %d", debug->numInstructionsRecorded);
    }
    if (cpu->isPaused) {
        if (ImGui::Button("Step")) {
            // One instruction runs with the current volume; the program counter moves, so the
            // disassembly is rebuilt.
            step(cpu, mmu, debug, programState->volume);
            debug->shouldRefreshDisassembly = true;
        }
        // Back appears only when at least one recorded state exists to restore.
        if (debug->numInstructionsRecorded > 0) {
            ImGui::SameLine();
            if (ImGui::Button("Back")) restoreRecordedState(cpu, mmu, debug, programState);
        }
        ImGui::SameLine();
        if (ImGui::Button("Continue")) continueFromBreakPoint(debug, mmu, cpu, programState);
    } else {
        if (ImGui::Button("Pause")) {
            // The title flag is set because the window title reflects the paused state.
            programState->titleNeedsUpdate = true;
            cpu->isPaused = true;
            debug->shouldRefreshDisassembly = true;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset")) {
        reset(cpu, mmu, debug, programState);
        debug->shouldRefreshDisassembly = true;
    }
    ImGui::Checkbox("Debug Recording (Slow)", &debug->isDebugRecordingEnabled);
    // While running with recording off the count is cleared, so a later pause does not offer Back
    // into states recorded before.
    if (!debug->isDebugRecordingEnabled && !cpu->isPaused) debug->numInstructionsRecorded = 0;
}

static void drawSoundSection(ProgramState* programState) {
    if (!ImGui::CollapsingHeader("Sound Control", ImGuiTreeNodeFlags_DefaultOpen)) return;
    // The slider shows twice the stored volume, e.g. volume 25 shows as 50.
    int sliderValue = programState->volume * 2;
    ImGui::SliderInt("Volume", &sliderValue, 0, 100, "%d", ImGuiSliderFlags_AlwaysClamp);
    // Written back every frame, whether or not the slider moved.
    programState->volume = volumeFromSlider(sliderValue);
    if (ImGui::Button(programState->isMuted ? "Unmute" : "Mute")) {
        programState->isMuted = !programState->isMuted;
        programState->titleNeedsUpdate = true;
    }
}

static void drawDebugDataWindow(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState,
                                long long elapsedMicroseconds) {
    // Placed at the top left only the first time; afterwards the user may move it.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Once);
    ImGui::Begin("Debug data", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    const InputState& input = programState->input.currentInput;
    ImGui::Text("Frame time %.2f", debug->frameTime);
    ImGui::Text("Number of states saved: %zd", (ssize_t)debug->numStatesSaved);
    ImGui::Text("Mouse X: %d, Y: %d", input.mouseX / 4, input.mouseY / 4);
    drawCPUSection(mmu, cpu, elapsedMicroseconds);
    drawTimerSection(mmu);
    drawLCDSection(mmu);
    drawBankSection(mmu);
    drawWindowsSection(debug);
    drawControlsSection(debug, mmu, cpu, programState);
    drawSoundSection(programState);
    ImGui::End();
}

// A modal begun before the other windows of a new context trips the
// library's checks on its first frame, so it comes after them.
static void drawIllegalOpcodePopup(CPU* cpu) {
    // The popup is requested every frame while the flag is set; clicking OK clears the flag so it
    // does not open again.
    if (cpu->didHitIllegalOpcode) ImGui::OpenPopup("Illegal Opcode");
    if (ImGui::BeginPopupModal("Illegal Opcode")) {
        ImGui::Text("Illegal opcode hit");
        if (ImGui::Button("OK")) {
            cpu->didHitIllegalOpcode = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

void drawDebugger(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState,
                  long long elapsedMicroseconds) {
    // The rebuild is requested once, on the frame the CPU becomes paused; wasPaused remembers the
    // last frame's state.
    if (cpu->isPaused) {
        if (!debug->wasPaused) {
            debug->shouldRefreshDisassembly = true;
            debug->wasPaused = true;
        }
    } else {
        debug->wasPaused = false;
    }

    // The context must be current before any other interface call in this frame.
    ImGui::SetCurrentContext(programState->imguiContext);
    decodeTiles(debug, mmu);

    // A capture that is on stays on while Enter is held, so the Enter that
    // ends a field's input does not reach the game.
    if (!(debug->wantsKeyboard && programState->input.currentInput.enterDown)) {
        // The game's input code can use this flag to hold the keyboard back while a text field has
        // focus.
        debug->wantsKeyboard = ImGui::GetIO().WantCaptureKeyboard;
    }

    drawDebugDataWindow(debug, mmu, cpu, programState, elapsedMicroseconds);
    // The Breakpoints window is drawn before windowX is read, so it does not use that width.
    if (debug->showBreakpoints) drawBreakpointsWindow(debug, elapsedMicroseconds);

    // Outside every window of ours: the width of the library's fallback window.
    float windowX = ImGui::GetWindowSize().x;

    if (debug->showBackgroundTiles) drawBackgroundTilesWindow(debug, mmu, windowX);
    if (debug->showOAMDebug) drawOAMDebugWindow(debug, mmu, windowX);
    if (debug->showDisassembler) {
        // The flag is cleared only after a rebuild, so a request made while the window was hidden
        // is met when it opens.
        if (debug->shouldRefreshDisassembly) {
            rebuildDisassembly(debug, mmu);
            debug->shouldRefreshDisassembly = false;
        }
        drawDisassemblerWindow(debug, mmu, cpu, windowX);
    }
    if (debug->showSoundDebug) drawSoundDebugWindow(debug, mmu, programState);
    if (debug->showMemoryViewer) drawMemoryViewerWindow(debug, mmu, cpu, windowX);

    drawIllegalOpcodePopup(cpu);
    // Ends the interface frame; every window must be drawn before this call.
    ImGui::Render();
}
