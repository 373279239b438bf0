#pragma once
// The memory viewer, the background tile and sprite views, the sound view,
// and the decoding of video RAM tiles they show.
#include "debugger/debug_state.h"

struct CPU;
struct MMU;
struct ProgramState;

// Tile k is the 16 bytes of video RAM at 0x8000 + 16 * k.
void decodeTile(const u8* videoRAM, i32 tileIndex, TileView* tile);
// Decodes every tile whose needsUpdate is set; the flag stays set.
void decodeTiles(GameBoyDebug* debug, MMU* mmu);

struct BgTileRef {
    i32 tileIndex;   // the tile view to show, 0 to 383
    i32 column;      // map column 0 to 31
    i32 row;         // map row 0 to 31
    u16 mapOffset;   // offset of the map byte from 0x8000
    u8 tileNumber;   // the map byte
};

#define NUM_BACKGROUND_TILE_REFS 360

// The 20 by 18 map entries the screen shows, as a growable array on the
// general stack (release it by setting the stack's top back).
BgTileRef* buildBackgroundTileList(const LCD* lcd);
// OAM offsets of the sprites on screen, in OAM order, the same way.
u64* buildVisibleSpriteList(const LCD* lcd);

// One row of the memory viewer: eight bytes from address 8 * row on.
struct MemoryRowText {
    char address[8];         // "%0*X:"
    char byteLabels[8][12];  // "%02X##%04X": the byte, then its address as the hidden identity
    char characters[8];      // the text column
    u8 bytes[8];
};

#define NUM_MEMORY_ROWS 8192

void formatMemoryRow(i32 row, MMU* mmu, MemoryRowText* text);
// The row a typed "##addr" text scrolls to; false for none.
bool memoryViewerRowForText(const char* text, i32* row);

// windowX is where a window standing at (0, 0) is moved to.
void drawBackgroundTilesWindow(GameBoyDebug* debug, MMU* mmu, float windowX);
void drawOAMDebugWindow(GameBoyDebug* debug, MMU* mmu, float windowX);
void drawSoundDebugWindow(GameBoyDebug* debug, MMU* mmu, ProgramState* programState);
void drawMemoryViewerWindow(GameBoyDebug* debug, MMU* mmu, CPU* cpu, float windowX);
// Moves the current window to (x, 0) the first time it stands at (0, 0).
void moveWindowFromOriginOnce(float x);
