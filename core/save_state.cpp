#include "core/save_state.h"

void saveStateToSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState) {
    (void)slot; (void)cpu; (void)mmu; (void)programState;
}
void loadStateFromSlot(i32 slot, CPU* cpu, MMU* mmu, ProgramState* programState) {
    (void)slot; (void)cpu; (void)mmu; (void)programState;
}
