#include <cmath>

#include <gtest/gtest.h>

#include "kart/ground.hpp"
#include "kart/grid.hpp"
#include "kart/kart_step.hpp"
#include "kart/progress.hpp"
#include "kart/units.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

// Forward speed along the kart's facing.
float forward_speed(const kart::RaceKart& k) {
    return k.vel.x * -std::sin(k.yaw) + k.vel.z * -std::cos(k.yaw);
}

void step(kart::RaceKart& k, kart::KartInput in, const world::CollisionWorld& world, const kart::Stats& s = stats(),
          float dt = tick) {
    kart::step_kart(k, in, s, world, dt, 1.0f, kart::no_laps);
}

world::CollisionWorld plain_floor(std::uint8_t ground = world::class_road) {
    std::vector<world::CollisionTri> tris;
    support::push_floor_rect(tris, -2000.0f, -2000.0f, 2000.0f, 2000.0f, 0.0f, ground);
    return support::world_of(std::move(tris));
}

TEST(GroundDriving, BrakeReversesOnlyWhenSlow) {
    const world::CollisionWorld world = plain_floor();
    // From rest the brake drives the car backwards.
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 120; ++i) step(k, pedal(0.0f, 1.0f), world);
    EXPECT_LT(forward_speed(k), -5.0f);

    // Above 15 forward the same input brakes.
    kart::RaceKart moving = kart_at({0.0f, 0.0f, 0.0f});
    while (forward_speed(moving) < 40.0f) step(moving, pedal(1.0f), world);
    const float before = forward_speed(moving);
    step(moving, pedal(0.0f, 1.0f), world);
    EXPECT_LT(forward_speed(moving), before);
    EXPECT_GT(forward_speed(moving), 15.0f);
}

