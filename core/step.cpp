#include "core/step.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/lcd.h"
#include "core/rewind.h"
#include "core/sound.h"
#include "core/timer.h"
#include "debugger/breakpoints.h"

void step(CPU* cpu, MMU* mmu, GameBoyDebug* debug, int volume) {
    bool checks = areBreakpointChecksOn(debug);
    if (checks) {
        if (debug->isDebugRecordingEnabled) recordState(cpu, mmu, debug);
        RegisterSnapshot before = {cpu->PC, cpu->SP, cpu->A, cpu->B, cpu->C,
                                   cpu->D,  cpu->E,  cpu->F, cpu->H, cpu->L};
        stepCPU(cpu, mmu, debug);
        checkRegisterBreakpoints(&before, cpu, debug);
    } else {
        stepCPU(cpu, mmu, debug);
    }

    i32 cycles = cpu->instructionCycles;
    stepSound(mmu, debug, cycles, volume);
    u8 lcdInterrupts = mmu->lcd.isEnabled ? stepLCD(&mmu->lcd, cycles) : 0;
    if (mmu->isDMAOccurring) stepDMA(mmu, debug, cycles);
    stepTimer(mmu, cycles);
    mmu->requestedInterrupts |= lcdInterrupts;

    if (checks && !cpu->didHitIllegalOpcode && !debug->hitBreakpoint) {
        checkPCBreakpoints(cpu, debug);
    }
}
