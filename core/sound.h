#pragma once
// The four sound channels, the frame sequencer and the mixer.
#include "core/machine.h"

struct GameBoyDebug;

void stepSound(MMU* mmu, GameBoyDebug* debug, i32 cycles, i32 volume);
// FF10-FF26 and wave RAM FF30-FF3F.
u8 readSoundRegister(u16 address, MMU* mmu);
void writeSoundRegister(u8 value, u16 address, MMU* mmu, GameBoyDebug* debug);