TEST(GroundDriving, SpeedCaps) {
    struct Case {
        const char* name;
        std::uint8_t ground;
        float boost;
        float cap;  // x top_speed
    };
    const Case cases[] = {
        {"road", world::class_road, 0.0f, 1.0f},
        {"off-road", world::class_offroad, 0.0f, 0.6f},
        {"off-road boosted", world::class_offroad, 10.0f, 1.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const world::CollisionWorld world = plain_floor(c.ground);
        kart::RaceKart k = kart_at({0.0f, 0.0f, 1500.0f});
        k.ground = kart::ground_of(c.ground);
        k.vel = {0.0f, 0.0f, -200.0f};
        float top = 0.0f;
        for (int i = 0; i < 240 * 5; ++i) {
            k.boost = c.boost;
            step(k, pedal(1.0f), world);
            top = std::fmax(top, planar_speed(k));
        }
        EXPECT_LE(top, c.cap * 300.0f + 1e-3f);
        EXPECT_GT(top, c.cap * 300.0f - 20.0f);
    }

    // Above the cap the car gets no throttle: the speed does not grow.
    const world::CollisionWorld world = plain_floor();
    kart::RaceKart fast = kart_at({0.0f, 0.0f, 1500.0f});
    fast.vel = {0.0f, 0.0f, -700.0f};
    step(fast, pedal(1.0f), world, stats(600.0f));
    EXPECT_LE(planar_speed(fast), 600.0f);
}

TEST(GroundDriving, NitroStartsAWheelieOnce) {
    const world::CollisionWorld world = plain_floor();
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    kart::KartInput nitro = pedal(1.0f);
    nitro.nitro = true;
    step(k, nitro, world);
    EXPECT_TRUE(k.nitro);
    EXPECT_FLOAT_EQ(k.wheelie, 0.8f - tick);
    step(k, nitro, world);
    EXPECT_FLOAT_EQ(k.wheelie, 0.8f - 2.0f * tick);
    // Without throttle the nitro does not engage.
    kart::RaceKart idle = kart_at({0.0f, 0.0f, 0.0f});
    kart::KartInput no_gas;
    no_gas.nitro = true;
    no_gas.brake = 0.5f;  // keeps the throttle at 0
    step(idle, no_gas, world);
    EXPECT_FALSE(idle.nitro);
    EXPECT_EQ(idle.wheelie, 0.0f);
}

TEST(GroundDriving, AirborneBrakeDives) {
    const world::CollisionWorld world = plain_floor();
    const float fall = 0.0f - 520.0f * tick;
    for (float brake : {0.0f, 1.0f, 0.5f}) {
        SCOPED_TRACE(brake);
        kart::RaceKart k = kart_at({0.0f, 300.0f, 0.0f}, 0.0f, false);
        step(k, pedal(0.0f, brake), world);
        const float expected = fall + (-900.0f - fall) * (1.0f - std::exp(-24.0f * brake * tick));
        EXPECT_FLOAT_EQ(k.vel.y, expected);
        EXPECT_FALSE(k.grounded);
    }
}

// An airborne kart meets the wall without the car in between, so the
// response shows exactly; a grounded one goes through the car first.
TEST(GroundDriving, WallBounce) {
    const world::CollisionWorld world = support::wall_box_world();
    struct Case {
        float speed;
        bool marked;
    };
    for (const Case c : {Case{200.0f, true}, Case{100.0f, false}}) {
        SCOPED_TRACE(c.speed);
        // The east wall stands at x = 200; the kart's probe reaches 6 from its centre.
        kart::RaceKart k = kart_at({194.5f, 10.0f, 0.0f}, 0.0f, false);
        k.vel = {c.speed, 0.0f, 0.0f};
        step(k, kart::KartInput{}, world);
        EXPECT_FLOAT_EQ(k.vel.x, -0.3f * c.speed * 0.65f);
        EXPECT_NEAR(k.pos.x, 194.0f, 1e-4f);
        if (c.marked) {
            EXPECT_FLOAT_EQ(k.wall_hit, 0.15f);
            EXPECT_NEAR(k.wall_point.x, 200.0f, 1e-4f);
            EXPECT_NEAR(k.wall_point.y, k.pos.y + 3.0f, 1e-3f);
        } else {
            EXPECT_EQ(k.wall_hit, 0.0f);
        }

        kart::RaceKart g = kart_at({194.5f, 0.0f, 0.0f}, -1.5707964f);  // facing +x
        g.vel = {c.speed, 0.0f, 0.0f};
        step(g, kart::KartInput{}, world);
        EXPECT_NEAR(g.vel.x, -0.3f * c.speed * 0.65f, 0.02f * c.speed);
        EXPECT_EQ(g.wall_hit > 0.0f, c.marked);
    }
}

// A flat-topped step up to 14 high is climbed rather than bounced off. The
// snap onto it stores the climb rate (at most 400) as vertical speed, so the
// kart hops and comes down on the top further on.
TEST(GroundDriving, StepUp) {
    struct Case {
        float height;
        bool climbs;
    };
    for (const Case c : {Case{5.0f, true}, Case{15.0f, false}}) {
        SCOPED_TRACE(c.height);
        std::vector<world::CollisionTri> block;
        support::push_block(block, 50.0f, -100.0f, 190.0f, 100.0f, 0.0f, c.height);
        const world::CollisionWorld world = support::wall_box_world(block);
        kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f}, -1.5707964f);  // facing +x, toward the block
        while (forward_speed(k) < 60.0f) step(k, pedal(1.0f), world);
        float furthest = 0.0f;
        bool pushed_back = false;
        bool hopped = false;
        for (int i = 0; i < 240 * 3; ++i) {
            const float x = k.pos.x;
            step(k, pedal(1.0f), world, stats(60.0f));
            pushed_back = pushed_back || k.pos.x < x - 1e-3f;
            furthest = std::fmax(furthest, k.pos.x);
            hopped = hopped || !k.grounded;
            if (hopped && k.grounded) break;  // down again
        }
        EXPECT_EQ(pushed_back, !c.climbs);
        if (c.climbs) {
            EXPECT_TRUE(k.grounded);
            EXPECT_GT(k.pos.x, 60.0f);
            EXPECT_EQ(k.pos.y, c.height);
        } else {
            EXPECT_LT(furthest, 44.01f);  // held 6 off the face
            EXPECT_EQ(k.pos.y, 0.0f);
        }
    }
}

TEST(GroundDriving, BoostRampLaunchesAndLandingKeepsSpeed) {
    const world::CollisionWorld world = support::ramp_gap_world(40.0f, true);
    kart::RaceKart k = kart_at({0.0f, 0.0f, -250.0f});
    k.vel = {0.0f, 0.0f, -300.0f};
    bool left = false;
    for (int i = 0; i < 240 * 3 && !left; ++i) {
        const bool was_grounded = k.grounded;
        step(k, pedal(1.0f), world);
        if (was_grounded && !k.grounded) {
            left = true;
            EXPECT_GE(k.vel.y, 260.0f);
            EXPECT_FLOAT_EQ(k.boost, 1.0f - tick);  // the pad's boost, one tick spent
        }
    }
    ASSERT_TRUE(left);
    // It clears the gap and lands on the far side.
    for (int i = 0; i < 240 * 4 && !k.grounded; ++i) step(k, pedal(1.0f), world);
    EXPECT_TRUE(k.grounded);
    EXPECT_LT(k.pos.z, support::gap_end_z);
    EXPECT_EQ(k.respawning, 0.0f);

    // A landing keeps 97% of the horizontal speed and stops the fall.
    kart::RaceKart falling = kart_at({0.0f, 0.4f, -800.0f}, 0.0f, false);
    falling.vel = {0.0f, -10.0f, -100.0f};
    step(falling, kart::KartInput{}, world);
    EXPECT_TRUE(falling.grounded);
    EXPECT_FLOAT_EQ(falling.vel.z, -100.0f * 0.97f);
    EXPECT_EQ(falling.pos.y, 0.0f);
}

