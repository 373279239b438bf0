#pragma once
// Checking a cartridge image, decoding its header and setting the machine up
// around it. Shared by the main loop and the headless ROM runner.
#include "core/machine.h"

struct GameBoyDebug;
struct ProgramState;

struct CartridgeType {
    MBCType mbcType;
    bool hasRAM;
    bool hasBattery;
    bool hasRTC;
};

enum class ROMCheckResult {
    Valid,
    TooSmall,
    HeaderChecksumMismatch,
    GlobalChecksumMismatch,
    UnsupportedType,
};

bool decodeCartridgeType(u8 type, CartridgeType* out);
i64 decodeCartRAMSize(u8 value);
// Size, header checksum, global checksum and cartridge type, in that order.
ROMCheckResult checkROMImage(const u8* rom, i64 size);
const char* romCheckMessage(ROMCheckResult result);
u8 headerChecksum(const u8* rom);
u16 globalChecksum(const u8* rom, i64 size);

// The title as it names the game's files: at most 16 (15 with the colour
// flag) header bytes, cut at the first byte of 0x7F or more, slashes and
// control bytes made "_", "." and ".." made underscores, and "_" when empty.
// Returns the header title length (15 or 16).
i64 takeTitle(const u8* rom, char out[17]);

// Decodes the cartridge into the MMU (type, RAM size and masks, a zeroed
// RAM buffer of at least 8 KiB on the general stack, the title) and points
// the two frame buffers at their storages. The image must have passed
// checkROMImage.
void setUpCartridge(u8* rom, i64 size, MMU* mmu, ProgramState* programState);

// The rest of the set-up once the battery file (if any) is in place: the
// volume, the sound ring and the rewind slots' buffers on the general stack,
// then reset.
void setUpMachine(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState);
