#include "core/frame.h"

void runFrame(CPU* cpu, MMU* mmu, GameBoyDebug* debug, ProgramState* programState,
              long long elapsedMicroseconds) {
    (void)cpu; (void)mmu; (void)debug; (void)programState; (void)elapsedMicroseconds;
}
void continueFromBreakPoint(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState) {
    (void)cpu; (void)mmu; (void)debug; (void)programState;
}
