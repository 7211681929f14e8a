/*
 * Tests the timing that turns a held direction into repeated steps. Each call to step passes the
 * row, the direction and the frame time, and returns the signed number of steps due in that frame.
 * The object keeps its state between calls, so results depend on the whole sequence of frames. The
 * first test checks short sequences frame by frame; the second holds one direction for 3 s and
 * measures the gaps between steps.
 */
#include "game/widgets/hold_repeat.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace {

using dunevar::game::HoldRepeat;

// Input to one step call and the result wanted from it. A direction of 0 means nothing is held,
// and steps has the sign of the direction.
struct Frame {
    std::uint64_t row;
    std::int8_t direction;
    float dt;
    std::int32_t steps;
};

// Time counts from the press, at most 0.1 s per frame. In the two-interval case repeats fall due
// at 0.35, 0.415 and 0.48 s: the frame ending at 0.4 s passes the first, the one ending at 0.5 s
// the other two.
TEST(HoldRepeat, StepsOnceThenAfterTheDelayThenFasterAndFaster) {
    struct Case {
        const char* name;
        std::vector<Frame> frames;
    };
    // Frames of 0.1 s three times reach 0.3 s; one more of 0.06 s passes 0.35 s.
    const Case cases[] = {
        {"first press steps at once", {{1, 1, 0.016f, 1}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}}},
        {"first repeat after 0.35 s",
         {{1, 1, 0.0f, 1}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.04f, 0}, {1, 1, 0.02f, 1}}},
        {"then every 0.065 s",
         {{1, 1, 0.0f, 1}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.06f, 1}, {1, 1, 0.05f, 0},
          {1, 1, 0.01f, 1}}},
        {"left steps down", {{4, -1, 0.0f, -1}, {4, -1, 0.1f, 0}, {4, -1, 0.1f, 0}, {4, -1, 0.1f, 0},
                             {4, -1, 0.06f, -1}}},
        {"a long frame counts 0.1 s",
         {{1, 1, 0.0f, 1}, {1, 1, 5.0f, 0}, {1, 1, 5.0f, 0}, {1, 1, 5.0f, 0}, {1, 1, 5.0f, 1}}},
        {"a frame covering two intervals steps twice",
         {{1, 1, 0.0f, 1}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 1}, {1, 1, 0.1f, 2}}},
        {"release and press again restarts the delay",
         {{1, 1, 0.0f, 1}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.06f, 1}, {1, 0, 0.02f, 0},
          {1, 1, 0.02f, 1}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}}},
        {"another row restarts the delay",
         {{1, 1, 0.0f, 1}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.06f, 1}, {4, 1, 0.02f, 1},
          {4, 1, 0.1f, 0}, {4, 1, 0.1f, 0}, {4, 1, 0.1f, 0}}},
        {"turning round restarts the delay",
         {{1, 1, 0.0f, 1}, {1, -1, 0.02f, -1}, {1, -1, 0.1f, 0}, {1, -1, 0.1f, 0}, {1, -1, 0.1f, 0}}},
        {"nothing held never steps", {{1, 0, 0.0f, 0}, {1, 0, 1.0f, 0}}},
        {"a broken frame time passes no time",
         {{1, 1, 0.0f, 1}, {1, 1, -1.0f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.1f, 0}, {1, 1, 0.06f, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that no held time leaks in from the case before.
        HoldRepeat hold;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            const Frame& f = c.frames[i];
            EXPECT_EQ(hold.step(f.row, f.direction, f.dt), f.steps);
        }
    }
}

// Held for 3 s at 1/64 s frames: one step at once, then repeats at 0.065 s
// until 1.2 s and at 0.025 s after that.
TEST(HoldRepeat, RepeatsSpeedUpAfterHeldForOnePointTwoSeconds) {
    HoldRepeat hold;
    std::vector<float> step_times;
    float held = 0.0f;
    EXPECT_EQ(hold.step(1, 1, 0.0f), 1);
    for (int frame = 0; frame < 192; ++frame) {
        // 1/64 is exact in binary, so 192 additions reach 3 s without rounding error.
        held += 1.0f / 64.0f;
        for (std::int32_t s = hold.step(1, 1, 1.0f / 64.0f); s > 0; --s) step_times.push_back(held);
    }
    ASSERT_GE(step_times.size(), 3u);
    EXPECT_NEAR(step_times[0], 0.359375f, 1e-6f);  // the first frame at or past 0.35 s
    std::size_t slow = 0, fast = 0;
    for (std::size_t i = 1; i < step_times.size(); ++i) {
        const float gap = step_times[i] - step_times[i - 1];
        if (step_times[i] < 1.15f) {
            // Steps land on whole frames, so a 0.065 s interval shows up as 4 or 5 frames, 0.0625
            // or 0.078125 s; the tolerance just covers one frame.
            EXPECT_NEAR(gap, 0.0625f, 0.016f);
            ++slow;
        } else if (step_times[i] > 1.3f) {
            // 0.025 s is 1.6 frames, so gaps are at most 2 frames, 0.03125 s. Steps between 1.15
            // and 1.3 s are left out because the rate changes there.
            EXPECT_LE(gap, 0.032f);
            ++fast;
        }
    }
    EXPECT_EQ(slow, 12u);       // 0.35 s + 12 x 0.065 s reaches 1.13 s
    // The full count would be about 68; the lower bound leaves room for the frames around the
    // change of rate.
    EXPECT_GE(fast, 60u);       // 1.7 s at 0.025 s
    EXPECT_EQ(hold.row, 1u);
    EXPECT_EQ(hold.direction, 1);
    hold.clear();
    // Clearing also returns direction to 0, the value passed when nothing is held.
    EXPECT_EQ(hold.held, 0.0f);
    EXPECT_EQ(hold.countdown, 0.0f);
    EXPECT_EQ(hold.direction, 0);
}

}  // namespace
