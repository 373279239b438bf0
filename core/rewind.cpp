/*
 * Keeps two rings of CPU and MMU copies. Each rewind slot owns its own cartridge RAM and sound
 * frame arrays: saving copies contents into the slot's arrays, copies the MMU whole, then puts the
 * slot's pointers back, and rewinding does the reverse with the live pointers. Recorded states
 * copy only the records.
 */
#include "core/rewind.h"
#include <cstring>
#include "core/program_state.h"
#include "core/rtc.h"
#include "debugger/debug_state.h"

void saveRewindState(CPU* cpu, MMU* mmu, GameBoyDebug* debug) {
    SavedState* slot = &debug->rewindStates[debug->rewindIndex];
    // The count stops at NUM_REWIND_STATES; after that each save overwrites the oldest slot.
    if (debug->numStatesSaved < NUM_REWIND_STATES) debug->numStatesSaved++;
    memcpy(&slot->cpu, cpu, sizeof(CPU));
    // Taken before the whole-MMU copy replaces them with the live pointers.
    u8* slotRAM = slot->mmu.cartRAM;
    SoundFrame* slotFrames = slot->mmu.soundFramesBuffer.data;
    if (mmu->hasRAM && mmu->cartRAMSize > 0 && slotRAM) {
        memcpy(slotRAM, mmu->cartRAM, (size_t)mmu->cartRAMSize);
    }
    if (slotFrames) {
        memcpy(slotFrames, mmu->soundFramesBuffer.data,
               (size_t)mmu->soundFramesBuffer.len * sizeof(SoundFrame));
    }
    memcpy(&slot->mmu, mmu, sizeof(MMU));
    slot->mmu.cartRAM = slotRAM;
    slot->mmu.soundFramesBuffer.data = slotFrames;
    debug->rewindIndex = debug->rewindIndex == NUM_REWIND_STATES - 1 ? 0 : debug->rewindIndex + 1;
}

bool rewindState(CPU* cpu, MMU* mmu, GameBoyDebug* debug) {
    if (debug->numStatesSaved == 0) return false;
    // rewindIndex names the next slot to write, so it steps back first: after saves into slots 0
    // and 1 it is 2, and slot 1 is read.
    debug->rewindIndex = debug->rewindIndex == 0 ? NUM_REWIND_STATES - 1 : debug->rewindIndex - 1;
    debug->numStatesSaved--;
    SavedState* slot = &debug->rewindStates[debug->rewindIndex];

    memcpy(cpu, &slot->cpu, sizeof(CPU));
    u8* liveRAM = mmu->cartRAM;
    SoundFrame* liveFrames = mmu->soundFramesBuffer.data;
    if (mmu->cartRAMSize > 0 && slot->mmu.cartRAM) {
        memcpy(liveRAM, slot->mmu.cartRAM, (size_t)mmu->cartRAMSize);
        // The battery file gets the same RAM, so it matches the rewound game.
        if (mmu->hasBattery && mmu->batteryRAM) {
            memcpy(mmu->batteryRAM, slot->mmu.cartRAM, (size_t)mmu->cartRAMSize);
        }
    }
    if (slot->mmu.soundFramesBuffer.data) {
        memcpy(liveFrames, slot->mmu.soundFramesBuffer.data,
               (size_t)mmu->soundFramesBuffer.len * sizeof(SoundFrame));
    }
    memcpy(mmu, &slot->mmu, sizeof(MMU));
    mmu->cartRAM = liveRAM;
    mmu->soundFramesBuffer.data = liveFrames;
    // The clock is taken from the battery file and brought to the present, not left at the slot's
    // time.
    if (mmu->hasRTC) syncRTCTime(&mmu->rtc, mmu->rtcFileState);
    debug->timeSinceLastRewindSave = 0;
    return true;
}

void recordState(CPU* cpu, MMU* mmu, GameBoyDebug* debug) {
    if (debug->numInstructionsRecorded < NUM_RECORDED_STATES) debug->numInstructionsRecorded++;
    SavedState* slot = &debug->recordedStates[debug->recordIndex];
    memcpy(&slot->cpu, cpu, sizeof(CPU));
    // The copied MMU keeps the live buffer pointers, so cartridge RAM and sound frames are not
    // captured here.
    memcpy(&slot->mmu, mmu, sizeof(MMU));
    debug->recordIndex = debug->recordIndex == NUM_RECORDED_STATES - 1 ? 0 : debug->recordIndex + 1;
}

void restoreRecordedState(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState) {
    debug->recordIndex = debug->recordIndex == 0 ? NUM_RECORDED_STATES - 1 : debug->recordIndex - 1;
    debug->numInstructionsRecorded--;
    SavedState* slot = &debug->recordedStates[debug->recordIndex];
    memcpy(cpu, &slot->cpu, sizeof(CPU));
    memcpy(mmu, &slot->mmu, sizeof(MMU));
    // Paused so the user steps on from the restored instruction.
    cpu->isPaused = true;
    programState->titleNeedsUpdate = true;
}
