/*
 * Draws the debugger's inspection windows with Dear ImGui and prepares the data they show: tiles
 * decoded from video RAM into two-bit pixels, the background map entries and sprites on screen,
 * rows of the full address space, and the sound channel state. The list builders put growable
 * arrays on the general memory stack. Each window that uses one records the stack top first and
 * pops back to it before ending, so a list lives for a single frame. The windows read emulator
 * state each frame; the only writes are the channel mute flags in the debug state and the
 * breakpoints toggled from memory viewer buttons.
 */
#include "debugger/memory_views.h"
#include <imgui.h>
#include <sys/types.h>
#include <cstdio>
#include "core/bus.h"
#include "core/program_state.h"
#include "debugger/breakpoints.h"
#include "debugger/debug_text.h"
#include "foundation/buffer.h"
#include "foundation/memory.h"

void decodeTile(const u8* videoRAM, i32 tileIndex, TileView* tile) {
    // The tile's bytes are located by index alone, 16 per tile, so the caller keeps tileIndex
    // within the tiles video RAM holds.
    const u8* bytes = videoRAM + 16 * tileIndex;
    for (int y = 0; y < 8; y++) {
        // Each tile row takes two bytes: the first gives bit 0 of every pixel and the second bit
        // 1. For lo 0x3C and hi 0x7E, pixel 1 has lo bit 6 = 0 and hi bit 6 = 1, giving value 2,
        // and pixel 2 gets 3.
        u8 lo = bytes[2 * y], hi = bytes[2 * y + 1];
        for (int x = 0; x < 8; x++) {
            // x counts from the left, so the leftmost pixel is bit 7 and the rightmost bit 0.
            int bit = 7 - x;
            tile->pixels[y * 8 + x] = ((lo >> bit) & 1) | (((hi >> bit) & 1) << 1);
        }
    }
}

// Walks all NUM_TILES views each call and redecodes any whose flag is set, so a flagged tile is
// decoded again on every call for as long as the flag stays set.
void decodeTiles(GameBoyDebug* debug, MMU* mmu) {
    for (i32 k = 0; k < NUM_TILES; k++) {
        if (debug->tiles[k].needsUpdate) decodeTile(mmu->lcd.videoRAM, k, &debug->tiles[k]);
    }
}

BgTileRef* buildBackgroundTileList(const LCD* lcd) {
    // Offsets are from the start of video RAM, and map 1 picks the second 32 by 32 map; any other
    // value is reported and falls back to the first.
    u16 mapBase = 0x1800;
    if (lcd->backgroundTileMap == 1) mapBase = 0x1C00;
    else if (lcd->backgroundTileMap != 0) fprintf(stderr, "ERROR: Wrong tile map\n");
    u8 tileSet = lcd->backgroundTileSet;
    // An out-of-range tile set is reported and treated as set 0, so the index computed below stays
    // within the tile views.
    if (tileSet > 1) {
        fprintf(stderr, "ERROR: Wrong tile set\n");
        tileSet = 0;
    }

    BgTileRef* list = nullptr;
    // Starts at the map entry under the scroll position and covers 18 rows by 20 columns, the 360
    // entries of NUM_BACKGROUND_TILE_REFS. With scy 250, rows 31 to 48 are visited and masked
    // below.
    for (int r = lcd->scy / 8; r < lcd->scy / 8 + 18; r++) {
        for (int c = lcd->scx / 8; c < lcd->scx / 8 + 20; c++) {
            // Masking with 31 wraps the view around the map edges: row 33 becomes row 1 and column
            // 32 becomes column 0.
            int row = r & 31, column = c & 31;
            u16 mapOffset = (u16)(mapBase + 32 * row + column);
            u8 tileNumber = lcd->videoRAM[mapOffset];
            // Set 1 uses the byte directly, 0 to 255; set 0 reads it as signed and adds 256, so
            // 0x00 gives 256, 0x7F gives 383 and 0x80 gives 128, keeping every index between 128
            // and 383.
            i32 tileIndex = tileSet == 1 ? tileNumber : (i32)(i8)tileNumber + 256;
            // Each push may grow and move the list on the general stack, so only the returned
            // pointer is valid afterwards.
            buf_push(_buf_pushMemory, _buf_resizeMemory, list,
                     BgTileRef{tileIndex, column, row, mapOffset, tileNumber});
        }
    }
    return list;
}

