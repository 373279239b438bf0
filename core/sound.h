#pragma once
// The four sound channels, the frame sequencer and the mixer.
#include "core/machine.h"

struct GameBoyDebug;

#define FRAME_SEQUENCER_PERIOD 8192
#define CYCLES_PER_SOUND_FRAME 95

// The sound stage of one step.
void stepSound(MMU* mmu, GameBoyDebug* debug, i32 cycles, i32 volume);
// The same after `held` cycles of earlier steps that reach no sound event,
// in one call: the result of both stages one after the other.
void stepSoundAfterHeldBack(MMU* mmu, GameBoyDebug* debug, i32 held, i32 cycles, i32 volume);

// FF10-FF26 and wave RAM FF30-FF3F.
u8 readSoundRegister(u16 address, MMU* mmu);
void writeSoundRegister(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug);
