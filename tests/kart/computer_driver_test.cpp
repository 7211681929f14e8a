// The lane driver and the autopilot on small kit worlds.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "games/mk64/build.hpp"
#include "kart/computer_driver.hpp"
#include "kart/units.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

// An open road along -z from z = 0, nodes 16 apart at x = 0, 400 wide.
world::CollisionWorld straight_road(std::size_t nodes) {
    std::vector<world::CollisionTri> tris;
    support::push_floor_rect(tris, -200.0f, -16.0f * static_cast<float>(nodes) - 200.0f, 200.0f, 200.0f, 0.0f);
    return support::world_of(std::move(tris), support::straight_path({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -16.0f}, nodes),
                             true);
}

// Straight along -z for 17 nodes, then a right angle onto +x.
world::CollisionWorld road_with_corner() {
    std::vector<world::CollisionTri> tris;
    support::push_floor_rect(tris, -400.0f, -700.0f, 900.0f, 200.0f, 0.0f);
    std::vector<glm::vec3> path = support::straight_path({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -16.0f}, 17);
    for (std::size_t i = 1; i <= 30; ++i) path.push_back({16.0f * static_cast<float>(i), 0.0f, -256.0f});
    world::CollisionWorld w = support::world_of(std::move(tris), std::move(path), true);
    w.roomy.assign(w.nodes.size(), true);
    return w;
}

// A kart standing on the road at node `node`, moving along -z at `speed`.
RaceKart runner(const world::CollisionWorld& w, std::size_t node, float speed) {
    RaceKart k = kart_at(w.nodes[node], 0.0f);
    k.node = node;
    k.vel = {0.0f, 0.0f, -speed};
    return k;
}

KartInput base_steer(float steer) {
    KartInput in = pedal(1.0f);
    in.steer = steer;
    return in;
}

TEST(DriveComputerKart, StandsAsideOnShortPathsAndGuidedCourses) {
    KartInput base = pedal(0.3f, 0.2f, -0.4f);
    base.nitro = true;
    base.item = true;
    base.request = 2;
    base.drift_amount = 0.25f;
    const world::CollisionWorld short_path = straight_road(7);
    auto test_course = mk64::build_mk64_course(nullptr, 24);
    ASSERT_TRUE(test_course.ok());
    const world::CollisionWorld guided = world::build_collision_world(*test_course);
    for (const world::CollisionWorld* w : {&short_path, &guided}) {
        float memory = 3.5f;
        const RaceKart k = runner(*w, 2, 300.0f);
        EXPECT_EQ(kart::drive_computer_kart(k, *w, base, memory, 0.1f), base);
        EXPECT_EQ(memory, 3.5f);
    }
}

TEST(DriveComputerKart, LaneMemoryMovesAtMostSeventyPerSecond) {
    const world::CollisionWorld w = straight_road(40);
    float memory = 0.0f;
    kart::drive_computer_kart(runner(w, 10, 300.0f), w, base_steer(1.0f), memory, 0.1f);
    EXPECT_FLOAT_EQ(memory, 7.0f);
}

TEST(DriveComputerKart, LaneStaysInsideTheSideRoom) {
    world::CollisionWorld w = straight_road(40);
    w.side_room.assign(w.nodes.size(), glm::vec2{10.0f, 5.0f});
    struct Case {
        float steer;
        bool flying;
        float lane;
    };
    const Case cases[] = {{-1.0f, false, -10.0f}, {1.0f, false, 5.0f}, {0.5f, false, 5.0f}, {-0.1f, false, -4.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steer);
        float memory = 0.0f;
        kart::drive_computer_kart(runner(w, 10, 300.0f), w, base_steer(c.steer), memory, 1.0f);
        EXPECT_FLOAT_EQ(memory, c.lane);
    }
}

TEST(DriveComputerKart, AFlierUsesTheWiderLaneAndKeepsItsPedalsAndSteer) {
    const world::CollisionWorld w = straight_road(40);
    RaceKart k = runner(w, 10, 300.0f);
    k.flying = true;
    k.pos.x = 30.0f;  // off its lane, so the pull is not zero
    KartInput base = base_steer(1.0f);
    base.throttle = 0.4f;
    float memory = 0.0f;
    const KartInput out = kart::drive_computer_kart(k, w, base, memory, 1.0f);
    EXPECT_FLOAT_EQ(memory, 50.0f);
    EXPECT_EQ(out.steer, 1.0f);
    EXPECT_EQ(out.throttle, 0.4f);
    ASSERT_TRUE(out.yaw_rate.has_value());
    EXPECT_NE(out.pull, glm::vec3{0.0f});
}

