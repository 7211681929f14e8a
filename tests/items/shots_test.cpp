// Shots: making them, orbits, motion, homing, swept meetings and removal.

#include <cmath>

#include <gtest/gtest.h>

#include "kart/flips.hpp"
#include "support/worlds.hpp"
#include "item_fixtures.hpp"

namespace {

using namespace item_fixture;
namespace item = items::item;

// The tests build a small race with parked karts, place karts and shots by hand, run shot_phase
// for one or more short steps and then read back the shots, karts and events it leaves. Most shots
// are pushed straight into race.shots, so only the first test goes through spawn_shot with its
// numbering and its limit. Orbit places, kind names and the swept meeting are plain functions and
// are called without a race step. No race is shared between tests, and the table tests build a new
// one for each case, so no event or shot carries over.
constexpr float pi = 3.14159274f;

// The tests rely on two things in this world: floor at height 0 round the origin, and path nodes
// for the shells that follow them.
race::Race loop_race(std::size_t n) {
    return parked_race(n, support::flat_loop_world(3));
}

// Hits are recorded in the same list, so the events are counted by alternative and not by the
// list's size. A plain kart hit by a shell therefore gives 0 here.
std::size_t broke_count(const race::Race& race) {
    std::size_t n = 0;
    for (const network::ItemEvent& e : race.events) n += std::holds_alternative<event::Broke>(e) ? 1 : 0;
    return n;
}

TEST(SpawnShot, NumbersLowersAndMakesRoom) {
    race::Race race = loop_race(1);
    ASSERT_TRUE(race::spawn_shot(race, kind::Banana{}, {10.0f, 15.0f, 0.0f}, glm::vec3{0.0f}, 0, 4));
    ASSERT_TRUE(race::spawn_shot(race, kind::Green{}, {600.0f, 30.0f, 0.0f}, {5.0f, 0.0f, 0.0f}, 0, 4));
    EXPECT_EQ(race.shots[0].id, 1u);
    EXPECT_EQ(race.shots[1].id, 2u);
    EXPECT_EQ(race.shots[0].pos.y, 3.0f);   // onto the floor below, 3 above it
    EXPECT_EQ(race.shots[1].pos.y, 30.0f);  // no floor out there: the height stays
    EXPECT_EQ(race.shots[0].age, 0.0f);
    EXPECT_EQ(race.shots[1].node, 4u);

    // At the limit the first banana or fake box goes; without one nothing is made.
    while (race.shots.size() < items::max_shots) race.shots.push_back(race.shots[1]);
    // The list was filled with copies of the green shell, so the banana at the front is the one
    // shot that can make room. It goes, the green shell with id 2 moves to the front, and the new
    // box takes id 3 at the back.
    ASSERT_TRUE(race::spawn_shot(race, kind::FakeBox{}, {0.0f, 0.0f, 0.0f}, glm::vec3{0.0f}, 0, 0));
    EXPECT_EQ(race.shots.size(), items::max_shots);
    EXPECT_EQ(race.shots.front().id, 2u);
    EXPECT_EQ(race.shots.back().id, 3u);
    // Overwriting the box with a green shell leaves nothing that may be dropped, so the next spawn
    // has to fail.
    race.shots.back() = race.shots.front();
    EXPECT_FALSE(race::spawn_shot(race, kind::Banana{}, {0.0f, 0.0f, 0.0f}, glm::vec3{0.0f}, 0, 0));
    // next_shot holds the last id given out, and a refused spawn must not use one up: ids 1, 2 and
    // 3 were given, so it stays 3.
    EXPECT_EQ(race.next_shot, 3u);
}

TEST(OrbitItemPosition, ThreePlacesRoundTheKart) {
    race::RaceKart k;
    k.pos = {100.0f, 0.0f, 50.0f};
    k.up = {0.0f, 1.0f, 0.0f};
    k.yaw = 0.0f;  // facing -z, so its left is -x
    // Place 0 at time 0 is the reference: 26 out to the kart's left and 9 up along its up vector.
    const glm::vec3 left = items::orbit_item_position(k, 0, 0.0f) - k.pos;
    EXPECT_NEAR(left.x, -26.0f, 1e-4f);
    EXPECT_NEAR(left.y, 9.0f, 1e-4f);
    EXPECT_NEAR(left.z, 0.0f, 1e-4f);
    // The orbit turns at 3.4 radians per second, so (pi / 2) / 3.4 seconds is a quarter turn. That
    // carries place 0 from the left to the front, which is -z at yaw 0.
    const glm::vec3 front = items::orbit_item_position(k, 0, (pi / 2.0f) / 3.4f) - k.pos;
    EXPECT_NEAR(front.x, 0.0f, 1e-4f);
    EXPECT_NEAR(front.z, -26.0f, 1e-4f);
    for (std::size_t p = 1; p < 3; ++p) {
        const glm::vec3 a = items::orbit_item_position(k, p - 1, 0.3f) - k.pos;
        const glm::vec3 b = items::orbit_item_position(k, p, 0.3f) - k.pos;
        // Neighbouring places are a third of a turn apart on a circle of radius 26, so their dot
        // product is 26 * 26 * cos(120 degrees) = -338. Using a time other than 0 shows that the
        // spacing holds while they turn.
        EXPECT_NEAR(glm::dot(glm::vec2{a.x, a.z}, glm::vec2{b.x, b.z}), 26.0f * 26.0f * -0.5f, 1e-2f);
    }
    // A broken up vector falls back to +y.
    k.up = glm::vec3{0.0f};
    EXPECT_NEAR((items::orbit_item_position(k, 0, 0.0f) - k.pos).y, 9.0f, 1e-4f);
}

// Red and Blue carry the index of their target kart and print it in brackets. The other kinds
// print the bare name.
TEST(FormatShotKind, Texts) {
    EXPECT_EQ(items::format_shot_kind(kind::Banana{}), "Banana");
    EXPECT_EQ(items::format_shot_kind(kind::FakeBox{}), "FakeBox");
    EXPECT_EQ(items::format_shot_kind(kind::Green{}), "Green");
    EXPECT_EQ(items::format_shot_kind(kind::RedStraight{}), "RedStraight");
    EXPECT_EQ(items::format_shot_kind(kind::Red{3}), "Red(3)");
    EXPECT_EQ(items::format_shot_kind(kind::Blue{0}), "Blue(0)");
}

TEST(SweptMeeting, Cases) {
    // p0 and p1 are the flat offsets at the start and end of a step, h0 and h1 the height
    // differences. t is the fraction of the step at which they first meet, or empty if they don't.
    struct Case {
        const char* name;
        glm::vec2 p0, p1;
        float h0, h1;
        std::optional<float> t;
    };
    // Worked by hand for radius 10 and height band 16. Passing through covers 80 units and enters
    // the circle after 30, so t = 30 / 80 = 0.375. Dropping from 32 to 0 reaches 16 halfway, so t
    // = 0.5. In "past before the band" the circle is entered, but the height ends at 20 and never
    // comes down to 16.
    const Case cases[] = {
        {"resting inside", {5.0f, 0.0f}, {5.0f, 0.0f}, 0.0f, 0.0f, 0.0f},
        {"resting outside", {15.0f, 0.0f}, {15.0f, 0.0f}, 0.0f, 0.0f, std::nullopt},
        {"passing through", {-40.0f, 0.0f}, {40.0f, 0.0f}, 0.0f, 0.0f, 0.375f},
        {"passing beside", {-40.0f, 12.0f}, {40.0f, 12.0f}, 0.0f, 0.0f, std::nullopt},
        {"too high", {5.0f, 0.0f}, {5.0f, 0.0f}, 17.0f, 17.0f, std::nullopt},
        {"dropping into the band", {0.0f, 0.0f}, {0.0f, 0.0f}, 32.0f, 0.0f, 0.5f},
        {"past before the band", {-40.0f, 0.0f}, {0.0f, 0.0f}, 40.0f, 20.0f, std::nullopt},
        {"short of it", {-40.0f, 0.0f}, {-20.0f, 0.0f}, 0.0f, 0.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<float> t = items::swept_meeting(c.p0, c.p1, c.h0, c.h1, 10.0f, 16.0f);
        // This has to stop the test on a mismatch, since the check below reads both optionals.
        ASSERT_EQ(t.has_value(), c.t.has_value());
        if (t) {
            EXPECT_FLOAT_EQ(*t, *c.t);
        }
    }
}

TEST(ShotMotion, AGreenShellBouncesOffAWallAndLastsEightSeconds) {
    race::Race race = parked_race(1, support::wall_box_world());
    // The shell starts at the origin and flies toward -z, so the kart is parked on the other side,
    // out of its way.
    race.karts[0].pos = {0.0f, 0.0f, 150.0f};
    race.shots.push_back(shot_of(kind::Green{}, {0.0f, 3.0f, 0.0f}, {900.0f, 0.0f, -400.0f}, 0, 0.0f));
    // 60 steps of 1/240 s make 0.25 s. Without a wall the shell would reach x = 225, so ending
    // below 200 also shows that it was turned back.
    for (int step = 0; step < 60; ++step) shot_phase(race, 1.0f / 240.0f);
    ASSERT_EQ(race.shots.size(), 1u);
    // Off the east wall: x reversed, z kept (near enough: the push comes from the nearest wall point).
    EXPECT_NEAR(race.shots[0].vel.x, -900.0f, 2.0f);
    EXPECT_NEAR(race.shots[0].vel.z, -400.0f, 2.0f);
    EXPECT_LT(race.shots[0].pos.x, 200.0f);
    // The two steps straddle the limit: 7.99 + 0.005 = 7.995 keeps the shell, and another 0.01
    // makes 8.005, which removes it.
    race.shots[0].age = 7.99f;
    shot_phase(race, 0.005f);
    EXPECT_EQ(race.shots.size(), 1u);
    shot_phase(race, 0.01f);
    EXPECT_TRUE(race.shots.empty());
}

TEST(ShotMotion, ABananaOverAGapFallsAwayABlueShellFliesOn) {
    race::Race race = parked_race(2, support::ramp_gap_world());
    // The blue shell's target is put 320 units away so that it can't be hit in this step.
    race.karts[1].pos = {0.0f, 0.0f, -800.0f};
    const glm::vec3 over_gap{0.0f, 3.0f, -480.0f};
    race.shots.push_back(shot_of(kind::Banana{}, over_gap, glm::vec3{0.0f}, 0));
    race.shots.push_back(shot_of(kind::Blue{1}, over_gap, {0.0f, 0.0f, -100.0f}, 0));
    shot_phase(race, 0.01f);
    // The banana was first in the list. Once it is gone, the blue shell moves to index 0.
    ASSERT_EQ(race.shots.size(), 1u);
    EXPECT_EQ(race.shots[0].kind, network::ShotKind{kind::Blue{1}});
    EXPECT_EQ(race.shots[0].pos.y, 3.0f);  // no floor: its height stays
}

TEST(ShotMotion, ARedShellFollowsThePathWhenFarAndTurnsAtItsTargetWhenNear) {
    race::Race race = loop_race(2);
    const auto& nodes = race.world->nodes;
    // Shell at node 10 flying along the path; the target is far ahead at node 40.
    race.karts[1].pos = nodes[40];
    const glm::vec3 along = glm::normalize(nodes[11] - nodes[10]);
    race.shots.push_back(shot_of(kind::Red{1}, nodes[10] + glm::vec3{0.0f, 3.0f, 0.0f}, along * 1300.0f, 0));
    // The stored node is out of date on purpose. The search window round 3 still reaches node 10,
    // so one step has to catch up.
    race.shots[0].node = 3;
    shot_phase(race, 0.001f);
    ASSERT_EQ(race.shots.size(), 1u);
    EXPECT_EQ(race.shots[0].node, 10u);  // the nearest node in the window 4 back, 10 ahead
    // It turns toward node 14 at 12 per second of its blend.
    const glm::vec3 to_aim = nodes[14] - nodes[10];
    const glm::vec2 wanted = glm::normalize(glm::vec2{to_aim.x, to_aim.z});
    const glm::vec2 current{along.x, along.z};
    // The step is 0.001 s, so the blend is 12 * 0.001 = 0.012. The mix is normalized again, which
    // is why the speed stays 1300 while the direction changes.
    const glm::vec2 blended = glm::normalize(current * (1.0f - 0.012f) + wanted * 0.012f);
    EXPECT_NEAR(race.shots[0].vel.x, blended.x * 1300.0f, 0.05f);
    EXPECT_NEAR(race.shots[0].vel.z, blended.y * 1300.0f, 0.05f);

    // Within 260 it turns straight at the target in one step.
    race.karts[1].pos = race.shots[0].pos + glm::vec3{100.0f, 0.0f, 200.0f};
    race.karts[1].vel = {0.0f, 0.0f, 1200.0f};  // fast target: the shell goes 1.25 times as fast
    shot_phase(race, 0.001f);
    const glm::vec3 v = race.shots[0].vel;
    EXPECT_NEAR(v.x / v.z, 0.5f, 0.01f);
    // 1.25 * 1200 = 1500, which is above the shell's own 1300.
    EXPECT_NEAR(glm::length(v), 1500.0f, 0.1f);
    EXPECT_EQ(v.y, 0.0f);
}

TEST(ShotMotion, SweptHitAtTwoThousandUnitsPerSecond) {
    race::Race race = loop_race(2);
    race.karts[1].pos = {0.0f, 0.0f, -30.0f};
    // In a step of 0.02 s the shell moves 40 units, from 0 to -40: past the
    // kart 30 ahead at both ends of the step, but through it in between.
    race.shots.push_back(shot_of(kind::Green{}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, -2000.0f}, 0));
    shot_phase(race, 0.02f);
    EXPECT_TRUE(race.shots.empty());
    EXPECT_EQ(race.karts[1].spin, 1.2f);
    ASSERT_EQ(race.events.size(), 1u);
    EXPECT_EQ(race.events[0], network::ItemEvent{(event::Hit{1, std::uint64_t{0}})});
}

TEST(ShotMotion, WhatAKartDoesToAShell) {
    struct Case {
        const char* name;
        void (*set)(race::RaceKart&);
        bool shot_left;
        float spin;
        std::size_t broke;
    };
    // A spinning kart keeps its 0.5 of spin and the shell stays in the list, yet a Broke event is
    // still recorded. The plain kart is the reverse: the shell goes and no Broke event is added.
    const Case cases[] = {
        {"Star destroys", [](race::RaceKart& k) { k.star = 3.0f; }, false, 0.0f, 1},
        {"spinning lets pass", [](race::RaceKart& k) { k.spin = 0.5f; }, true, 0.5f - 0.0f, 1},
        {"ghost is not touched", [](race::RaceKart& k) { k.ghost = 1.0f; }, true, 0.0f, 0},
        {"respawning is not touched", [](race::RaceKart& k) { k.respawning = 1.0f; }, true, 0.0f, 0},
        {"plain kart spins", [](race::RaceKart&) {}, false, 1.2f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = loop_race(2);
        race.karts[1].pos = {0.0f, 0.0f, 0.0f};
        race.karts[1].boost = 0.5f;
        c.set(race.karts[1]);
        // The shell rests 5 units from the kart, already within reach, so the outcome depends only
        // on the state that c.set gave the kart.
        race.shots.push_back(shot_of(kind::Green{}, {5.0f, 3.0f, 0.0f}, glm::vec3{0.0f}, 0));
        shot_phase(race, 0.001f);
        EXPECT_EQ(race.shots.size(), c.shot_left ? 1u : 0u);
        EXPECT_EQ(race.karts[1].spin, c.spin);
        EXPECT_EQ(broke_count(race), c.broke);
    }
}

TEST(ShotMotion, ABlueShellBlastsItsTargetOnly) {
    race::Race race = loop_race(3);
    race.karts[1].pos = {0.0f, 0.0f, 0.0f};
    race.karts[1].vel = {100.0f, 0.0f, 0.0f};
    race.karts[2].pos = {30.0f, 0.0f, 0.0f};  // inside the blast, not the target
    race.shots.push_back(shot_of(kind::Blue{1}, {0.0f, 24.0f, 0.0f}, {1300.0f, 0.0f, 0.0f}, 0));
    // The step is so short that the shell moves only 0.13 units and is still above its target when
    // the two are compared.
    shot_phase(race, 0.0001f);
    EXPECT_TRUE(race.shots.empty());
    EXPECT_EQ(race.karts[1].spin, 1.8f);
    EXPECT_EQ(race.karts[1].vel.y, 240.0f);
    // The blast keeps 0.3 of the sideways speed: 100 becomes 30.
    EXPECT_FLOAT_EQ(race.karts[1].vel.x, 30.0f);
    EXPECT_FALSE(race.karts[1].grounded);
    EXPECT_EQ(race.karts[2].spin, 0.0f);
}

TEST(ShotMotion, ACurledKartBouncesARedShellAndOwnsIt) {
    race::Race race = loop_race(2);
    race::RaceKart& k = race.karts[1];
    k.pos = {0.0f, 0.0f, 0.0f};
    k.flips = kart::curled_flag;
    k.node = 7;
    race.shots.push_back(shot_of(kind::Red{1}, {30.0f, 3.0f, 0.0f}, {-1300.0f, 0.0f, 0.0f}, 0));
    // At 1300 the shell covers 26 units, from x = 30 to x = 4, so it reaches the kart within this
    // step.
    shot_phase(race, 0.02f);
    ASSERT_EQ(race.shots.size(), 1u);
    const network::Shot& s = race.shots[0];
    EXPECT_EQ(s.owner, 1u);
    EXPECT_EQ(s.age, 0.0f);
    // The shell takes over the kart's node, with the flag set in the same number. Code that uses
    // the node as an index has to mask the flag out first.
    EXPECT_EQ(s.node, 7u | items::deflected_flag);
    EXPECT_NEAR(s.pos.x, 17.0f, 1e-3f);  // 17 out on the side it came from
    EXPECT_NEAR(s.vel.x, 1300.0f, 1e-2f);
    EXPECT_EQ(k.spin, 0.0f);
    EXPECT_EQ(broke_count(race), 1u);
    // Deflected, it flies straight; it passes its new owner for 0.6 s.
    race.shots[0].vel = {-1300.0f, 0.0f, 0.0f};
    // 13 units bring the shell from x = 17 to about 4, close enough to hit. Only the fresh age and
    // the new owner keep the kart from spinning.
    shot_phase(race, 0.01f);
    ASSERT_EQ(race.shots.size(), 1u);
    EXPECT_EQ(k.spin, 0.0f);
}

TEST(ShotMotion, AnOrbitingShellSpinsAnotherKartAndCostsItsOwnerAShell) {
    race::Race race = loop_race(2);
    race.items[0].item = item::triple_green;
    race.items[0].count = 3;
    race::RaceKart& owner = race.karts[0];
    owner.pos = {0.0f, 0.0f, 0.0f};
    // The last argument is negative for shells in orbit: -1, -2 and -3 for places 0, 1 and 2. The
    // positions use the race's own clock so that they agree with the orbit at that moment.
    for (std::size_t p = 0; p < 3; ++p) {
        race.shots.push_back(shot_of(kind::Green{}, items::orbit_item_position(owner, p, race.clock),
                                     glm::vec3{0.0f}, 0, -static_cast<float>(p + 1)));
    }
    // Kart 1 stands where shell 0 is (on the owner's left).
    race.karts[1].pos = owner.pos + glm::vec3{-26.0f, 5.0f, 0.0f};
    shot_phase(race, 0.001f);
    EXPECT_EQ(race.karts[1].spin, 1.2f);
    EXPECT_EQ(race.shots.size(), 2u);
    // The count held and the shells in the list drop together, from 3 to 2, while the item itself
    // stays in the slot.
    EXPECT_EQ(race.items[0].count, 2);
    EXPECT_EQ(race.items[0].item, item::triple_green);
    // When the owner no longer holds the item, the rest of its shells go.
    race.items[0].item = 0;
    shot_phase(race, 0.001f);
    EXPECT_TRUE(race.shots.empty());
}

TEST(ShotMotion, ShotsMeetingShots) {
    struct Case {
        const char* name;
        network::ShotKind a, b;
        bool broken;
    };
    const Case cases[] = {
        {"two bananas", kind::Banana{}, kind::Banana{}, false},
        {"green and banana", kind::Green{}, kind::Banana{}, true},
        {"fake box and red", kind::FakeBox{}, kind::Red{1}, true},
        {"blue and banana", kind::Blue{1}, kind::Banana{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = loop_race(2);
        // Kart 1 is the target of the red and blue shells, so it is moved far off and only the
        // meeting of the two shots can change the list.
        race.karts[1].pos = {400.0f, 0.0f, 400.0f};
        race.shots.push_back(shot_of(c.a, {0.0f, 3.0f, 0.0f}, glm::vec3{0.0f}, 0));
        race.shots.push_back(shot_of(c.b, {6.0f, 3.0f, 0.0f}, glm::vec3{0.0f}, 1));
        shot_phase(race, 0.0001f);
        EXPECT_EQ(race.shots.size(), c.broken ? 0u : 2u);
        // A broken pair gives one event for both shots, not one each.
        EXPECT_EQ(broke_count(race), c.broken ? 1u : 0u);
    }
}

}  // namespace
