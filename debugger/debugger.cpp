#include "debugger/debugger.h"

// Filled by the debugger window; until then the frame is empty.
void drawDebugger(GameBoyDebug* debug, MMU* mmu, CPU* cpu, ProgramState* programState,
                  long long elapsedMicroseconds) {
    (void)debug; (void)mmu; (void)cpu; (void)programState; (void)elapsedMicroseconds;
}
