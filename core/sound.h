#pragma once
// The four sound channels, the frame sequencer and the mixer.
#include "core/machine.h"
#include "debugger/debug_state.h"

#define FRAME_SEQUENCER_PERIOD 8192
#define CYCLES_PER_SOUND_FRAME 95

// Brings the channels up to date with the cycles stepSound held back.
void flushSound(MMU* mmu);
// The sound stage of a step that reaches the next frame push or sequencer
// period.
void stepSoundAtEvent(MMU* mmu, GameBoyDebug* debug, i32 cycles, i32 volume);

// The sound stage of one step. Between two events (a frame push every 95
// cycles, a sequencer period every 8,192) the stage only adds cycles to
// counters and channel timers, and those additions give the same result in
// one sum as step by step. So such steps' cycles are held back and added at
// once in the step that reaches the next event, or before a register write;
// nothing reads the held-back state in between, and with the debugger window
// open nothing is held back.
inline void stepSound(MMU* mmu, GameBoyDebug* debug, i32 cycles, i32 volume) {
    u32 pending = (u32)mmu->pendingSoundCycles + (u32)cycles;
    if ((u32)mmu->cyclesSinceLastFrameSequencer + pending < FRAME_SEQUENCER_PERIOD &&
        (u32)mmu->cyclesSinceLastSoundSample + pending < CYCLES_PER_SOUND_FRAME &&
        !(debug && debug->isDebuggerOpen)) {
        mmu->pendingSoundCycles = (i32)pending;
        return;
    }
    stepSoundAtEvent(mmu, debug, cycles, volume);
}

// FF10-FF26 and wave RAM FF30-FF3F.
u8 readSoundRegister(u16 address, MMU* mmu);
void writeSoundRegister(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug);
