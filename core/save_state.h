#pragma once
// Save-state files "<title>_<slot>.qsta" in the game's directory.
#include <cstddef>
#include <cstdio>
#include "core/machine.h"
#include "foundation/files.h"

struct ProgramState;

struct SerializingState {
    bool isWriting;
    i32 version;
    FILE* file;
};

// The state file's format version.
#define SAVE_STATE_VERSION 1

void saveStateToSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState);
void loadStateFromSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState);

// The result of one fread or fwrite of a single item.
FileSystemResultCode checkResult(size_t itemCount, SerializingState* state);
FileSystemResultCode checkWriteResult(size_t itemCount, SerializingState* state);

// Each moves its record's fields to or from the file, in file order; the
// result is that of the first field that failed.
FileSystemResultCode serialize(CPU* data, SerializingState* state);
FileSystemResultCode serialize(CircularBuffer<SoundFrame>* data, SerializingState* state);
FileSystemResultCode serialize(LCD* data, SerializingState* state);
FileSystemResultCode serialize(JoyPad* data, SerializingState* state);
FileSystemResultCode serialize(RTC* data, SerializingState* state);
FileSystemResultCode serialize(MMU::SquareWave1* data, SerializingState* state);
FileSystemResultCode serialize(MMU::SquareWave2* data, SerializingState* state);
FileSystemResultCode serialize(MMU::Wave* data, SerializingState* state);
FileSystemResultCode serialize(MMU::Noise* data, SerializingState* state);
FileSystemResultCode serialize(MMU* data, SerializingState* state);