u64* buildVisibleSpriteList(const LCD* lcd) {
    u64* list = nullptr;
    // Each OAM entry is four bytes read as y, x, tile number and flags, the same order the OAM
    // window reads them in.
    for (u64 offset = 0; offset < sizeof(lcd->oam); offset += 4) {
        u8 y = lcd->oam[offset], x = lcd->oam[offset + 1];
        // Keeps entries whose stored y is 1 to 159 and x is 1 to 167; an entry with y 0 or x 168,
        // for example, is left out.
        if (y >= 1 && y <= 159 && x >= 1 && x <= 167) {
            buf_push(_buf_pushMemory, _buf_resizeMemory, list, offset);
        }
    }
    return list;
}

void formatMemoryRow(i32 row, MMU* mmu, MemoryRowText* text) {
    // Row 8191 starts at 0xFFF8, so the row's eight addresses end exactly at 0xFFFF.
    u16 first = (u16)(row * 8);
    snprintf(text->address, sizeof(text->address), "%0*X:", 4, (unsigned)first);
    for (int j = 0; j < 8; j++) {
        u16 address = (u16)(first + j);
        u8 byte = readByte(address, mmu);
        text->bytes[j] = byte;
        // The part after ## is not shown but gives each button its own identity, so two buttons
        // showing the same byte, such as 00 at 0xC000 and at 0xC001, stay distinct.
        snprintf(text->byteLabels[j], sizeof(text->byteLabels[j]), "%02X##%04X", (unsigned)byte,
                 (unsigned)address);
        // Bytes 0x20 to 0x7F show as themselves and every other byte as a dot.
        text->characters[j] = byte >= 0x20 && byte <= 0x7F ? (char)byte : '.';
    }
}

bool memoryViewerRowForText(const char* text, i32* row) {
    u32 address = 0;
    // Any text parseHexField does not accept leaves *row untouched. For "C123" the address 0xC123
    // gives row 6180, which starts at 0xC120.
    if (parseHexField(text, 0xFFFF, &address) != HexFieldResult::Ok) return false;
    *row = (i32)(address / 8);
    return true;
}

void moveWindowFromOriginOnce(float x) {
    ImVec2 position = ImGui::GetWindowPos();
    // ImGuiCond_Once applies the move only the first time it is asked for this window in a
    // session, so a window later dragged back to the origin stays there.
    if (position.x == 0.0f && position.y == 0.0f) ImGui::SetWindowPos(ImVec2(x, 0.0f), ImGuiCond_Once);
}

static void drawTileImage(GameBoyDebug* debug, i32 tileIndex) {
    // Each 8 by 8 tile is drawn at 32 by 32, four times its size, using the whole texture with no
    // tint and a transparent border.
    ImGui::Image((ImTextureID)debug->tiles[tileIndex].texture, ImVec2(32.0f, 32.0f), ImVec2(0.0f, 0.0f),
                 ImVec2(1.0f, 1.0f), ImVec4(1.0f, 1.0f, 1.0f, 1.0f), ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
}

void drawBackgroundTilesWindow(GameBoyDebug* debug, MMU* mmu, float windowX) {
    ImGui::Begin("Background Tiles", &debug->showBackgroundTiles, ImGuiWindowFlags_AlwaysAutoResize);
    moveWindowFromOriginOnce(windowX);
    // Popping back to this top after the loop frees the list along with everything pushed while it
    // grew.
    u8* mark = generalMemory->top;
    BgTileRef* list = buildBackgroundTileList(&mmu->lcd);
    // The clipper submits only the rows in view, though the whole list is still built every frame.
    ImGuiListClipper clipper;
    clipper.Begin((int)buf_len(list));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
            const BgTileRef& ref = list[i];
            // mapOffset is relative to video RAM, so adding 0x8000 gives the bus address: offset
            // 0x1C05 shows as 9C05.
            ImGui::Text("Tile Ref addr: %X Tile: %X, X: %d, Y: %d", 0x8000u + ref.mapOffset,
                        (unsigned)ref.tileNumber, ref.column, ref.row);
            ImGui::SameLine();
            drawTileImage(debug, ref.tileIndex);
        }
    }
    popMemory(mark);
    ImGui::End();
}

