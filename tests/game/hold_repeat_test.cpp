// Hold-to-repeat: the first step at once, a pause, then slow and fast
// repeats; a stalled frame counts 0.1 s; releasing, another row or the other
// direction starts over.

#include <gtest/gtest.h>

#include "game/hold_repeat.hpp"

namespace {

using dunevar::game::HoldRepeat;

TEST(HoldRepeat, StepsAtOnceThenAfterThePauseThenEverySlowInterval) {
    struct Frame {
        float dt;
        std::int32_t steps;
    };
    // Countdown after each frame in the comments.
    const Frame frames[] = {
        {0.016f, 1},  // new hold: 0.35
        {0.1f, 0},    // 0.25
        {0.1f, 0},    // 0.15
        {0.1f, 0},    // 0.05
        {0.1f, 1},    // -0.05 + 0.065 = 0.015
        {0.1f, 2},    // -0.085 -> -0.02 -> 0.045
        {0.5f, 1},    // counted as 0.1: -0.055 -> 0.01
        {0.1f, 2},    // -0.09 -> -0.025 -> 0.04
    };
    HoldRepeat hold;
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hold.step(0, 1, frames[i].dt), frames[i].steps);
    }
}

TEST(HoldRepeat, RepeatsFasterAfterAHoldOfMoreThanOnePointTwoSeconds) {
    HoldRepeat hold;
    ASSERT_EQ(hold.step(4, -1, 0.1f), -1);
    while (hold.held < 1.3f) hold.step(4, -1, 0.1f);
    std::int32_t steps = 0;
    for (int i = 0; i < 10; ++i) steps += hold.step(4, -1, 0.1f);
    // One second at one step every 0.025 s, give or take the step in flight.
    EXPECT_GE(steps, -41);
    EXPECT_LE(steps, -39);
}

TEST(HoldRepeat, ReleaseRowChangeAndReversalStartANewHold) {
    struct Case {
        const char* name;
        std::uint64_t row;
        std::int8_t direction;
        std::int32_t steps;
    };
    const Case cases[] = {
        {"released", 2, 0, 0},
        {"other row", 3, 1, 1},
        {"reversed", 2, -1, -1},
        {"held on", 2, 1, 0},  // within the pause: no step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldRepeat hold;
        ASSERT_EQ(hold.step(2, 1, 0.016f), 1);
        EXPECT_EQ(hold.step(c.row, c.direction, 0.016f), c.steps);
        if (c.direction == 0) {
            EXPECT_EQ(hold.direction, 0);
            EXPECT_EQ(hold.row, 0u);
            EXPECT_EQ(hold.held, 0.0f);
            EXPECT_EQ(hold.countdown, 0.0f);
            EXPECT_EQ(hold.step(2, 1, 0.016f), 1);  // pressing again steps at once
        }
    }
}

}  // namespace
