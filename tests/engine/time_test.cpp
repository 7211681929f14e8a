/*
 * Checks the game and real time resources by moving a fake clock by hand between app updates and
 * reading both afterwards. The fixture hands the plugin a function that reads the shared fake
 * clock, so start() has to run before either resource is read. The tests cover normal frames, a
 * long stall, fixed steps and a clock that runs backwards.
 */
#include "engine/time.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace engine;
using namespace std::chrono_literals;

// A clock the test moves by hand.
struct FakeClock {
    Clock::time_point now{Clock::duration{1'000'000'000}};
};

class TimedApp : public ::testing::Test {
protected:
    void start(TimeSettings settings) {
        // The lambda holds its own shared pointer, so later changes to now reach the plugin.
        settings.clock = [c = clock] { return c->now; };
        app.add_plugin(TimePlugin(std::move(settings)));
    }
    const Time& time() { return *app.world().resource<Time>(); }
    const RealTime& real() { return *app.world().resource<RealTime>(); }
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    App app;
};

TEST_F(TimedApp, FollowsTheClockWithTheFirstFrameAtZero) {
    start({});
    app.update();
    EXPECT_EQ(time().delta(), 0ns);
    clock->now += 16ms;
    app.update();
    clock->now += 20ms;
    app.update();
    EXPECT_EQ(time().delta(), 20ms);
    EXPECT_EQ(time().elapsed(), 36ms);
    EXPECT_FLOAT_EQ(time().delta_secs(), 0.02f);
    EXPECT_DOUBLE_EQ(time().elapsed_secs_f64(), 0.036);
    EXPECT_EQ(time().frame_count(), 3u);
    EXPECT_EQ(real().elapsed(), 36ms);
}

TEST_F(TimedApp, LongStallsAreCappedOnTheGameClockOnly) {
    start({});
    app.update();
    clock->now += 2s;
    app.update();
    EXPECT_EQ(time().delta(), 250ms);
    EXPECT_EQ(real().delta(), 2s);
}

TEST_F(TimedApp, FixedStepIgnoresTheClock) {
    TimeSettings s;
    s.fixed_step = fixed_step_60hz;
    start(s);
    for (int i = 0; i < 60; ++i) {
        clock->now += (i % 2 ? 3ms : 40ms);
        app.update();
    }
    EXPECT_EQ(time().delta(), fixed_step_60hz);
    EXPECT_NEAR(time().delta_secs(), 1.0f / 60.0f, 1e-7f);
    EXPECT_NEAR(time().elapsed_secs_f64(), 1.0, 1e-6);
    // Switching the mode off at run time goes back to the clock.
    app.world().resource_mut<TimeSettings>()->fixed_step.reset();
    // The 60 fixed frames moved the clock by 30 * 40 + 30 * 3 = 1290 ms. A delta of 5 ms shows
    // that this time isn't caught up in one jump.
    clock->now += 5ms;
    app.update();
    EXPECT_EQ(time().delta(), 5ms);
}

TEST_F(TimedApp, AClockGoingBackwardsGivesAZeroDelta) {
    start({});
    app.update();
    clock->now -= 1s;
    app.update();
    EXPECT_EQ(real().delta(), 0ns);
    EXPECT_EQ(time().delta(), 0ns);
}

}  // namespace
