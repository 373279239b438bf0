#pragma once
// Divider (DIV) and programmable timer (TIMA, TMA, TAC).
#include "core/machine.h"

void stepTimer(MMU* mmu, i32 cycles);
// FF04-FF07.
u8 readTimerRegister(u16 address, MMU* mmu);
void writeTimerRegister(u8 value, u16 address, MMU* mmu);
