/*
 * Checks flying karts by running step_kart over a wide floor at height 0 and reading the kart
 * afterwards. The tests cover speed, the height target, a low ceiling, walls, banking, the respawn
 * of a stalled flier and the first step that lifts a kart off. Expected values are mostly the
 * closed form of a single tick, while the tests of limits run long enough for the value to settle.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "kart/kart_step.hpp"
#include "kart/progress.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

// The extra triangles are added after the floor, so each test supplies only its own obstacles.
world::CollisionWorld open_sky(std::vector<world::CollisionTri> extra = {}) {
    std::vector<world::CollisionTri> tris;
    support::push_floor_rect(tris, -2000.0f, -2000.0f, 2000.0f, 2000.0f, 0.0f);
    tris.insert(tris.end(), extra.begin(), extra.end());
    return support::world_of(std::move(tris));
}

// Yaw 0 faces -z, and the velocity follows the facing. flight_ground is set back to 0 because
// kart_at takes it from pos.y, which here is the flying height and not the floor.
kart::RaceKart flier_at(glm::vec3 pos, float yaw, float speed) {
    kart::RaceKart k = kart_at(pos, yaw, false);
    k.flying = true;
    k.flight_ground = 0.0f;
    k.vel = glm::vec3{-std::sin(yaw), 0.0f, -std::cos(yaw)} * speed;
    return k;
}

void fly(kart::RaceKart& k, kart::KartInput in, const world::CollisionWorld& world, const kart::Stats& s,
         float dt = tick) {
    kart::step_kart(k, in, s, world, dt, 1.0f, kart::no_laps);
}

TEST(Flight, SpeedRules) {
    const world::CollisionWorld world = open_sky();
    const kart::Stats s = stats(300.0f, 450.0f, true);
    struct Case {
        const char* name;
        float throttle;
        float boost;
        float expected;
    };
    // In one tick of 1/240 s, throttle adds 450 / 240 = 1.875 and gives 101.875. Boost adds 2.2
    // times that, 4.125, and needs no throttle. Coasting loses about 0.05.
    const Case cases[] = {
        {"coasting decays", 0.0f, 0.0f, 100.0f * std::exp(-0.12f * tick)},
        {"throttle", 1.0f, 0.0f, 100.0f + 1.0f * 450.0f * 1.0f * tick},
        {"boost", 0.0f, 1.0f, 100.0f + 2.2f * 450.0f * 1.0f * tick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kart::RaceKart k = flier_at({0.0f, 44.0f, 0.0f}, 0.0f, 100.0f);
        k.boost = c.boost;
        fly(k, pedal(c.throttle), world, s);
        EXPECT_FLOAT_EQ(planar_speed(k), c.expected);
        EXPECT_FALSE(k.grounded);
        EXPECT_TRUE(k.flying);
    }
    // A boost runs up to 1.45 x top_speed.
    kart::RaceKart k = flier_at({0.0f, 44.0f, 1500.0f}, 0.0f, 100.0f);
    for (int i = 0; i < 240 * 2; ++i) {
        // Refilled before each step, since boost is spent as time passes and 1.0 would not last
        // the two seconds.
        k.boost = 1.0f;
        fly(k, pedal(1.0f), world, s);
    }
    EXPECT_FLOAT_EQ(planar_speed(k), 435.0f);
}

TEST(Flight, BrakeLowersTheHeightTarget) {
    const world::CollisionWorld world = open_sky();
    const kart::Stats s = stats(300.0f, 450.0f, true);
    kart::RaceKart k = flier_at({0.0f, 44.0f, 0.0f}, 0.0f, 0.0f);
    fly(k, pedal(0.0f, 1.0f), world, s);
    // Full brake closes the gap to 14 at rate 24: the first tick covers 1 - exp(-0.1), about 9.5%
    // of the 30, and ends near 41.15.
    EXPECT_FLOAT_EQ(k.flight_altitude, 44.0f + (14.0f - 44.0f) * (1.0f - std::exp(-24.0f * tick)));
    for (int i = 0; i < 480; ++i) fly(k, pedal(0.0f, 1.0f), world, s);
    EXPECT_NEAR(k.flight_altitude, 14.0f, 1e-3f);
    const float low = k.flight_altitude;
    fly(k, pedal(0.0f), world, s);
    // Letting go climbs back toward 44 at the slower rate of 6, about 0.74 in the first tick.
    EXPECT_FLOAT_EQ(k.flight_altitude, low + (44.0f - low) * (1.0f - std::exp(-6.0f * tick)));
}

TEST(Flight, DropsUnderALowCeiling) {
    // A wall 7 beside the course starting 44 up: a probe of radius 8 meets it
    // down to a clearance of 36, so 32 is the highest that fits.
    std::vector<world::CollisionTri> ceiling;
    support::push_wall(ceiling, {-100.0f, -7.0f}, {100.0f, -7.0f}, 44.0f, 100.0f);
    const world::CollisionWorld world = open_sky(ceiling);
    // This yaw faces +x, so the kart flies parallel to the wall and never runs into it head-on.
    kart::RaceKart k = flier_at({0.0f, 44.0f, 0.0f}, -1.5707964f, 50.0f);
    fly(k, pedal(1.0f), world, stats(300.0f, 450.0f, true));
    EXPECT_NEAR(k.pos.y, 32.0f, 1e-4f);
    // Only the position gives way to the ceiling, all within one step; the wanted altitude stays
    // at 44.
    EXPECT_EQ(k.flight_altitude, 44.0f);
}

TEST(Flight, SlidesAlongWalls) {
    std::vector<world::CollisionTri> wall;
    support::push_wall(wall, {200.0f, -500.0f}, {200.0f, 500.0f}, 0.0f, 300.0f);
    const world::CollisionWorld world = open_sky(wall);
    const float yaw = std::atan2(-0.5f, 0.8660254f);  // heading (0.5, -0.866) in x, z
    // The probe reaches 6, so the kart is stopped at x = 194. Starting at 194.5 with 50 of its 100
    // speed toward +x, it meets the wall in the first step.
    kart::RaceKart k = flier_at({194.5f, 44.0f, 0.0f}, yaw, 100.0f);
    // A top speed equal to the current speed keeps the throttle from adding any, so the wall alone
    // changes the velocity.
    fly(k, pedal(1.0f), world, stats(100.0f, 450.0f, true));
    EXPECT_NEAR(k.vel.x, 0.0f, 0.01f);  // the part into the wall is gone
    EXPECT_NEAR(k.vel.z, -86.60254f, 0.01f);  // the part along it is kept
    EXPECT_FLOAT_EQ(k.wall_hit, 0.15f);
    EXPECT_LE(k.pos.x, 194.0f + 1e-4f);
}

TEST(Flight, HoveringInPlaceRespawns) {
    const world::CollisionWorld world = open_sky();
    const kart::Stats stalled = stats(0.0f, 450.0f, true);
    kart::RaceKart k = flier_at({0.0f, 44.0f, 0.0f}, 0.0f, 0.0f);
    // Twelve steps of 0.25 s make exactly 3 s, which is not yet enough; the next step passes the
    // limit. 0.25 has an exact binary form, so the sum carries no rounding error.
    for (int i = 0; i < 12; ++i) fly(k, pedal(1.0f), world, stalled, 0.25f);
    EXPECT_EQ(k.respawning, 0.0f);
    fly(k, pedal(1.0f), world, stalled, 0.25f);
    EXPECT_FLOAT_EQ(k.respawning, 1.2f);
    EXPECT_EQ(k.respawns, 1u);
}

TEST(Flight, BankFollowsTheTurn) {
    const world::CollisionWorld world = open_sky();
    kart::Stats s = stats(300.0f, 450.0f, true);
    s.steering = 6.0f;
    kart::RaceKart k = flier_at({0.0f, 44.0f, 0.0f}, 0.0f, 300.0f);
    // Steering at -1 banks toward +0.65. Two seconds let the value settle, and it must not
    // overshoot.
    for (int i = 0; i < 480; ++i) fly(k, pedal(1.0f, 0.0f, -1.0f), world, s);
    EXPECT_NEAR(k.flight_bank, 0.65f, 1e-3f);
    EXPECT_LE(k.flight_bank, 0.65f);

    // The same steering without speed gives no bank, so the bank depends on motion and not on the
    // stick alone.
    kart::RaceKart slow = flier_at({0.0f, 44.0f, 0.0f}, 0.0f, 0.0f);
    for (int i = 0; i < 240; ++i) fly(slow, pedal(0.0f, 0.0f, -1.0f), world, s);
    EXPECT_NEAR(slow.flight_bank, 0.0f, 1e-3f);
}

TEST(Flight, FliersTakeOffAtTheirFirstStep) {
    const world::CollisionWorld world = support::flat_loop_world(3);
    // The kart starts grounded with flying unset; the flying stats alone make the step lift it.
    kart::RaceKart k = kart_at(world.nodes[10]);
    k.node = 10;
    fly(k, pedal(1.0f), world, stats(300.0f, 450.0f, true));
    EXPECT_TRUE(k.flying);
    EXPECT_FALSE(k.grounded);
    EXPECT_FALSE(k.car);
    EXPECT_GT(k.pos.y, 40.0f);
}

}  // namespace
