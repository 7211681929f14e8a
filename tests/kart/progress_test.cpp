/*
 * Checks where karts start and how a race is counted. Grid placement turns a slot number into a
 * spot behind the line, and placement at a node also sets the matching checkpoint bits. Lap
 * counting works from the old node, the new node and the bits collected so far, which its tests
 * set by hand. The stuck check finds the kart's node from its position, counts laps, sends a lost
 * or stalled kart to respawn and moves a kart from the end of an open path to its start.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "kart/grid.hpp"
#include "kart/progress.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

glm::vec2 flat(glm::vec3 v) {
    return {v.x, v.z};
}

TEST(Grid, EightSlotsInFourRows) {
    const world::CollisionWorld world = support::flat_loop_world(3, 200);
    const glm::vec3 n0 = world.nodes[0];
    const glm::vec2 f = glm::normalize(flat(world.nodes[4]) - flat(n0));
    // A quarter turn to the right: facing -z, f is (0, -1) and side is (1, 0), which is +x.
    const glm::vec2 side{-f.y, f.x};
    struct Row {
        float back, offset;
    };
    // Back is 25 + 30 * (slot / 2) in whole numbers, with even slots on the left and odd ones on
    // the right: slot 5 stands 85 behind the line and 14 to the right.
    const Row rows[8] = {{25, -14}, {25, 14}, {55, -14}, {55, 14}, {85, -14}, {85, 14}, {115, -14}, {115, 14}};
    for (std::size_t slot = 0; slot < 8; ++slot) {
        SCOPED_TRACE(slot);
        const kart::RaceKart k = kart::new_grid_kart(world, slot);
        const glm::vec2 rel = flat(k.pos) - flat(n0);
        EXPECT_NEAR(glm::dot(rel, f), -rows[slot].back, 1e-3f);
        EXPECT_NEAR(glm::dot(rel, side), rows[slot].offset, 1e-3f);
        EXPECT_EQ(k.pos.y, 0.0f);
        EXPECT_NEAR(k.yaw, std::atan2(-f.x, -f.y), 1e-6f);
        // Behind the line: the nearest node is one of the last.
        EXPECT_GT(k.node, 180u);
        EXPECT_EQ(k.safe.node, 0u);
        EXPECT_EQ(k.safe.pos, k.pos);
        EXPECT_TRUE(k.grounded);
        EXPECT_EQ(k.flight_altitude, 44.0f);
        EXPECT_EQ(k.flight_ground, 0.0f);
        EXPECT_EQ(k.up, glm::vec3(0.0f, 1.0f, 0.0f));
        EXPECT_EQ(k.lap, 0u);
        EXPECT_FALSE(k.car);
    }
}

TEST(Grid, WithoutAPathKartsLineUpOnTheMiddleFloor) {
    const world::CollisionWorld world = support::wall_box_world();
    // Slots stand 16 apart along +x from the centroid, so slot 2 is at 66.7 + 32 = 98.7.
    for (std::size_t slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const kart::RaceKart k = kart::new_grid_kart(world, slot);
        // Both floor halves lie equally near the middle; the first one's centroid wins.
        EXPECT_NEAR(k.pos.x, 200.0f / 3.0f + 16.0f * static_cast<float>(slot), 1e-3f);
        EXPECT_NEAR(k.pos.z, -200.0f / 3.0f, 1e-3f);
        EXPECT_EQ(k.pos.y, 0.0f);
        EXPECT_EQ(k.yaw, 0.0f);
        EXPECT_EQ(k.node, 0u);
    }
    // No triangles at all: the origin.
    const kart::RaceKart empty = kart::new_grid_kart(support::world_of({}), 2);
    EXPECT_EQ(empty.pos, glm::vec3(32.0f, 0.0f, 0.0f));
}

TEST(Grid, GuidedCourseStartsWithItsSideOffset) {
    // A three-node loop whose frames say "sideways is +x".
    world::CollisionWorld world = support::flat_loop_world(3, 16);
    world.frames.assign(world.nodes.size(), world::TrackFrame{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}});
    const kart::RaceKart k = kart::new_grid_kart(world, 1);
    // The side vector is +x, so the offset from the kart's node comes down to a difference in x.
    EXPECT_NEAR(k.air_side, k.pos.x - world.nodes[k.node].x, 1e-4f);
}

TEST(Grid, PlaceAtNode) {
    const world::CollisionWorld world = support::flat_loop_world(3, 1000);
    kart::RaceKart k = kart_at({0.0f, 50.0f, 0.0f});
    k.vel = {1.0f, 2.0f, 3.0f};
    // Each slot stands three nodes further back, so slot 1 from node 990 gets node 987. The path
    // direction is taken toward the node three ahead, and the kart is set 12 to the right of it.
    kart::place_kart_at_node(k, world, 990, 1);
    EXPECT_EQ(k.node, 987u);
    EXPECT_EQ(k.best_node, 987u);
    // Bits 1, 2 and 4 stand for the quarters that begin at nodes 250, 500 and 750. At 987 all
    // three are set, as if the kart had driven there, so that crossing the line next can count as
    // a lap.
    EXPECT_EQ(k.checks, 7);
    const glm::vec3 at = world.nodes[987];
    const glm::vec2 d = glm::normalize(flat(world.nodes[990]) - flat(at));
    EXPECT_NEAR(k.pos.x, at.x - 12.0f * d.y, 1e-3f);
    EXPECT_NEAR(k.pos.z, at.z + 12.0f * d.x, 1e-3f);
    EXPECT_EQ(k.pos.y, 0.0f);
    EXPECT_EQ(k.up, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(k.vel, glm::vec3(1.0f, 2.0f, 3.0f));  // left alone
    EXPECT_EQ(k.safe.node, 987u);

    struct Case {
        std::uint64_t start;
        std::size_t slot;
        std::uint64_t node;
        std::uint8_t checks;
    };
    // Going back past node 0 wraps to the end: start 0 with slot 2 gives 1000 - 6 = 994, and start
    // 2 with slot 1 gives 999, both with all bits set. Node 260 has passed the first quarter mark
    // only.
    const Case cases[] = {{0, 0, 0, 0}, {0, 2, 994, 7}, {260, 0, 260, 1}, {500, 0, 500, 3}, {2, 1, 999, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        kart::place_kart_at_node(k, world, c.start, c.slot);
        EXPECT_EQ(k.node, c.node);
        EXPECT_EQ(k.checks, c.checks);
    }

    // Fewer than four nodes: nothing happens.
    const world::CollisionWorld tiny = support::world_of({}, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}});
    kart::RaceKart untouched = kart_at({5.0f, 5.0f, 5.0f});
    kart::place_kart_at_node(untouched, tiny, 1, 0);
    EXPECT_EQ(untouched.pos, glm::vec3(5.0f, 5.0f, 5.0f));
}

TEST(Laps, QuarterCheckpointsAndLaps) {
    struct Visit {
        std::uint64_t from, to;
        std::uint8_t checks;
        std::uint32_t lap;
    };
    // 100 nodes: quarters begin at 25, 50 and 75.
    const Visit in_order[] = {{0, 30, 1, 0}, {30, 55, 3, 0}, {55, 80, 7, 0}, {80, 5, 0, 1}};
    kart::RaceKart k = kart_at({0, 0, 0});
    float clock = 0.0f;
    // The bits add up to 1, 3 and 7, and going from 80 to 5 trades them for a lap and clears them.
    // Four visits of 2 seconds make the lap time of 8, and lap_start moves to that clock for the
    // next lap.
    for (const Visit& v : in_order) {
        SCOPED_TRACE(v.to);
        clock += 2.0f;
        k.node = v.to;
        kart::advance_lap(k, v.from, 100, clock, 3);
        EXPECT_EQ(k.checks, v.checks);
        EXPECT_EQ(k.lap, v.lap);
    }
    ASSERT_EQ(k.lap_times.size(), 1u);
    EXPECT_EQ(k.lap_times[0], 8.0f);
    EXPECT_EQ(k.lap_start, 8.0f);

    // From 70 the old node is not in the last quarter: no lap.
    kart::RaceKart late = kart_at({0, 0, 0});
    late.checks = 7;
    late.node = 5;
    kart::advance_lap(late, 70, 100, 1.0f, 3);
    EXPECT_EQ(late.lap, 0u);

    // Out of order: node 60 before 30 sets nothing, so no lap counts.
    kart::RaceKart skipper = kart_at({0, 0, 0});
    // Going from 0 to 60 passes over nodes 25 to 49 without a visit there. A later bit needs the
    // earlier ones, so 60 and 80 leave none.
    for (const Visit& v : {Visit{0, 60, 0, 0}, Visit{60, 80, 0, 0}, Visit{80, 5, 0, 0}}) {
        skipper.node = v.to;
        kart::advance_lap(skipper, v.from, 100, 1.0f, 3);
        EXPECT_EQ(skipper.checks, v.checks);
        EXPECT_EQ(skipper.lap, 0u);
    }

    // No laps counted without a lap target, nor after the finish.
    kart::RaceKart free_drive = kart_at({0, 0, 0});
    free_drive.checks = 7;
    free_drive.node = 5;
    kart::advance_lap(free_drive, 80, 100, 1.0f, kart::no_laps);
    EXPECT_EQ(free_drive.lap, 0u);
}

TEST(Laps, FinishEndlessAndSaturation) {
    // Sets up a valid crossing from node 90 to node 2. The bits must be set anew each time, since
    // counting a lap clears them.
    const auto cross = [](kart::RaceKart& k, float clock, std::uint32_t target) {
        k.checks = 7;
        k.node = 2;
        kart::advance_lap(k, 90, 100, clock, target);
    };
    kart::RaceKart k = kart_at({0, 0, 0});
    cross(k, 10.0f, 2);
    EXPECT_FALSE(k.finished);
    cross(k, 21.0f, 2);
    EXPECT_TRUE(k.finished);
    // Each entry is the time between crossings: 21 - 10 = 11 for the second.
    EXPECT_EQ(k.lap_times, (std::vector<float>{10.0f, 11.0f}));
    cross(k, 30.0f, 2);
    EXPECT_EQ(k.lap, 2u);  // finished is final

    kart::RaceKart endless = kart_at({0, 0, 0});
    for (int lap = 1; lap <= 9; ++lap) cross(endless, static_cast<float>(lap * 10), kart::endless_laps);
    EXPECT_EQ(endless.lap, 9u);
    EXPECT_FALSE(endless.finished);
    ASSERT_EQ(endless.lap_times.size(), 8u);
    EXPECT_EQ(endless.lap_times.front(), 10.0f);  // the second lap's; the first was pushed out

    kart::RaceKart maxed = kart_at({0, 0, 0});
    // The largest 32-bit count must stay as it is; one more would wrap to 0.
    maxed.lap = 0xFFFFFFFFu;
    cross(maxed, 5.0f, kart::endless_laps);
    EXPECT_EQ(maxed.lap, 0xFFFFFFFFu);
}

TEST(Laps, RaceProgress) {
    const world::CollisionWorld world = support::flat_loop_world(3, 100);
    struct Case {
        std::uint64_t node;
        std::uint32_t lap;
        std::uint8_t checks;
        float progress;
    };
    // Progress is lap + node / 100. On lap 0 without bits, node 90 means that the kart still
    // stands before the line, so 1 is taken off and it gets -0.1. Node 50 is not treated so, and
    // with a bit set or on a later lap node 90 counts in full.
    const Case cases[] = {{90, 0, 0, -0.1f}, {40, 0, 0, 0.4f}, {90, 2, 0, 2.9f}, {90, 0, 1, 0.9f}, {50, 0, 0, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        kart::RaceKart k = kart_at({0, 0, 0});
        k.node = c.node;
        k.lap = c.lap;
        k.checks = c.checks;
        EXPECT_NEAR(kart::race_progress(k, world), c.progress, 1e-6f);
    }
    // A world without nodes divides by 1.
    kart::RaceKart k = kart_at({0, 0, 0});
    EXPECT_EQ(kart::race_progress(k, support::world_of({})), 0.0f);
}

// A kart on the loop, standing at node `node` displaced by `offset`.
kart::RaceKart kart_near(const world::CollisionWorld& world, std::uint64_t node, glm::vec3 offset,
                         float best_time = 0.0f) {
    kart::RaceKart k = kart_at(world.nodes[node] + offset);
    k.node = node;
    k.best_node = node;
    k.best_time = best_time;
    return k;
}

TEST(Progress, LostBesideAndBelowThePath) {
    const world::CollisionWorld world = support::flat_loop_world(3, 200);
    // Node 50 lies at (0, 0, 300), the path running along -x: 10 to the side and 7 below.
    kart::RaceKart k = kart_near(world, 50, {0.0f, -7.0f, 10.0f});
    float clock = 1.0f;
    // 0.125 is exact in binary, so twelve checks make exactly 1.5, which is not yet over the
    // limit; the thirteenth is. The clock is only at 2.5 by then, so the six-second rule plays no
    // part.
    for (int i = 0; i < 12; ++i) {
        kart::check_kart_stuck(k, world, clock, 0.125f, 3);
        clock += 0.125f;
    }
    EXPECT_EQ(k.lost, 1.5f);
    EXPECT_EQ(k.respawning, 0.0f);
    kart::check_kart_stuck(k, world, clock, 0.125f, 3);
    EXPECT_FLOAT_EQ(k.respawning, 1.2f);
    EXPECT_EQ(k.respawns, 1u);
    // The rescue also moves the node two ahead, so the kart comes back a little further along the
    // path.
    EXPECT_EQ(k.node, 52u);
    EXPECT_EQ(k.lost, 0.0f);

    // Only 5 below: not lost.
    kart::RaceKart shallow = kart_near(world, 50, {0.0f, -5.0f, 10.0f});
    kart::check_kart_stuck(shallow, world, 1.0f, 0.1f, 3);
    EXPECT_EQ(shallow.lost, 0.0f);
}

TEST(Progress, NoProgressForSixSeconds) {
    const world::CollisionWorld world = support::flat_loop_world(3, 200);
    kart::RaceKart k = kart_near(world, 50, {0.0f, 0.0f, 0.0f});
    k.best_time = 0.0f;
    // At 6.0 the time since best_time equals the limit and is let pass; 6.01 is over it.
    kart::check_kart_stuck(k, world, 6.0f, 0.01f, 3);
    EXPECT_EQ(k.respawning, 0.0f);
    kart::check_kart_stuck(k, world, 6.01f, 0.01f, 3);
    EXPECT_FLOAT_EQ(k.respawning, 1.2f);
    EXPECT_EQ(k.node, 52u);

    // An airborne kart near the path never trips the rule.
    kart::RaceKart air = kart_near(world, 50, {0.0f, 30.0f, 0.0f});
    air.grounded = false;
    // In the air the check sets best_time to the clock, so no stall time builds up, here even at
    // 20 seconds.
    kart::check_kart_stuck(air, world, 20.0f, 0.01f, 3);
    EXPECT_EQ(air.respawning, 0.0f);
    EXPECT_EQ(air.best_time, 20.0f);

    // Forward progress of less than a quarter lap moves best_node and best_time.
    kart::RaceKart mover = kart_near(world, 50, {0.0f, 0.0f, 0.0f});
    // Only the position moves; the check has to find node 60 itself. Ten nodes on is less than a
    // quarter of 200, so it counts as progress.
    mover.pos = world.nodes[60];
    kart::check_kart_stuck(mover, world, 3.0f, 0.01f, 3);
    EXPECT_EQ(mover.best_node, 60u);
    EXPECT_EQ(mover.best_time, 3.0f);

    // Without a lap target nothing is tracked.
    kart::RaceKart idle = kart_near(world, 50, {0.0f, 0.0f, 0.0f});
    kart::check_kart_stuck(idle, world, 100.0f, 0.01f, kart::no_laps);
    EXPECT_EQ(idle.respawning, 0.0f);
}

// A straight path along -z with nodes 10 apart, marked open by the last argument: it has an end
// instead of leading back to node 0.
world::CollisionWorld open_path_world(std::size_t nodes) {
    std::vector<world::CollisionTri> tris;
    support::push_floor_rect(tris, -100.0f, -1000.0f, 100.0f, 100.0f, 0.0f);
    return support::world_of(std::move(tris), support::straight_path({0, 0, 0}, {0, 0, -10}, nodes), true);
}

TEST(Progress, OpenPathWrapsToItsStart) {
    const world::CollisionWorld world = open_path_world(40);
    kart::RaceKart k = kart_near(world, 38, {0.0f, 0.0f, 0.0f}, 10.0f);
    k.checks = 7;
    k.vel = {0.0f, 0.0f, -250.0f};
    k.air_side = 5.0f;
    // Node 38, the last but one of 40, already counts as the end. With all bits set the kart gains
    // a lap and is put 0.3 above node 0, keeping its side offset of 5 and its speed of 250.
    kart::check_kart_stuck(k, world, 12.0f, 0.01f, 3);
    EXPECT_EQ(k.lap, 1u);
    EXPECT_EQ(k.node, 0u);
    EXPECT_EQ(k.best_node, 0u);
    ASSERT_EQ(k.lap_times.size(), 1u);
    // Path direction (0, 0, -1): the side offset lies along +x here.
    EXPECT_NEAR(k.pos.x, 5.0f, 1e-5f);
    EXPECT_NEAR(k.pos.y, 0.3f, 1e-6f);
    EXPECT_NEAR(k.pos.z, 0.0f, 1e-5f);
    EXPECT_NEAR(k.vel.z, -250.0f, 1e-3f);
    EXPECT_NEAR(k.yaw, 0.0f, 1e-6f);
    EXPECT_EQ(k.safe.node, 0u);

    // Without all checkpoints the kart just stays at the end.
    kart::RaceKart early = kart_near(world, 38, {0.0f, 0.0f, 0.0f}, 10.0f);
    early.checks = 3;
    kart::check_kart_stuck(early, world, 12.0f, 0.01f, 3);
    EXPECT_EQ(early.node, 38u);
    EXPECT_EQ(early.lap, 0u);
}

// One- and two-node open paths have no node 2: the finished kart's wrap uses
// the last node for the direction, or +z when there is none.
TEST(Progress, TinyOpenPathsWrapSafely) {
    for (std::size_t nodes : {1u, 2u}) {
        SCOPED_TRACE(nodes);
        const world::CollisionWorld world = open_path_world(nodes);
        kart::RaceKart k = kart_near(world, nodes - 1, {0.0f, 0.0f, 0.0f});
        // A finished kart needs no checkpoint bits for the wrap.
        k.finished = true;
        k.vel = {0.0f, 0.0f, -100.0f};
        for (int i = 0; i < 3; ++i) kart::check_kart_stuck(k, world, 1.0f + static_cast<float>(i), 0.01f, 3);
        EXPECT_EQ(k.node, 0u);
        EXPECT_TRUE(std::isfinite(k.pos.x) && std::isfinite(k.pos.z));
        EXPECT_NEAR(glm::length(k.vel), 100.0f, 1e-3f);
        // The wrap turns the speed into the path direction and keeps its size. Two nodes point
        // along -z; a single node falls back to +z, so -100 becomes 100.
        EXPECT_EQ(k.vel.z, nodes == 2 ? -100.0f : 100.0f);
    }
}

TEST(Progress, NodesFromElsewhereAreBroughtOntoThePath) {
    const world::CollisionWorld world = support::flat_loop_world(3, 100);
    kart::RaceKart k = kart_at(world.nodes[10]);
    // All three indexes lie far past the 100 nodes and would read outside the list if used as they
    // are. One call has to bring them all into range.
    k.node = 1000005;
    k.best_node = 99999;
    k.safe.node = 12345;
    kart::check_kart_stuck(k, world, 1.0f, 0.01f, 3);
    EXPECT_LT(k.node, 100u);
    EXPECT_LT(k.best_node, 100u);
    EXPECT_LT(k.safe.node, 100u);
}

}  // namespace
