/*
 * Out-of-line stepCPU over the inline interpreter, plus interrupt vectors indexed by interrupt
 * bit.
 */
#include "core/cpu.h"
#include "core/cpu_execute.h"

const u16 interruptRoutineAddresses[5] = {0x0040, 0x0048, 0x0050, 0x0058, 0x0060};

void stepCPU(CPU* cpu, MMU* mmu, GameBoyDebug* debug) { stepCPUInline(cpu, mmu, debug); }