void drawOAMDebugWindow(GameBoyDebug* debug, MMU* mmu, float windowX) {
    ImGui::Begin("OAM Debug", &debug->showOAMDebug, ImGuiWindowFlags_AlwaysAutoResize);
    moveWindowFromOriginOnce(windowX);
    u8* mark = generalMemory->top;
    u64* sprites = buildVisibleSpriteList(&mmu->lcd);
    if (buf_len(sprites) == 0) ImGui::Text("No sprites to display");
    for (u64 i = 0; i < buf_len(sprites); i++) {
        // The list holds OAM offsets, so the entry is read straight from OAM at that offset, and
        // 0xFE00 plus the offset is shown as its bus address.
        const u8* entry = mmu->lcd.oam + sprites[i];
        ImGui::Text("OAM Addr: %zX, X: %u, Y: %u, Tile Ref: %d, Flags: %X", (size_t)(0xFE00 + sprites[i]),
                    (unsigned)entry[1], (unsigned)entry[0], (int)entry[2], (unsigned)entry[3]);
        ImGui::SameLine();
        // The sprite's tile number indexes the tile views directly, so only views 0 to 255 appear
        // here.
        drawTileImage(debug, entry[2]);
    }
    popMemory(mark);
    ImGui::End();
}

// The switch beside a channel's "Enabled" line: it shows what pressing does.
static void channelSwitch(bool* isMuted, const char* enableLabel, const char* disableLabel) {
    ImGui::SameLine();
    // A muted channel offers the Enable button, which clears the flag; an unmuted one offers
    // Disable, which sets it. The text after ## keeps each channel's buttons distinct.
    if (*isMuted) {
        if (ImGui::Button(enableLabel)) *isMuted = false;
    } else {
        if (ImGui::Button(disableLabel)) *isMuted = true;
    }
}

static void channelRouting(i32 channelEnabledState) {
    // Bit 1 of the state is the left output and bit 0 the right: 3 shows both, 2 left only, 1
    // right only.
    ImGui::Text("Channels enabled: Left: %s, Right: %s", boolText(channelEnabledState & 2),
                boolText(channelEnabledState & 1));
}

