/*
 * Checks driving on courses with a frame of directions at each path node, where the kart is led
 * along the path and steering sets a sideways offset from it. The driving tests put a kart on such
 * a course, step it and read back node, offset, speed and up direction. One real course is built
 * on first use and shared; small made-up worlds cover frame lists that are too short and paths
 * without length.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "games/mk64/build.hpp"
#include "kart/grid.hpp"
#include "kart/guided.hpp"
#include "kart/kart_step.hpp"
#include "support/worlds.hpp"
#include "world/collision_world.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

const world::CollisionWorld& test_course() {
    static const world::CollisionWorld world = [] {
        auto course = mk64::build_mk64_course(nullptr, 24);
        EXPECT_TRUE(course.ok());
        return world::build_collision_world(*course);
    }();
    return world;
}

// Takes the input by value, so changes that step_kart makes to it are dropped. The default clock
// stands still over repeated calls.
void guide(kart::RaceKart& k, kart::KartInput in, const kart::Stats& s = stats(), float dt = tick,
           float clock = 1.0f) {
    kart::step_kart(k, in, s, test_course(), dt, clock, test_course().laps);
}

TEST(Guided, TestCourseHasFrames) {
    ASSERT_TRUE(kart::has_guide_frames(test_course()));
    EXPECT_FALSE(kart::has_guide_frames(support::flat_loop_world()));
    // A frame list shorter than the path is not a guided course: the ordinary models drive.
    world::CollisionWorld short_frames = support::flat_loop_world();
    short_frames.frames.resize(short_frames.nodes.size() - 1);
    EXPECT_FALSE(kart::has_guide_frames(short_frames));
}

TEST(Guided, SteeringSetsTheSideOffset) {
    struct Case {
        bool flying;
        float width;
    };
    for (const Case c : {Case{false, 42.0f}, Case{true, 50.0f}}) {
        SCOPED_TRACE(c.width);
        kart::RaceKart k = kart::new_grid_kart(test_course(), 0);
        const kart::Stats s = stats(300.0f, 450.0f, c.flying);
        guide(k, pedal(1.0f), s);
        const float before = k.air_side;
        guide(k, pedal(1.0f, 0.0f, 1.0f), s);
        // The gap to the limit shrinks by exp(-9 * dt) a step: a gap of 42 is down to about 0.005
        // after one second. Such a blend nears the limit without passing it, hence the bound in
        // the loop below.
        EXPECT_FLOAT_EQ(k.air_side, before + (c.width - before) * (1.0f - std::exp(-9.0f * tick)));
        for (int i = 0; i < 480; ++i) {
            guide(k, pedal(1.0f, 0.0f, 1.0f), s);
            ASSERT_LE(k.air_side, c.width);
        }
        EXPECT_NEAR(k.air_side, c.width, 1e-3f);
        EXPECT_EQ(k.grounded, !c.flying);
        EXPECT_EQ(k.ground, network::Ground::Road);
        EXPECT_EQ(k.flying, c.flying);
    }
}

TEST(Guided, BrakingStopsTheKart) {
    kart::RaceKart k = kart::new_grid_kart(test_course(), 0);
    for (int i = 0; i < 240; ++i) guide(k, pedal(1.0f));
    const float speed = glm::length(k.vel);
    ASSERT_GT(speed, 100.0f);
    guide(k, pedal(0.0f, 1.0f));
    // Full brake takes 2 * 450 = 900 off the speed per second, so a stop from 300 needs a third of
    // a second. The steps after that must hold at exactly zero and not reverse.
    EXPECT_NEAR(glm::length(k.vel), speed - 2.0f * 450.0f * 1.0f * tick, 1e-3f);
    for (int i = 0; i < 240; ++i) guide(k, pedal(0.0f, 1.0f));
    EXPECT_EQ(glm::length(k.vel), 0.0f);
}

TEST(Guided, LongStepPassesSeveralNodes) {
    const world::CollisionWorld& world = test_course();
    kart::RaceKart k = kart::new_grid_kart(world, 0);
    k.node = 20;
    k.pos = world.nodes[20] + world.frames[20].up * 0.3f;
    k.air_side = 0.0f;
    k.vel = world.frames[20].forward * 300.0f;
    // Half a second at about 300 covers some 150 units, so one step must cross many segments and
    // still bring node, best node and safe spot along. Clock 7 differs from the default and shows
    // up in best_time.
    guide(k, pedal(1.0f), stats(), 0.5f, 7.0f);
    EXPECT_GT(k.node, 25u);
    EXPECT_EQ(k.best_node, k.node);
    EXPECT_EQ(k.best_time, 7.0f);
    EXPECT_EQ(k.safe.node, k.node);
    EXPECT_EQ(k.safe.pos, world.nodes[k.node]);
}

TEST(Guided, UpFollowsTheLoop) {
    const world::CollisionWorld& world = test_course();
    // Node 258 lies at the top of the vertical loop.
    kart::RaceKart k = kart::new_grid_kart(world, 0);
    k.node = 255;
    k.pos = world.nodes[255] + world.frames[255].up * 0.3f;
    k.up = world.frames[255].up;
    k.air_side = 0.0f;
    k.vel = world.frames[255].forward * 300.0f;
    for (int i = 0; i < 12; ++i) guide(k, pedal(1.0f));
    EXPECT_LT(k.up.y, -0.9f);
    const glm::vec3 a = world.frames[k.node].forward;
    // Yaw 0 faces -z, so cos(yaw) is the negated z of the forward direction once that is laid flat
    // and scaled to length 1.
    EXPECT_NEAR(std::cos(k.yaw), -a.z / std::sqrt(a.x * a.x + a.z * a.z), 0.05f);
    EXPECT_TRUE(k.grounded);
}

// Guide frames over a path whose nodes all coincide: the walk along the
// path must stop after one lap instead of looping on zero-length segments.
TEST(Guided, ZeroLengthSegmentsDoNotHang) {
    world::CollisionWorld world = support::world_of({}, std::vector<glm::vec3>(12, glm::vec3{5.0f, 0.0f, 5.0f}));
    // One frame per node, or the step would take the ordinary model and miss the guided walk.
    world.frames.assign(world.nodes.size(), world::TrackFrame{});
    kart::RaceKart k = kart_at({5.0f, 0.3f, 5.0f});
    k.vel = {0.0f, 0.0f, 100.0f};
    kart::KartInput in = pedal(1.0f);
    kart::step_kart(k, in, stats(), world, tick, 1.0f, 3);
    EXPECT_LT(k.node, 12u);
    EXPECT_TRUE(std::isfinite(k.pos.x) && std::isfinite(k.pos.y) && std::isfinite(k.pos.z));
}

}  // namespace
