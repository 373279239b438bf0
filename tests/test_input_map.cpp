/*
 * Checks the code-to-action map used for keyboard and gamepad bindings. registerInputMapping
 * stores each code in the bucket chosen by inputMappingBucket and also appends it to allMappings
 * in registration order. retrieveActionForInputCode searches the code's bucket, comparing whole
 * codes. Each test owns its map through Map, which frees every buffer the map grew.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>
#include "config/input_map.h"
#include "foundation/buffer.h"
#include "foundation/strings.h"

namespace {

// buf_block returns the allocation behind a growable buffer, so the destructor frees allMappings
// and every bucket.
struct Map {
    Input::CodeToActionMap map = {};
    ~Map() {
        free(buf_block(map.allMappings));
        for (auto* bucket : map.buckets) free(buf_block(bucket));
    }
};

// A miss returns false and leaves the action as it was; code 0 is not found either, so a zeroed
// map holds no entry for it.
TEST(InputMap, EmptyMapFindsNothing) {
    Map m;
    Input::Action action = Input::Pause;
    EXPECT_FALSE(retrieveActionForInputCode('w', &action, &m.map));
    EXPECT_FALSE(retrieveActionForInputCode(0, &action, &m.map));
    EXPECT_EQ(action, Input::Pause);
}

TEST(InputMap, LookupAndNullActionPointer) {
    Map m;
    registerInputMapping('w', Input::Up, &m.map);
    // A null action pointer only asks whether the code is bound.
    EXPECT_TRUE(retrieveActionForInputCode('w', nullptr, &m.map));
    Input::Action action = Input::Left;
    EXPECT_TRUE(retrieveActionForInputCode('w', &action, &m.map));
    EXPECT_EQ(action, Input::Up);
    action = Input::Left;
    // Codes are compared exactly, so 'W' does not find 'w'.
    EXPECT_FALSE(retrieveActionForInputCode('W', &action, &m.map));
    EXPECT_EQ(action, Input::Left);
}

// The triggers share their buckets with buttons 10 and 9; whole codes decide.
TEST(InputMap, BucketsAndSharedBuckets) {
    const struct {
        i32 code;
        i32 bucket;
        Input::Action action;
    } cases[] = {
        {0, 0, Input::A},         {1, 38, Input::B},        {97, 5, Input::Left},
        {-2, 53, Input::Rewind},  {10, 53, Input::Mute},    {-3, 62, Input::Pause},
        {9, 62, Input::Reset},
    };
    Map m;
    for (const auto& c : cases) {
        EXPECT_EQ(inputMappingBucket(c.code), c.bucket) << c.code;
        registerInputMapping(c.code, c.action, &m.map);
    }
    // Both codes in each shared bucket are kept side by side, and lookup still returns each code's
    // own action.
    EXPECT_EQ(buf_len(m.map.buckets[53]), 2u);
    EXPECT_EQ(buf_len(m.map.buckets[62]), 2u);
    for (const auto& c : cases) {
        Input::Action action = Input::NumActions;
        EXPECT_TRUE(retrieveActionForInputCode(c.code, &action, &m.map)) << c.code;
        EXPECT_EQ(action, c.action) << c.code;
    }
}

// With seventeen codes in one bucket, capacity is 16 through the sixteenth entry and 33 at the
// seventeenth (twice 16 plus one); allMappings grows the same way.
TEST(InputMap, SeventeenthEntryGrowsTo33) {
    std::vector<i32> codes;
    for (i32 code = 0; codes.size() < 17; code++) {
        // Keeps the first 17 codes whose hash has its low six bits zero, all of which the test
        // expects to land in bucket 0.
        if ((hashU64((u64)(i64)code) & 63) == 0) codes.push_back(code);
    }
    Map m;
    for (size_t i = 0; i < codes.size(); i++) {
        registerInputMapping(codes[i], (Input::Action)(i % Input::NumActions), &m.map);
        u64 expected = i < 16 ? 16u : 33u;
        EXPECT_EQ(buf_cap(m.map.buckets[0]), expected) << i;
        EXPECT_EQ(buf_cap(m.map.allMappings), expected) << i;
    }
    EXPECT_EQ(buf_len(m.map.buckets[0]), 17u);
    for (size_t i = 0; i < codes.size(); i++) {
        Input::Action action;
        ASSERT_TRUE(retrieveActionForInputCode(codes[i], &action, &m.map));
        EXPECT_EQ(action, (Input::Action)(i % Input::NumActions));
    }
}

// Rebinding 's' replaces its action in place: allMappings keeps three entries in
// first-registration order, and the bucket still holds one.
TEST(InputMap, RegistrationOrderAndRebinding) {
    Map m;
    registerInputMapping('w', Input::Up, &m.map);
    registerInputMapping('s', Input::Down, &m.map);
    registerInputMapping('a', Input::Left, &m.map);
    registerInputMapping('s', Input::Select, &m.map);
    ASSERT_EQ(buf_len(m.map.allMappings), 3u);
    const i32 order[] = {'w', 's', 'a'};
    for (int i = 0; i < 3; i++) EXPECT_EQ(m.map.allMappings[i].code, order[i]);
    EXPECT_EQ(m.map.allMappings[1].action, Input::Select);
    InputMapping* bucket = m.map.buckets[inputMappingBucket('s')];
    ASSERT_EQ(buf_len(bucket), 1u);
    EXPECT_EQ(bucket[0].action, Input::Select);
}

// The same code can hold different actions in the plain and Command maps.
TEST(InputMap, MapsAreIndependent) {
    Map keys, commandKeys;
    registerInputMapping('n', Input::DebuggerStep, &keys.map);
    registerInputMapping('n', Input::ShowControls, &commandKeys.map);
    Input::Action a, b;
    ASSERT_TRUE(retrieveActionForInputCode('n', &a, &keys.map));
    ASSERT_TRUE(retrieveActionForInputCode('n', &b, &commandKeys.map));
    EXPECT_EQ(a, Input::DebuggerStep);
    EXPECT_EQ(b, Input::ShowControls);
}

}  // namespace
