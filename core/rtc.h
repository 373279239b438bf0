#pragma once
// The MBC3 real-time clock, kept on the host's calendar time.
#include "core/machine.h"

void syncRTCTime(RTC* rtc, RTCFileState* block);
// Clock register read/write for a register select of 8 to 12.
u8 readRTCRegister(u8 select, MMU* mmu);
void writeRTCRegister(u8 value, u8 select, MMU* mmu);
// A write to 6000-7FFF.
void writeRTCLatch(u8 value, MMU* mmu);