TEST(DriveComputerKart, HoldsTheLaneOnAStraight) {
    const world::CollisionWorld w = straight_road(40);
    float memory = 0.0f;
    // On the line, facing along it, lane 0: no turn, no pull.
    const KartInput out = kart::drive_computer_kart(runner(w, 10, 300.0f), w, base_steer(0.0f), memory, 0.01f);
    ASSERT_TRUE(out.yaw_rate.has_value());
    EXPECT_NEAR(*out.yaw_rate, 0.0f, 1e-6f);
    EXPECT_NEAR(out.steer, 0.0f, 1e-6f);
    EXPECT_NEAR(glm::length(out.pull), 0.0f, 1e-4f);
    // Right of its lane (+x is toward +N here): it turns and is pulled back left.
    RaceKart off = runner(w, 10, 300.0f);
    off.pos.x = 20.0f;
    const KartInput back = kart::drive_computer_kart(off, w, base_steer(0.0f), memory, 0.01f);
    EXPECT_LT(back.pull.x, 0.0f);
    EXPECT_LT(back.steer, 0.0f);
}

TEST(DriveComputerKart, EndsOfAnOpenPathAndTheSeamOfALoopStayOnThePath) {
    const world::CollisionWorld road = straight_road(40);
    float memory = 0.0f;
    const KartInput end = kart::drive_computer_kart(runner(road, 39, 300.0f), road, base_steer(0.0f), memory, 0.01f);
    ASSERT_TRUE(end.yaw_rate.has_value());
    EXPECT_TRUE(std::isfinite(*end.yaw_rate));
    EXPECT_NEAR(end.steer, 0.0f, 1e-5f);

    // On the loop, a kart at node 1's place still numbered n - 1 finds the
    // segments past the seam: it drives straight on.
    const world::CollisionWorld loop = support::flat_loop_world(3, 120);
    const glm::vec3 p = loop.nodes[1];
    const glm::vec3 ahead = loop.nodes[4] - p;
    RaceKart k = kart_at(p, kart::heading_of(ahead.x, ahead.z));
    k.node = 119;
    k.vel = glm::normalize(ahead) * 200.0f;
    const KartInput seam = kart::drive_computer_kart(k, loop, base_steer(0.0f), memory, 0.01f);
    EXPECT_LT(std::fabs(seam.steer), 0.1f);
}

TEST(DriveComputerKart, FarBendLooksTwiceTheLookAheadPlusSixNodes) {
    // At 900 the near look-ahead is 0 but the far bend still reads node
    // b + 16, the corner: a sharp corner there cuts the throttle and drifts.
    const world::CollisionWorld w = road_with_corner();
    float memory = 0.0f;
    const KartInput fast = kart::drive_computer_kart(runner(w, 0, 900.0f), w, base_steer(0.0f), memory, 0.01f);
    EXPECT_EQ(fast.throttle, 0.0f);
    EXPECT_TRUE(fast.drift);
    // The bend is +pi/2: the drift amount takes its opposite sign, at the 0.65 cap.
    EXPECT_FLOAT_EQ(fast.drift_amount, -0.65f);
    // Slow, it reads b + 6, still straight.
    const KartInput slow = kart::drive_computer_kart(runner(w, 0, 100.0f), w, base_steer(0.0f), memory, 0.01f);
    EXPECT_EQ(slow.throttle, 1.0f);
    EXPECT_FALSE(slow.drift);
}

