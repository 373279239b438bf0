/*
 * Validates a cartridge image and decodes its header into the machine. checkROMImage runs the
 * size, header checksum, global checksum and type checks in turn, and romCheckMessage turns a
 * failure into text for the user. setUpCartridge then fills the MMU from header bytes of an image
 * that passed. setUpMachine allocates the sound ring and the rewind buffers before resetting the
 * machine.
 */
#include "host/rom_loading.h"
#include <cstring>
#include "core/cartridge.h"
#include "core/program_state.h"
#include "core/reset.h"
#include "debugger/debug_state.h"
#include "foundation/memory.h"

// Linear search of the supported type bytes; a byte not listed returns false and leaves *out
// untouched.
bool decodeCartridgeType(u8 type, CartridgeType* out) {
    struct Entry {
        u8 type;
        CartridgeType cartridge;
    };
    static const Entry table[] = {
        {0x00, {MBC0, false, false, false}}, {0x01, {MBC1, false, false, false}},
        {0x02, {MBC1, true, false, false}},  {0x03, {MBC1, true, true, false}},
        {0x08, {MBC0, true, false, false}},  {0x09, {MBC0, true, true, false}},
        {0x0F, {MBC3, false, true, true}},   {0x10, {MBC3, true, true, true}},
        {0x11, {MBC3, false, false, false}}, {0x12, {MBC3, true, false, false}},
        {0x13, {MBC3, true, true, false}},   {0x19, {MBC5, false, false, false}},
        {0x1A, {MBC5, true, false, false}},  {0x1B, {MBC5, true, true, false}},
        {0x1C, {MBC5, false, false, false}}, {0x1D, {MBC5, true, false, false}},
        {0x1E, {MBC5, true, true, false}},
    };
    for (const Entry& entry : table) {
        if (entry.type == type) {
            *out = entry.cartridge;
            return true;
        }
    }
    return false;
}

// Unknown size bytes, including 0, give 0 bytes.
i64 decodeCartRAMSize(u8 value) {
    switch (value) {
        case 1: return 2048;
        case 2: return 8192;
        case 3: return 32768;
        case 4: return 131072;
        case 5: return 65536;
        default: return 0;
    }
}

// Subtracts each byte plus one, wrapping at 256, over the 25 bytes from 0x134 to 0x14C; starting
// from 0, a byte of 0x10 leaves 0 - 16 - 1 = 239.
u8 headerChecksum(const u8* rom) {
    u8 x = 0;
    for (int i = 0x134; i <= 0x14C; i++) x = (u8)(x - rom[i] - 1);
    return x;
}

// A 16-bit wrapping sum over the whole image, skipping the two bytes that hold the stored sum.
u16 globalChecksum(const u8* rom, i64 size) {
    u16 sum = 0;
    for (i64 i = 0; i < size; i++) {
        if (i != 0x14E && i != 0x14F) sum = (u16)(sum + rom[i]);
    }
    return sum;
}

ROMCheckResult checkROMImage(const u8* rom, i64 size) {
    // Checked first so that every later read, up to byte 0x14F, stays inside the image.
    if (size <= 0x14F) return ROMCheckResult::TooSmall;
    if (headerChecksum(rom) != rom[0x14D]) return ROMCheckResult::HeaderChecksumMismatch;
    // The stored sum is big-endian: 0x14E is the high byte and 0x14F the low one.
    if (globalChecksum(rom, size) != (u16)(rom[0x14E] << 8 | rom[0x14F])) {
        return ROMCheckResult::GlobalChecksumMismatch;
    }
    CartridgeType type;
    if (!decodeCartridgeType(rom[0x147], &type)) return ROMCheckResult::UnsupportedType;
    return ROMCheckResult::Valid;
}

