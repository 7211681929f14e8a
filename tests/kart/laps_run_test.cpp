// Whole laps driven through the kart step on the loop worlds of the kit.

#include <numeric>

#include <gtest/gtest.h>

#include "kart/grid.hpp"
#include "kart/kart_step.hpp"
#include "kart/progress.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

struct LapRun {
    kart::RaceKart kart;
    float clock = 0.0f;
    float finished_at = -1.0f;
};

LapRun drive_laps(const world::CollisionWorld& world, float seconds) {
    LapRun run{kart::new_grid_kart(world, 0)};
    const kart::Stats s = stats();
    while (run.clock < seconds) {
        kart::KartInput in = follow_path(run.kart, world);
        kart::step_kart(run.kart, in, s, world, tick, run.clock, world.laps);
        run.clock += tick;
        if (run.kart.finished) {
            run.finished_at = run.clock - tick;
            break;
        }
    }
    return run;
}

TEST(LapRun, ThreeLapsOnTheFlatLoop) {
    const world::CollisionWorld world = support::flat_loop_world(3);
    const LapRun run = drive_laps(world, 90.0f);
    ASSERT_TRUE(run.kart.finished) << "lap " << run.kart.lap << " node " << run.kart.node;
    EXPECT_EQ(run.kart.lap, 3u);
    ASSERT_EQ(run.kart.lap_times.size(), 3u);
    EXPECT_EQ(run.kart.respawns, 0u);
    // The lap times add up to the race time of the third crossing.
    const float total = std::accumulate(run.kart.lap_times.begin(), run.kart.lap_times.end(), 0.0f);
    EXPECT_NEAR(total, run.finished_at, 1e-3f);
    // A lap of the 300-radius circle takes a few seconds at these speeds.
    for (float t : run.kart.lap_times) {
        EXPECT_GT(t, 4.0f);
        EXPECT_LT(t, 20.0f);
    }
}

TEST(LapRun, TheBankedLoopToo) {
    const world::CollisionWorld world = support::banked_loop_world(2);
    const LapRun run = drive_laps(world, 90.0f);
    ASSERT_TRUE(run.kart.finished) << "lap " << run.kart.lap << " node " << run.kart.node;
    EXPECT_EQ(run.kart.lap, 2u);
    EXPECT_EQ(run.kart.respawns, 0u);
}

}  // namespace