TEST(DriveComputerKart, NoDriftOffRoadOrWhenTheRoadAheadIsNotClear) {
    struct Case {
        const char* name;
        void (*change)(RaceKart&, world::CollisionWorld&, KartInput&);
    };
    const Case cases[] = {
        {"off-road", [](RaceKart& k, world::CollisionWorld&, KartInput&) { k.ground = network::Ground::Offroad; }},
        {"node 15 not clear", [](RaceKart&, world::CollisionWorld& w, KartInput&) { w.roomy[15] = false; }},
        {"airborne", [](RaceKart& k, world::CollisionWorld&, KartInput&) { k.grounded = false; }},
        {"spinning", [](RaceKart& k, world::CollisionWorld&, KartInput&) { k.spin = 0.5f; }},
        {"braking", [](RaceKart&, world::CollisionWorld&, KartInput& in) { in.brake = 0.1f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::CollisionWorld w = road_with_corner();
        RaceKart k = runner(w, 0, 900.0f);
        KartInput base = base_steer(0.0f);
        c.change(k, w, base);
        float memory = 0.0f;
        const KartInput out = kart::drive_computer_kart(k, w, base, memory, 0.01f);
        EXPECT_EQ(out.drift_amount, 0.0f);
        EXPECT_FALSE(out.drift);
    }
}

TEST(DriveComputerKart, APlayerHoldingDriftDriftsTowardItsSteerOnAStraight) {
    world::CollisionWorld w = straight_road(40);
    w.roomy.assign(w.nodes.size(), true);
    KartInput base = base_steer(-0.5f);
    base.drift = true;
    float memory = 0.0f;
    const KartInput out = kart::drive_computer_kart(runner(w, 5, 280.0f), w, base, memory, 0.01f);
    // sigma is the sign of the steer (-1); w = (280 - 120) / 160 = 1.
    EXPECT_FLOAT_EQ(out.drift_amount, 0.35f);
    EXPECT_TRUE(out.drift);
}

TEST(DriveComputerKart, APathShapeWorkedOutBeforeDrivesTheSame) {
    // The shape handed in must give the very input the driver works out
    // itself: on an open road with a corner, on a loop across its seam, with
    // repeated nodes (segments of no length) and at every look-ahead.
    world::CollisionWorld stutter = road_with_corner();
    stutter.nodes[5] = stutter.nodes[4];
    stutter.nodes[20] = stutter.nodes[21];
    // Side rooms that narrow, widen, are not a number or run out before the
    // path does, and roomy flags with gaps: on the open road and on a loop.
    const auto patchy = [](world::CollisionWorld w) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float pattern[] = {30.0f, nan, 12.0f, 0.0f, -0.0f, 55.0f, 8.5f, nan, 41.0f, 3.0f, 60.0f};
        w.side_room.clear();
        for (std::size_t i = 0; i + 3 < w.nodes.size(); ++i)
            w.side_room.push_back({pattern[i % 11], pattern[(i * 7 + 3) % 11]});
        w.roomy.assign(w.nodes.size() - 2, true);
        for (std::size_t i = 0; i < w.roomy.size(); i += 23) w.roomy[i] = false;
        return w;
    };
    const world::CollisionWorld worlds[] = {road_with_corner(), stutter, support::flat_loop_world(3, 40),
                                            patchy(road_with_corner()), patchy(support::flat_loop_world(3, 60))};
    for (const world::CollisionWorld& w : worlds) {
        const kart::PathShape shape = kart::path_shape(w);
        ASSERT_EQ(shape.length.size(), w.nodes.size());
        for (std::size_t node = 0; node < w.nodes.size(); node += 3) {
            for (const float speed : {0.0f, 150.0f, 420.0f, 900.0f}) {
                SCOPED_TRACE(testing::Message() << w.nodes.size() << " nodes, node " << node << ", speed " << speed);
                RaceKart k = runner(w, node, speed);
                k.pos.x += 7.0f;
                for (const float steer : {0.4f, -0.9f}) {
                    KartInput base;
                    base.steer = steer;
                    base.drift = true;
                    float memory_alone = 3.0f, memory_shaped = 3.0f;
                    const KartInput alone = kart::drive_computer_kart(k, w, base, memory_alone, 0.01f);
                    const KartInput shaped = kart::drive_computer_kart(k, w, base, memory_shaped, 0.01f, &shape);
                    EXPECT_EQ(alone.steer, shaped.steer);
                    EXPECT_EQ(*alone.yaw_rate, *shaped.yaw_rate);
                    EXPECT_EQ(alone.drift_amount, shaped.drift_amount);
                    EXPECT_EQ(alone.throttle, shaped.throttle);
                    EXPECT_EQ(alone.pull, shaped.pull);
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(memory_alone), std::bit_cast<std::uint32_t>(memory_shaped));
                }
            }
        }
    }
}

TEST(AutopilotInput, LooksAheadBySpeedAndBrakesInSharpTurns) {
    const world::CollisionWorld loop = support::flat_loop_world(3, 120);
    const glm::vec3 p = loop.nodes[0];
    const glm::vec3 tangent{0.0f, 0.0f, 1.0f};  // counter-clockwise at node 0
    struct Case {
        float speed;
        std::size_t ahead;
    };
    for (const Case c : {Case{100.0f, 3}, Case{200.0f, 5}, Case{500.0f, 9}}) {
        SCOPED_TRACE(c.speed);
        RaceKart k = kart_at(p, kart::heading_of(tangent.x, tangent.z));
        k.vel = tangent * c.speed;
        const KartInput in = kart::autopilot_input(k, loop);
        const glm::vec3 t = loop.nodes[c.ahead];
        const float dx = t.x - p.x, dz = t.z - p.z;
        const float cs = std::cos(k.yaw), sn = std::sin(k.yaw);
        const float angle = std::atan2(dx * cs - dz * sn, -dx * sn - dz * cs);
        EXPECT_FLOAT_EQ(in.steer, std::fmax(-1.0f, std::fmin(1.0f, 2.5f * angle)));
        EXPECT_EQ(in.throttle, 1.0f);
        EXPECT_FALSE(in.yaw_rate.has_value());
        EXPECT_EQ(in.request, kart::no_stunt_request);
    }
    // A target 0.7 rad to the side at speed 250: off the throttle, on the brake.
    const world::CollisionWorld road = straight_road(40);
    RaceKart k = runner(road, 0, 250.0f);
    k.yaw = 0.7f;  // turned left, so the node ahead lies 0.7 rad to the right
    const KartInput turn = kart::autopilot_input(k, road);
    EXPECT_EQ(turn.throttle, 0.0f);
    EXPECT_EQ(turn.brake, 0.6f);
    EXPECT_EQ(turn.steer, 1.0f);
}

TEST(AutopilotInput, FullThrottleWithoutAPath) {
    const world::CollisionWorld box = support::wall_box_world();
    const KartInput in = kart::autopilot_input(kart_at({0.0f, 0.0f, 0.0f}), box);
    EXPECT_EQ(in.throttle, 1.0f);
    EXPECT_EQ(in.steer, 0.0f);
    EXPECT_EQ(in.request, kart::no_stunt_request);
}

}  // namespace