const char* romCheckMessage(ROMCheckResult result) {
    switch (result) {
        case ROMCheckResult::TooSmall:
            return "This file is not a valid Game Boy ROM file. File is too small.";
        case ROMCheckResult::HeaderChecksumMismatch:
            return "This file is not a valid Game Boy ROM file. Checksum does not match.";
        case ROMCheckResult::GlobalChecksumMismatch:
            return "This file is not a valid Game Boy ROM file. Global checksum does not match.";
        case ROMCheckResult::UnsupportedType:
            return "This game is not yet supported.";
        default:
            return "";
    }
}

i64 takeTitle(const u8* rom, char out[17]) {
    // Only 0x80 and 0xC0 at 0x143 give 15, since both OR with 0x40 to 0xC0.
    i64 nameLen = (rom[0x143] | 0x40) == 0xC0 ? 15 : 16;
    i64 n = 0;
    for (; n < nameLen; n++) {
        u8 c = rom[0x134 + n];
        if (c == 0 || c >= 0x7F) break;
        out[n] = (c == '/' || c < 0x20) ? '_' : (char)c;
    }
    out[n] = 0;
    // For example, "A/B" becomes "A_B", an empty title "_", "." becomes "_" and ".." becomes "__".
    if (n == 0 || strcmp(out, ".") == 0 || strcmp(out, "..") == 0) {
        // An empty title would name the home directory itself, and dots its
        // parent: every such title gets underscores instead.
        if (n == 0) n = 1;
        for (i64 i = 0; i < n; i++) out[i] = '_';
        out[n] = 0;
    }
    // Returns the header length, not the number of bytes copied.
    return nameLen;
}

void setUpCartridge(u8* rom, i64 size, MMU* mmu, ProgramState* programState) {
    mmu->lcd.screen = mmu->lcd.screenStorage;
    mmu->lcd.backBuffer = mmu->lcd.backBufferStorage;
    mmu->romData = rom;
    mmu->romSize = size;

    CartridgeType type = {};
    // The result is ignored and type starts zeroed, so only images that passed checkROMImage get a
    // real type.
    decodeCartridgeType(rom[0x147], &type);
    mmu->mbcType = type.mbcType;
    mmu->hasRAM = type.hasRAM;
    mmu->hasBattery = type.hasBattery;
    mmu->hasRTC = type.hasRTC;
    if (type.hasRAM) {
        mmu->cartRAMSize = decodeCartRAMSize(rom[0x149]);
        mmu->ramBankMask = (u32)calculateMaxBank(mmu->cartRAMSize);
        // The buffer is never smaller than 8,192 bytes: a size byte of 1 records 2,048 bytes but
        // still allocates 8,192.
        i64 bufferSize = mmu->cartRAMSize > 8192 ? mmu->cartRAMSize : 8192;
        mmu->cartRAM = pushMemory(bufferSize, true);
    }

    // Points into the image itself, with no terminator; romNameLen gives its header length.
    mmu->romName = (char*)rom + 0x134;
    mmu->romNameLen = takeTitle(rom, programState->romName);
}

void setUpMachine(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState) {
    programState->volume = 50;

    CircularBuffer<SoundFrame>* ring = &mmu->soundFramesBuffer;
    ring->len = SOUND_RING_CAPACITY;
    ring->data = (SoundFrame*)pushMemory(SOUND_RING_CAPACITY * (i64)sizeof(SoundFrame));

    debug->rewindIndex = 0;
    // Each rewind slot gets its own cartridge RAM sized like the game's and its own sound ring
    // buffer as long as the live one.
    for (SavedState& slot : debug->rewindStates) {
        if (mmu->cartRAMSize > 0) {
            slot.mmu.cartRAMSize = mmu->cartRAMSize;
            slot.mmu.cartRAM = pushMemory(mmu->cartRAMSize);
        }
        slot.mmu.soundFramesBuffer.len = ring->len;
        slot.mmu.soundFramesBuffer.data = (SoundFrame*)pushMemory(ring->len * (i64)sizeof(SoundFrame));
    }

    // Runs last, after every buffer above has been allocated.
    reset(cpu, mmu, debug, programState);
}
