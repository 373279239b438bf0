#pragma once
// The battery RAM file "<title>.sav" in the game's directory (the working
// directory by then): the cartridge RAM, then the clock block for cartridges
// with a clock, mapped into memory so that every write reaches the file.
#include "core/machine.h"

struct ProgramState;

// Bytes the file holds for the cartridge.
i64 batteryFileSize(i64 cartRAMSize, bool hasRTC);

// Maps the file, loading the RAM and the clock from it, or creates it anew
// filled with zeros when it is missing, unusable or of the wrong size (a
// wrong-sized one is first copied to a time-stamped backup). A cartridge
// whose file would hold no bytes runs without one. False after reporting a
// failure that must end the set-up.
bool openBatteryFile(MMU* mmu, ProgramState* programState);

// Writes the mapping back to the file and closes it (nothing when none).
void closeBatteryFile(MMU* mmu);
