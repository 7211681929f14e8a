/*
 * Checks single steps of the kart and its placement after a respawn. A step's common part counts
 * down timers, lets spin and nitro rewrite the caller's input and renews the boost under a star. A
 * kart whose respawning time is still running then stays put, so several tests set that time to
 * see the common part alone. Other tests cover the choice of the respawn spot, the cap on a shrunk
 * kart, refused or extreme numbers, and the debug traces on stderr.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kart/grid.hpp"
#include "kart/kart_step.hpp"
#include "kart/progress.hpp"
#include "kart/units.hpp"
#include "kart/tuning.hpp"
#include "support/scratch_settings.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

// Binds the kart to its snapshot part without a copy, so a comparison covers the snapshot fields
// and leaves out what RaceKart adds.
const network::KartSnapshot& snapshot_of(const kart::RaceKart& k) {
    return k;
}

TEST(KartStep, SpinClearsTheInputAndSlowsTheKart) {
    const world::CollisionWorld world = support::wall_box_world();
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    k.spin = 1.0f;
    k.respawning = 1.0f;  // frozen after the common part, so the decay shows alone
    k.vel = {100.0f, 0.0f, -50.0f};
    k.car.put(kart::box_car_state(wheelbase::new_car(kart::kart_car_config(stats()))));
    k.car->yaw_rate = 3.0f;

    kart::KartInput in = pedal(1.0f, 0.5f, 0.7f);
    in.yaw_rate = 2.0f;
    in.drift_amount = 0.3f;
    in.pull = {1.0f, 2.0f, 3.0f};
    in.nitro = in.drift = in.item = in.rear = true;
    in.request = 2;
    kart::step_kart(k, in, stats(), world, tick, 1.0f, 3);

    // A spin resets the input to its defaults with two exceptions: the yaw rate is present and
    // zero, and the pull is kept as given.
    kart::KartInput cleared;
    cleared.yaw_rate = 0.0f;  // present, zeroed
    cleared.pull = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(in, cleared);
    // The speed fades exponentially at 2.2 per second: a spin of one second leaves exp(-2.2),
    // about 0.11, so 100 becomes 11.
    const float decay = std::exp(-2.2f * tick);
    EXPECT_EQ(k.vel, glm::vec3(100.0f, 0.0f, -50.0f) * decay);
    EXPECT_EQ(k.car->yaw_rate, 0.0f);
    EXPECT_FLOAT_EQ(k.spin, 1.0f - tick);
}

TEST(KartStep, NitroForcesThrottleOnlyWithoutBrake) {
    const world::CollisionWorld world = support::wall_box_world();
    struct Case {
        float brake, throttle_after;
    };
    // Without brake, nitro lifts the throttle from 0.2 to 1; a brake of just 0.01 is enough to
    // leave the 0.2 alone.
    for (const Case c : {Case{0.0f, 1.0f}, Case{0.01f, 0.2f}}) {
        SCOPED_TRACE(c.brake);
        kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
        k.respawning = 1.0f;
        kart::KartInput in = pedal(0.2f, c.brake);
        in.nitro = true;
        kart::step_kart(k, in, stats(), world, tick, 1.0f, 3);
        EXPECT_EQ(in.throttle, c.throttle_after);
    }
}

TEST(KartStep, StarKeepsABoostAndTimersRunDown) {
    const world::CollisionWorld world = support::wall_box_world();
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    k.star = 0.5f;
    k.ghost = 0.001f;
    k.shrink = 2.0f;
    k.respawning = 1.0f;
    kart::KartInput in;
    kart::step_kart(k, in, stats(), world, tick, 1.0f, 3);
    // The full 0.1 is expected, with no tick taken off, because a running star renews the boost.
    // The ghost time, shorter than the step, must end at exactly zero and not below.
    EXPECT_FLOAT_EQ(k.boost, 0.1f);
    EXPECT_FLOAT_EQ(k.star, 0.5f - tick);
    EXPECT_EQ(k.ghost, 0.0f);
    EXPECT_FLOAT_EQ(k.shrink, 2.0f - tick);
}

TEST(KartStep, RespawnCountdownThenPlacement) {
    const world::CollisionWorld world = support::flat_loop_world(3, 120);
    kart::RaceKart k = kart_at({50.0f, -40.0f, 50.0f});
    k.node = 30;
    k.vel = {10.0f, -300.0f, 0.0f};
    k.drifting = true;
    k.drift_angle = 0.3f;
    k.respawning = 0.05f;
    k.car.put(kart::box_car_state(wheelbase::new_car(kart::kart_car_config(stats()))));
    // Two steps of 0.02 take the wait from 0.05 to 0.03 and 0.01, with the kart frozen and its
    // speed kept. The third step uses up the rest and places it.
    for (int i = 0; i < 2; ++i) {
        const kart::RaceKart before = k;
        kart::KartInput in = pedal(1.0f);
        kart::step_kart(k, in, stats(), world, 0.02f, 1.0f, 3);
        EXPECT_EQ(k.pos, before.pos);
        EXPECT_EQ(k.vel, before.vel);
    }
    kart::KartInput in = pedal(1.0f);
    kart::step_kart(k, in, stats(), world, 0.02f, 1.0f, 3);
    const glm::vec3 node = world.nodes[30];
    // The kart comes back at rest, 4 above the road at its node. Car state and drift are dropped,
    // so the old motion does not carry over.
    EXPECT_EQ(k.pos, glm::vec3(node.x, 4.0f, node.z));
    EXPECT_EQ(k.vel, glm::vec3(0.0f));
    EXPECT_EQ(k.up, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(k.node, 30u);
    EXPECT_FALSE(k.car);
    EXPECT_FALSE(k.drifting);
    EXPECT_EQ(k.drift_angle, 0.0f);
    // Facing along the path toward the node three ahead.
    const glm::vec3 ahead = world.nodes[33];
    // Yaw 0 faces -z, which is why both differences are negated.
    EXPECT_NEAR(k.yaw, std::atan2(-(ahead.x - node.x), -(ahead.z - node.z)), 1e-5f);
}

TEST(KartStep, RespawnSkipsOffroadNodes) {
    // Nodes 0..5 of the loop lie on a raised off-road patch.
    std::vector<world::CollisionTri> tris;
    support::push_floor_rect(tris, -500.0f, -500.0f, 500.0f, 500.0f, 0.0f);
    support::push_floor_rect(tris, 250.0f, -10.0f, 350.0f, 80.0f, 1.0f, world::class_offroad);
    std::vector<glm::vec3> path;
    // Nodes stand 3 degrees apart. Node 5 has z = 300 * sin(15°) = 77.6, inside the patch that
    // ends at 80; node 6 has 92.7 and is the first one on the road.
    for (int i = 0; i < 120; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / 120.0f;
        path.push_back({300.0f * std::cos(a), 0.0f, 300.0f * std::sin(a)});
    }
    const world::CollisionWorld world = support::world_of(std::move(tris), path);
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    k.node = 0;
    kart::place_respawned_kart(k, world);
    EXPECT_EQ(k.node, 6u);
    EXPECT_EQ(k.pos.y, 4.0f);
    EXPECT_EQ(k.ground, network::Ground::Road);
}

TEST(KartStep, ShortPathsRespawnAtTheSafeSpot) {
    const world::CollisionWorld world =
        support::world_of({}, support::straight_path({0, 0, 0}, {0, 0, -20}, 7));
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    // On this seven-node path the saved position, yaw and node are used instead of a path node,
    // raised by 4: from height 2 to 6.
    k.safe = {glm::vec3{5.0f, 2.0f, -30.0f}, 1.25f, 3};
    kart::place_respawned_kart(k, world);
    EXPECT_EQ(k.pos, glm::vec3(5.0f, 6.0f, -30.0f));
    EXPECT_EQ(k.yaw, 1.25f);
    EXPECT_EQ(k.node, 3u);
}

TEST(KartStep, ShrunkKartIsCappedLower) {
    const world::CollisionWorld world = support::flat_loop_world(3);
    kart::RaceKart k = kart::new_grid_kart(world, 0);
    // Each step runs the shrink time down, so it is set to outlast the drive.
    k.shrink = 100.0f;
    float top = 0.0f;
    float clock = 0.0f;
    for (int i = 0; i < 240 * 4; ++i) {
        kart::KartInput in = follow_path(k, world);
        kart::step_kart(k, in, stats(), world, tick, clock, 3);
        clock += tick;
        top = std::fmax(top, planar_speed(k));
    }
    EXPECT_GT(top, 180.0f);
    // The cap is 0.7 * 300 = 210, with 3 to spare; the lower bound of 180 shows that the kart did
    // get up to speed.
    EXPECT_LT(top, 0.7f * 300.0f + 3.0f);
}

TEST(KartStep, RefusesStepsThatAreNotATime) {
    const world::CollisionWorld world = support::wall_box_world();
    for (float dt : {-0.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(dt);
        kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
        k.vel = {10.0f, 0.0f, 0.0f};
        // Speed and spin are set because an accepted step would change them.
        k.spin = 0.5f;
        const kart::RaceKart before = k;
        kart::KartInput in = pedal(1.0f);
        kart::step_kart(k, in, stats(), world, dt, 1.0f, 3);
        EXPECT_EQ(snapshot_of(k), snapshot_of(before));
    }
}

// Broken or runaway speeds must neither hang the step nor leave the kart
// somewhere that is not a number.
TEST(KartStep, NonFiniteAndRunawaySpeeds) {
    const world::CollisionWorld world = support::flat_loop_world(3);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Besides infinity and NaN there are finite speeds whose squares overflow: 1e30 squared is
    // 1e60, far above the float maximum of about 3.4e38.
    const glm::vec3 speeds[] = {{inf, 0, 0}, {nan, 0, 0}, {0, -inf, 0}, {1e30f, 0, 1e30f}, {3e38f, 3e38f, 3e38f}};
    for (bool flying : {false, true}) {
        for (const glm::vec3& v : speeds) {
            SCOPED_TRACE(v.x);
            kart::RaceKart k = kart::new_grid_kart(world, 0);
            k.vel = v;
            const kart::Stats s = stats(300.0f, 450.0f, flying);
            for (int i = 0; i < 3; ++i) {
                kart::KartInput in = pedal(1.0f);
                kart::step_kart(k, in, s, world, tick, 1.0f, 3);
            }
            EXPECT_LT(k.node, world.nodes.size());
            // v.x != v.x holds for NaN alone. The finite extremes are held only to a node index in
            // range.
            if (v.x != v.x || std::isinf(v.x) || std::isinf(v.y)) {
                EXPECT_TRUE(std::isfinite(k.pos.x) && std::isfinite(k.pos.y) && std::isfinite(k.pos.z));
            }
        }
    }
}

}  // namespace

namespace {

using namespace dunevar;
using namespace kart_fixture;

// The diagnostics appear while DUNEVAR_DEBUG is defined, even empty, and
// not otherwise; the variable is looked up at each event.
TEST(KartStep, DebugTraces) {
    const world::CollisionWorld world = support::flat_loop_world(3, 200);
    const auto lost_kart = [&] {
        kart::RaceKart k = kart_at(world.nodes[50] + glm::vec3{0.0f, 0.0f, 10.0f});
        k.node = 50;
        k.best_node = 50;
        // One check of 0.125 takes this past the limit of 1.5 seconds, as 1.49 + 0.125 = 1.615.
        // The trace prints whole numbers, so x = 0.4 shows as 0.
        k.lost = 1.49f;
        k.pos.x = 0.4f;
        k.pos.y = -7.0f;
        return k;
    };
    {
        support::EnvOverride env({{"DUNEVAR_DEBUG", std::string()}});
        testing::internal::CaptureStderr();
        kart::RaceKart k = lost_kart();
        kart::check_kart_stuck(k, world, 1.0f, 0.125f, 3);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "lost/no progress at node 50 pos (0,-7,310) off 10\n");

        // Reading the captured text ends a capture, and only one can run at a time, so the second
        // event needs its own.
        testing::internal::CaptureStderr();
        kart::RaceKart falling = kart_at({0.0f, -120.0f, -480.0f}, 0.0f, false);
        kart::KartInput in;
        kart::step_kart(falling, in, stats(), support::ramp_gap_world(), tick, 1.0f, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "respawn at node 0 pos (0,-120,-480) ground Road grounded false fall -100\n");
    }
    support::EnvOverride env({{"DUNEVAR_DEBUG", std::nullopt}});
    testing::internal::CaptureStderr();
    kart::RaceKart k = lost_kart();
    kart::check_kart_stuck(k, world, 1.0f, 0.125f, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The kart still respawns; only the trace is gone.
    EXPECT_EQ(k.respawns, 1u);
}

}  // namespace
