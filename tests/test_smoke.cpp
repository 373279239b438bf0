/*
 * Checks that two machine records keep a fixed size and trivially copyable layout.
 */
#include <gtest/gtest.h>
#include "core/machine.h"
#include "debugger/debug_state.h"

TEST(Records, MachineRecordsArePlainData) {
    EXPECT_EQ(sizeof(RTCFileState), 48u);
    EXPECT_TRUE(std::is_trivially_copyable<SavedState>::value);
}