TEST(GroundDriving, FallOutMargin) {
    const world::CollisionWorld world = support::ramp_gap_world();
    struct Case {
        float below;  // under the fall-out height
        bool respawns;
    };
    for (const Case c : {Case{6.0f, true}, Case{5.0f, false}}) {
        SCOPED_TRACE(c.below);
        kart::RaceKart k = kart_at({0.0f, support::gap_fall_out - c.below, -480.0f}, 0.0f, false);
        step(k, kart::KartInput{}, world);
        EXPECT_EQ(k.respawning > 0.0f, c.respawns);
        EXPECT_EQ(k.respawns, c.respawns ? 1u : 0u);
    }
}

TEST(GroundDriving, StuckKartRespawns) {
    const world::CollisionWorld world = plain_floor();
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    const kart::Stats stalled = stats(0.0f);  // a cap of 0 keeps it standing
    for (int i = 0; i < 12; ++i) step(k, pedal(1.0f), world, stalled, 0.25f);
    EXPECT_EQ(k.stuck, 3.0f);
    EXPECT_EQ(k.respawning, 0.0f);
    step(k, pedal(1.0f), world, stalled, 0.25f);
    EXPECT_FLOAT_EQ(k.respawning, 1.2f);
    EXPECT_EQ(k.respawns, 1u);
    EXPECT_EQ(k.stuck, 0.0f);
    // Easing off the throttle resets the timer.
    kart::RaceKart easy = kart_at({0.0f, 0.0f, 0.0f});
    step(easy, pedal(1.0f), world, stalled, 0.25f);
    step(easy, pedal(0.4f), world, stalled, 0.25f);
    EXPECT_EQ(easy.stuck, 0.0f);
}

TEST(GroundDriving, ComputerDriftBuildsTheAngle) {
    const world::CollisionWorld world = plain_floor();
    kart::RaceKart k = kart_at({0.0f, 0.0f, 1500.0f});
    k.vel = {0.0f, 0.0f, -250.0f};
    kart::KartInput in = pedal(1.0f);
    in.yaw_rate = 0.0f;
    in.drift_amount = 0.4f;
    step(k, in, world);
    EXPECT_FLOAT_EQ(k.drift_angle, 0.4f * (1.0f - std::exp(-5.0f * tick)));
    for (int i = 1; i < 240; ++i) step(k, in, world);
    EXPECT_NEAR(k.drift_angle, 0.4f * (1.0f - std::exp(-5.0f)), 1e-3f);
    EXPECT_TRUE(k.drifting);
    // The kart points 0.4 off its travel, and travels where the driver steers.
    const float travel = k.yaw - k.drift_angle;
    EXPECT_NEAR(travel, 0.0f, 1e-4f);
    EXPECT_NEAR(std::atan2(-k.vel.x, -k.vel.z), travel, 0.02f);
}

TEST(GroundDriving, SafeSpotOnlyOnRoad) {
    const world::CollisionWorld road = support::flat_loop_world(3);
    kart::RaceKart k = kart::new_grid_kart(road, 0);
    step(k, pedal(1.0f), road);
    EXPECT_EQ(k.safe.pos, k.pos);
    EXPECT_EQ(k.safe.yaw, k.yaw);

    const world::CollisionWorld grass = plain_floor(world::class_offroad);
    kart::RaceKart g = kart_at({0.0f, 0.0f, 0.0f});
    g.ground = network::Ground::Offroad;
    step(g, pedal(1.0f), grass);
    EXPECT_EQ(g.safe.pos, glm::vec3(0.0f));
}

TEST(GroundDriving, LedgeTest) {
    const world::CollisionWorld world = support::flat_loop_world(3);
    // High above the road right under it: dive.
    kart::RaceKart high = kart_at(world.nodes[10] + glm::vec3{0.0f, 70.0f, 0.0f}, 0.0f, false);
    high.node = 10;
    EXPECT_EQ(kart::test_kart_ledge(high, world), 1.0f);
    // Just above: nothing ahead on a flat loop.
    kart::RaceKart low = high;
    low.pos.y = 30.0f;
    EXPECT_EQ(kart::test_kart_ledge(low, world), 0.0f);
    // Grounded karts never dive.
    kart::RaceKart ground = high;
    ground.grounded = true;
    EXPECT_EQ(kart::test_kart_ledge(ground, world), 0.0f);
}

}  // namespace