void drawSoundDebugWindow(GameBoyDebug* debug, MMU* mmu, ProgramState* programState) {
    ImGui::SetNextWindowSize(ImVec2(300.0f, 300.0f), ImGuiCond_Once);
    ImGui::Begin("Sound Debug", &debug->showSoundDebug, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Text("Is muted: %s", boolText(programState->isMuted));
    // The queued count is cast to the signed size type to match %zd.
    ImGui::Text("Samples backed up %zd", (ssize_t)mmu->soundFramesBuffer.numItemsQueued);
    ImGui::Text("Cycles since last frame seq tick: %d", mmu->cyclesSinceLastFrameSequencer);
    ImGui::Text("Master Left Volume: %d  Master Right Volume %d", mmu->masterLeftVolume,
                mmu->masterRightVolume);

    const MMU::SquareWave1& sq1 = mmu->squareWave1Channel;
    if (ImGui::CollapsingHeader("Square Wave 1", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::Text("Enabled: %s, DAC Enabled %s", boolText(sq1.isEnabled), boolText(sq1.isDACEnabled));
        channelSwitch(&debug->isSquareWave1Disabled, "Enable##SQ1", "Disable##SQ1");
        channelRouting(sq1.channelEnabledState);
        ImGui::Text("FF10 -- Sweep Period: %X, Negate: %s, Shift %X", (unsigned)sq1.sweepPeriod,
                    boolText(sq1.isSweepNegated), (unsigned)sq1.sweepShift);
        ImGui::Text("FF11 -- Duty: %X, Length Load: %d", (unsigned)sq1.waveForm, (int)sq1.lengthCounter);
        ImGui::Text("FF12 -- Volume: %X, Should Increase Volume: %s, Envelope Period %X",
                    (unsigned)sq1.currentVolume, boolText(sq1.shouldIncreaseVolume),
                    (unsigned)sq1.volumeEnvelopPeriod);
        ImGui::Text("FF13/FF14 -- Frequency %X, Is Length Enabled %s", (unsigned)sq1.toneFrequency,
                    boolText(sq1.isLengthCounterEnabled));
    }

    const MMU::SquareWave2& sq2 = mmu->squareWave2Channel;
    if (ImGui::CollapsingHeader("Square Wave 2", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::Text("Enabled: %s, DAC Enabled %s", boolText(sq2.isEnabled), boolText(sq2.isDACEnabled));
        channelSwitch(&debug->isSquareWave2Disabled, "Enable##SQ2", "Disable##SQ2");
        channelRouting(sq2.channelEnabledState);
        ImGui::Text("FF16 -- Duty: %X, Length Load: %X", (unsigned)sq2.waveForm, (unsigned)sq2.lengthCounter);
        ImGui::Text("FF17 -- Volume: %X, Should Increase Volume: %s, Envelope Period %X",
                    (unsigned)sq2.currentVolume, boolText(sq2.shouldIncreaseVolume),
                    (unsigned)sq2.volumeEnvelopPeriod);
        ImGui::Text("FF18/FF19 -- Frequency %X, Is Length Enabled %s", (unsigned)sq2.toneFrequency,
                    boolText(sq2.isLengthCounterEnabled));
    }

    const MMU::Wave& wave = mmu->waveChannel;
    if (ImGui::CollapsingHeader("Wave", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::Text("Enabled: %s, DAC Enabled %s", boolText(wave.isEnabled), boolText(wave.isDACEnabled));
        channelSwitch(&debug->isWaveDisabled, "Enable##Wave", "Disable##Wave");
        ImGui::Text("Sample buffer %X, Position in Sample buffer %d", (unsigned)wave.currentSample,
                    (int)wave.currentSampleIndex);
        channelRouting(wave.channelEnabledState);
        ImGui::Text("FF1B --  Length Load: %X", (unsigned)wave.lengthCounter);
        ImGui::Text("FF1C -- Volume: %d", waveVolumePercent(wave.volumeShift));
        ImGui::Text("FF1D/FF1E -- Frequency %X, Is Length Enabled %s", (unsigned)wave.toneFrequency,
                    boolText(wave.isLengthCounterEnabled));
        const u8* t = wave.waveTable;
        // All sixteen wave table bytes are printed back to back as 32 hex digits.
        ImGui::Text("Wave Table (FF30-FF3F): %02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X",
                    t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12],
                    t[13], t[14], t[15]);
    }

    const MMU::Noise& noise = mmu->noiseChannel;
    if (ImGui::CollapsingHeader("Noise", ImGuiTreeNodeFlags_DefaultOpen)) {
        ImGui::Text("Enabled: %s, DAC Enabled %s", boolText(noise.isEnabled), boolText(noise.isDACEnabled));
        channelSwitch(&debug->isNoiseDisabled, "Enable##Noise", "Disable##Noise");
        channelRouting(noise.channelEnabledState);
        ImGui::Text("FF20 -- Length Load: %X", (unsigned)noise.lengthCounter);
        ImGui::Text("FF21 -- Volume: %X, Should Increase Volume: %s, Envelope Period %X",
                    (unsigned)noise.currentVolume, boolText(noise.shouldIncreaseVolume),
                    (unsigned)noise.volumeEnvelopPeriod);
        ImGui::Text("FF22 -- Shift value: %X, 7-Bit mode: %s, Tone Period: %d", (unsigned)noise.shiftValue,
                    boolText(noise.is7BitMode), noise.tonePeriod);
        ImGui::Text("FF23 -- Is Length Enabled %s", boolText(noise.isLengthCounterEnabled));
    }
    ImGui::End();
}

// Bytes with a breakpoint get red buttons and the others blue; hovering swaps the two colors.
static const ImVec4 RED(1.0f, 0.0f, 0.0f, 1.0f);
static const ImVec4 BLUE(0.0f, 0.0f, 1.0f, 1.0f);

static void drawMemoryRow(GameBoyDebug* debug, MMU* mmu, CPU* cpu, i32 row, float glyphWidth,
                          bool drawColumnLine) {
    MemoryRowText text;
    formatMemoryRow(row, mmu, &text);
    ImGui::Text("%s", text.address);
    ImGui::SameLine();
    // x0 is where byte column 0 starts. Each later byte is three glyphs further, two hex digits
    // and a space, so with a 7-pixel glyph byte 2 starts 42 pixels after x0.
    float x0 = ImGui::GetCursorPosX();
    for (int j = 0; j < 8; j++) {
        u16 address = (u16)(row * 8 + j);
        ImGui::SameLine(x0 + (float)j * 3.0f * glyphWidth);
        // Pressing a byte's button toggles a PC breakpoint at its address, and the button color
        // reflects whether one exists.
        bool hasBreakpoint = pcBreakpointForAddress(address, debug) != nullptr;
        ImGui::PushStyleColor(ImGuiCol_Button, hasBreakpoint ? RED : BLUE);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hasBreakpoint ? BLUE : RED);
        bool isPC = address == cpu->PC;
        // The byte at the current PC also gets red text, which pushes a third style color.
        if (isPC) ImGui::PushStyleColor(ImGuiCol_Text, RED);
        if (ImGui::Button(text.byteLabels[j])) togglePCBreakpoint(address, debug);
        // Pops exactly as many colors as were pushed, three at the PC and two elsewhere; a
        // mismatch trips the library's style stack check.
        ImGui::PopStyleColor(isPC ? 3 : 2);
    }
    // The text column starts two glyphs after the last byte column, at x0 plus 26 glyphs.
    ImGui::SameLine(x0 + 8.0f * 3.0f * glyphWidth + 2.0f * glyphWidth);
    // Only the first row drawn this frame draws the divider, one glyph left of the text column and
    // reaching 9,999 pixels up and down, so a single line spans every visible row within the
    // child's clipping.
    if (drawColumnLine) {
        ImVec2 cursor = ImGui::GetCursorScreenPos();
        float x = cursor.x - glyphWidth;
        ImGui::GetWindowDrawList()->AddLine(ImVec2(x, cursor.y - 9999.0f), ImVec2(x, cursor.y + 9999.0f),
                                            ImGui::GetColorU32(ImGuiCol_Border), 1.0f);
    }
    for (int j = 0; j < 8; j++) {
        // The characters sit side by side with no gaps because item spacing is zero while the rows
        // are drawn.
        if (j > 0) ImGui::SameLine();
        ImGui::Text("%c", text.characters[j]);
    }
}

void drawMemoryViewerWindow(GameBoyDebug* debug, MMU* mmu, CPU* cpu, float windowX) {
    // Size and position take effect only on the window's first appearance in a session; later
    // moves and resizes stay.
    ImGui::SetNextWindowSize(ImVec2(300.0f, 300.0f), ImGuiCond_Once);
    ImGui::SetNextWindowPos(ImVec2(windowX, 0.0f), ImGuiCond_Once);
    ImGui::Begin("Memory Viewer", &debug->showMemoryViewer);

    // A negative height leaves room below the list for one framed line, the address field.
    const ImVec2 listSize(0.0f, -ImGui::GetFrameHeightWithSpacing());
    ImGui::BeginChild("##mmu_scrolling", listSize, false);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    // A row is as tall as a byte button with these spacings; scrolling uses the same.
    const float rowHeight = ImGui::GetFrameHeightWithSpacing();
    const float glyphWidth = ImGui::CalcTextSize("F").x;
    ImGuiListClipper clipper;
    // 8,192 rows of eight bytes cover the whole 64 KiB address space; the clipper draws only rows
    // in view, so formatMemoryRow runs for those alone.
    clipper.Begin(NUM_MEMORY_ROWS);
    // True for the first row drawn this frame, whatever address that row starts at.
    bool isFirstRow = true;
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; row++) {
            drawMemoryRow(debug, mmu, cpu, row, glyphWidth, isFirstRow);
            isFirstRow = false;
        }
    }
    // The library checks the style stack per window: pop before the child ends.
    ImGui::PopStyleVar(2);
    ImGui::EndChild();

    ImGui::Separator();
    // The range is fixed at 0000 to FFFF, each padded to four digits.
    ImGui::Text("Range %0*X..%0*X", 4, 0u, 4, 0xFFFFu);
    ImGui::SameLine();
    char addressText[32] = {};
    // EnterReturnsTrue makes the jump happen only when Enter is pressed, and the hexadecimal flag
    // filters what can be typed.
    if (ImGui::InputText("##addr", addressText, sizeof(addressText),
                         ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue)) {
        i32 row = 0;
        if (memoryViewerRowForText(addressText, &row)) {
            // Reopening the child by the same name targets its scroll instead of the outer
            // window's. The row's top is row heights from the list start, placed mid-view by the
            // 0.5 ratio: row 6180 lies 6180 row heights down.
            ImGui::BeginChild("##mmu_scrolling", listSize, false);
            ImGui::SetScrollFromPosY(ImGui::GetCursorStartPos().y + (float)row * rowHeight, 0.5f);
            ImGui::EndChild();
        }
    }
    ImGui::End();
}
