// The race step: sub-steps, inputs by driver, finished karts, contacts,
// the item hook, and the computer drivers' rules.

#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "kart/flips.hpp"
#include "kart/progress.hpp"
#include "race/computer_input.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "support/kart_stats.hpp"
#include "support/scratch_settings.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

// All karts share the same stats, top speed 300 and acceleration 450, which the expected values
// further down build on. With the default countdown of 0 the clock starts at 0 and the first frame
// is already stepped.
race::Race make(world::CollisionWorld world, std::size_t karts, bool flying = false, float countdown = 0.0f) {
    const std::vector<race::RaceEntry> roster(karts, race::RaceEntry{0, support::kart_stats(300.0f, 450.0f, flying)});
    return std::move(*race::new_test_race(std::move(world), roster, race::Class::Cc150, countdown));
}

TEST(AdvanceRace, OnlyTheTimeAfterZeroIsStepped) {
    // Kart 0's nitro timer grows by every stepped second.
    race::Race race = make(support::flat_loop_world(3, 8), 2, false, 0.01f);
    // The clock goes from -0.01 to -0.005, so the whole frame lies inside the countdown: no
    // sub-step runs and the nitro timer keeps its starting value of -3.
    EXPECT_EQ(race::advance_race(race, 0.005f, {}, true), 0u);
    EXPECT_EQ(race.karts[0].boost_timer, -3.0f);
    EXPECT_EQ(race::advance_race(race, 0.005f, {}, true), 0u);  // ends exactly at 0
    EXPECT_EQ(race::advance_race(race, 0.02f, {}, true), 5u);   // 0.02 s after zero: 4 x 1/240 and the rest
    EXPECT_NEAR(race.karts[0].boost_timer, -3.0f + 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(race.clock, 0.02f);
}

TEST(AdvanceRace, SubStepLengths) {
    struct Case {
        float remaining, fastest, step;
    };
    // The step is the smallest of the time left, 1/240 s and 20 / fastest, so no kart moves more
    // than 20 units in one sub-step. The last two limits meet at a speed of 4800: 4799 still gets
    // 1/240, while 9000 gets about 0.0022 s.
    const Case cases[] = {
        {1.0f / 60.0f, 9000.0f, 20.0f / 9000.0f},
        {1.0f / 60.0f, 4799.0f, 1.0f / 240.0f},
        {1.0f / 60.0f, 1.0f, 1.0f / 240.0f},
        {0.001f, 300.0f, 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fastest);
        EXPECT_EQ(race::sub_step_length(c.remaining, c.fastest), c.step);
    }
    race::Race race = make(support::flat_loop_world(3, 8), 1);
    race.karts[0].vel = {0.0f, 0.0f, -9000.0f};
    EXPECT_EQ(race::fastest_kart_speed(race), 9000.0f);
    // A speed that is not finite falls back to 1, which keeps 20 / fastest usable as a step
    // length.
    race.karts[0].vel = {0.0f, NAN, 0.0f};
    EXPECT_EQ(race::fastest_kart_speed(race), 1.0f);
    race.karts[0].vel = {INFINITY, 0.0f, 0.0f};
    EXPECT_EQ(race::fastest_kart_speed(race), 1.0f);
}

TEST(AdvanceRace, ARemainderOfAMicrosecondIsDropped) {
    race::Race race = make(support::flat_loop_world(3, 8), 2);
    race.clock = 1.0f;
    // A rest of up to a microsecond runs no sub-step of its own. In the next call the half
    // microsecond beyond 1/240 s is dropped likewise, so it counts one sub-step and not two.
    EXPECT_EQ(race::advance_race(race, 1.0e-6f, {}, true), 0u);
    EXPECT_EQ(race::advance_race(race, 1.0f / 240.0f + 5.0e-7f, {}, true), 1u);
}

TEST(AdvanceRace, RunawaySpeedsCannotStallTheFrame) {
    // A respawning kart keeps its velocity through the kart step, so a huge
    // one shrinks every sub-step of the frame below what the clock can
    // resolve; the frame ends after the most sub-steps allowed.
    struct Case {
        const char* name;
        glm::vec3 vel;
        std::uint32_t steps;
    };
    // The first three speeds are not finite once measured (1e30 squared exceeds the float range),
    // so they count as 1 and the frame takes its usual 4 steps of 1/240 s. 1e18 squared still
    // fits: the step would be 2e-17 s, and only the cap ends the loop.
    const Case cases[] = {
        {"infinite", {INFINITY, 0.0f, 0.0f}, 4},
        {"not a number", {NAN, 0.0f, 0.0f}, 4},
        {"length overflows", {1.0e30f, 0.0f, 0.0f}, 4},
        {"huge", {1.0e18f, 0.0f, 0.0f}, race::max_sub_steps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = make(support::flat_loop_world(3), 2);
        race.karts[0].vel = c.vel;
        race.karts[0].respawning = 1.0f;
        EXPECT_EQ(race::advance_race(race, 1.0f / 60.0f, {}, true), c.steps);
        // The clock gains the whole frame even where the cap cut the sub-steps short.
        EXPECT_FLOAT_EQ(race.clock, 1.0f / 60.0f);
    }
    race::Race race = make(support::flat_loop_world(3), 2);
    race.items[0].golden = 2.0f;
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(race::advance_race(race, bad, {}, true), 0u);
        EXPECT_EQ(race.clock, 0.0f);
        // step_race is called directly as well, because it has to refuse a bad time step by itself
        // and not rely on advance_race. The golden and nitro timers would show any time that
        // slipped through.
        race::step_race(race, bad, 1.0f, {}, true);
        EXPECT_EQ(race.items[0].golden, 2.0f);
        EXPECT_EQ(race.karts[0].boost_timer, -3.0f);
    }
}

TEST(AdvanceRace, AStuntRequestCountsInTheFirstSubStepOnly) {
    // One human kart in an arena; Curl toggles on every request, so four
    // requests in one frame would leave it uncurled.
    race::Race race = make(support::wall_box_world(), 1);
    race::KartInput in;
    in.request = static_cast<std::uint8_t>(kart::FlightStunt::Curl);
    // The frame has four sub-steps, an even number, so a request repeated in each would toggle
    // Curl back off and the flag below would be clear.
    EXPECT_EQ(race::advance_race(race, 1.0f / 60.0f, in, false), 4u);
    EXPECT_NE(race.karts[0].flips & kart::curled_flag, 0u);
    in.request = 77;  // no such stunt
    race::advance_race(race, 1.0f / 60.0f, in, false);
    EXPECT_NE(race.karts[0].flips & kart::curled_flag, 0u);
}

TEST(StepRace, AFinishedKartCruisesWithTheLaneDriverOnlyOnLongPaths) {
    struct Case {
        std::size_t nodes;
        bool driven;
    };
    // Eight nodes is the longest path without the lane driver and nine the shortest with it.
    for (const Case c : {Case{8, false}, Case{9, true}}) {
        SCOPED_TRACE(c.nodes);
        race::Race race = make(support::flat_loop_world(3, c.nodes), 2);
        race::RaceKart& k = race.karts[0];
        k.finished = true;
        // Both memories start at values that serve as markers. A changed assist_memory shows that
        // the lane driver ran, and an untouched cpu_memory that the rules for computer karts did
        // not.
        k.assist_memory = 5.0f;
        k.cpu_memory = 3.0f;
        race::step_race(race, 0.01f, 1.0f, {}, true);
        EXPECT_EQ(k.assist_memory != 5.0f, c.driven);
        EXPECT_EQ(k.cpu_memory, 3.0f);
        EXPECT_EQ(k.boost_timer, -3.0f);  // the computer rules leave it alone
    }
}

TEST(StepRace, AFinishTimeIsTheSumOfTheLapTimes) {
    race::Race race = make(support::flat_loop_world(1), 2);
    race.lap_target = 1;
    race::hand_kart_to_computer(race, 1);
    // The bound is 3600 frames, one minute of race time, so a kart that gets stuck fails the
    // assertion below and does not hang the test.
    for (int frame = 0; frame < 60 * 60 && !race::all_finished(race); ++frame) {
        race::advance_race(race, 1.0f / 60.0f, {}, true);
    }
    ASSERT_TRUE(race::all_finished(race));
    for (const race::RaceKart& k : race.karts) {
        ASSERT_EQ(k.lap_times.size(), 1u);
        // With a single lap the sum is that lap's time, so the two floats must be exactly equal.
        EXPECT_EQ(k.finish, k.lap_times[0]);
    }
}

TEST(StepRace, ASpinFromContactNamesANearbyStarKart) {
    // Kart 0 stands on the floor; a Star kart on a 13-high block beside it
    // is in contact (vertical gap under 14, horizontal under 18).
    struct Case {
        float x;
        std::optional<std::uint64_t> by;
    };
    // Both positions are close enough for contact and make kart 0 spin, but only the nearer one
    // puts the Star kart's index into the event. The reach for naming a kart thus ends between 10
    // and 17 sideways at this height difference; beyond it the hit carries no culprit.
    for (const Case c : {Case{10.0f, 1}, Case{17.0f, std::nullopt}}) {
        SCOPED_TRACE(c.x);
        std::vector<world::CollisionTri> tris;
        support::push_floor_rect(tris, -200.0f, -200.0f, 200.0f, 200.0f, 0.0f);
        // The block starts at x = 9 and its top is at 13, so kart 1 stands on it at x = 10 and at
        // 17 while kart 0 at x = 0 stays on the floor.
        support::push_block(tris, 9.0f, -20.0f, 60.0f, 20.0f, 0.0f, 13.0f);
        const auto path = support::straight_path({-150.0f, 0.0f, -150.0f}, {30.0f, 0.0f, 0.0f}, 10);
        race::Race race = make(support::world_of(std::move(tris), path), 2);
        race.karts[0].pos = {0.0f, 0.0f, 0.0f};
        race.karts[1].pos = {c.x, 13.0f, 0.0f};
        race.karts[1].star = 5.0f;
        for (std::size_t i = 0; i < 2; ++i) race::set_kart_input(race, i, {}, false);
        race::step_race(race, 1.0f / 240.0f, 2.0f, {}, false);
        EXPECT_GT(race.karts[0].spin, 0.0f);
        ASSERT_FALSE(race.events.empty());
        EXPECT_EQ(race.events[0], network::ItemEvent{(network::item_event::Hit{0, c.by})});
    }
}

TEST(StepRace, TheGiveHookHandsTheFocusKartAnItem) {
    struct Case {
        const char* value;
        std::uint8_t item;
        std::uint8_t count;
    };
    // The whole value must read as a number that fits in 8 bits. A leading plus is accepted, but a
    // sign below zero, trailing letters, a leading space, 256 and an empty value give nothing.
    // Items 4 and 6 come as three, item 12 as one.
    const Case cases[] = {
        {"6", 6, 3}, {"+12", 12, 1}, {"4", 4, 3}, {"-1", 0, 0}, {"6a", 0, 0}, {"256", 0, 0}, {"", 0, 0}, {" 6", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const support::EnvOverride give("DUNEVAR_GIVE", c.value);
        race::Race race = make(support::wall_box_world(), 1);
        race::step_race(race, 0.01f, 1.0f, {}, false);
        EXPECT_EQ(race.items[0].item, c.item);
        EXPECT_EQ(race.items[0].count, c.count);
        // Not while a roulette runs.
        race::Race rolling = make(support::wall_box_world(), 1);
        // The same value is still set, so an empty slot here can only come from the running
        // roulette.
        rolling.items[0].roulette = 1.0f;
        race::step_race(rolling, 0.01f, 1.0f, {}, false);
        EXPECT_EQ(rolling.items[0].item, 0);
    }
}

// A computer kart at the middle of an 8-node loop (no lane driver, no edge
// probe) facing -z at rest, and the field's start positions.
struct Field {
    // start() hands out the recorded arrays and not the karts' present state. After moving a kart
    // or changing its velocity a test has to call record() again, or the driver sees the old
    // positions.
    race::Race race;
    std::vector<glm::vec3> pos;
    std::vector<glm::vec3> vel;
    race::FieldStart start() const { return {pos, vel}; }
    void record() {
        pos.clear();
        vel.clear();
        for (const race::RaceKart& k : race.karts) {
            pos.push_back(k.pos);
            vel.push_back(k.vel);
        }
    }
};

Field small_field(bool flying) {
    Field f{make(support::flat_loop_world(3, 8), 2, flying), {}, {}};
    for (race::RaceKart& k : f.race.karts) {
        // Only x and z are moved; the height stays as the race set it, so the kart keeps its place
        // relative to the floor.
        k.pos = {0.0f, k.pos.y, 0.0f};
        k.yaw = 0.0f;
        k.vel = glm::vec3{0.0f};
        k.up = {0.0f, 1.0f, 0.0f};
    }
    // Far off to the side, kart 1 does not affect kart 0 until a test places it.
    f.race.karts[1].pos = {400.0f, f.race.karts[1].pos.y, 400.0f};
    f.record();
    return f;
}

// The steer a kart aims for when nothing is in its way: its lane plus a slow sway, shifted by the
// kart's own phase. One sway takes 2 pi / 0.35, about 18 s.
float lane_target(const race::RaceKart& k, float lane, float amplitude, float time) {
    return lane + amplitude * std::sin(k.phase + time * 0.35f);
}

TEST(ComputerInput, ADrivingKartSwervesAroundTheKartAhead) {
    struct Case {
        glm::vec3 other;
        float swerve;
    };
    // Facing -z, positive x is to the right: a kart 5 to the right and 50 ahead pushes the steer
    // left by 0.9, one on the left pushes it right. The last three are too far ahead at 80, too
    // far aside at 20 and too far above at 20, and change nothing.
    const Case cases[] = {{{5.0f, 0.0f, -50.0f}, -0.9f}, {{-5.0f, 0.0f, -50.0f}, 0.9f}, {{5.0f, 0.0f, -80.0f}, 0.0f},
                          {{20.0f, 0.0f, -50.0f}, 0.0f}, {{5.0f, 20.0f, -50.0f}, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other.z);
        Field f = small_field(false);
        f.race.karts[1].pos = f.race.karts[0].pos + c.other;
        f.record();
        const race::KartInput in = race::computer_kart_input(f.race, 0, f.start(), 2.0f, 0.01f);
        const race::RaceKart& k = f.race.karts[0];
        const float target = lane_target(k, k.lane, 0.25f, 2.0f);
        // The swerve is added to the lane steer before the sum is limited to -1 to 1, so the limit
        // can swallow part of it.
        EXPECT_FLOAT_EQ(in.steer, std::fmax(-1.0f, std::fmin(1.0f, target + c.swerve)));
        EXPECT_EQ(in.throttle, 1.0f);
        EXPECT_EQ(in.request, kart::no_stunt_request);
        EXPECT_EQ(k.driver, race::DriverMode::Cruise);
    }
}

TEST(ComputerInput, AFlierHoldsItsDodgeThenCruises) {
    Field f = small_field(true);
    f.race.karts[1].pos = f.race.karts[0].pos + glm::vec3{-10.0f, 0.0f, -20.0f};
    f.record();
    race::RaceKart& k = f.race.karts[0];
    race::KartInput in = race::computer_kart_input(f.race, 0, f.start(), 1.0f, 0.01f);
    EXPECT_EQ(in.steer, 1.0f);  // away from the kart on its left
    EXPECT_EQ(k.driver, race::DriverMode::Dodge);
    // The dodge chosen at 1.0 s lasts 1.1 s. At 2.0 s the kart still steers fully aside although
    // the other one is gone, and at 2.2 s it is back to cruising.
    EXPECT_FLOAT_EQ(k.dodge_until, 2.1f);
    f.race.karts[1].pos = {400.0f, 0.0f, 400.0f};
    f.record();
    in = race::computer_kart_input(f.race, 0, f.start(), 2.0f, 0.01f);
    EXPECT_EQ(in.steer, 1.0f);
    in = race::computer_kart_input(f.race, 0, f.start(), 2.2f, 0.01f);
    EXPECT_EQ(k.driver, race::DriverMode::Cruise);
    // A flier has lanes of its own and sways by only 0.03, against 0.25 for a driving kart.
    EXPECT_FLOAT_EQ(in.steer, lane_target(k, race::computer_lane(0, true), 0.03f, 2.2f));
}

TEST(ComputerInput, AFlierInLineDodgesToItsOwnLaneSide) {
    // Slot 0 flies the lane -0.82: it dodges to -1.
    Field f = small_field(true);
    f.race.karts[1].pos = f.race.karts[0].pos + glm::vec3{0.5f, 0.0f, -20.0f};
    f.record();
    EXPECT_EQ(race::computer_kart_input(f.race, 0, f.start(), 1.0f, 0.01f).steer, -1.0f);
}

TEST(ComputerInput, TheLaneGivesWayWhereTheRoadAheadDrops) {
    struct Case {
        float raise;
        bool dropped;
    };
    for (const Case c : {Case{30.0f, true}, Case{20.0f, false}}) {
        SCOPED_TRACE(c.raise);
        world::CollisionWorld w = support::flat_loop_world(3, 120);
        // Only the path point moves and the floor stays, so the raise is the height of the point
        // above the ground. 20 still passes as road and 30 counts as a drop.
        w.nodes[6].y = c.raise;  // the path point 6 ahead of node 0 hangs above the floor
        race::Race race = make(std::move(w), 2);
        race.karts[0].node = 0;
        // The lane steer writes to cpu_memory, so a value that is still 0 after the call tells
        // that it was dropped.
        race.karts[0].cpu_memory = 0.0f;
        std::vector<glm::vec3> pos{race.karts[0].pos, race.karts[1].pos};
        std::vector<glm::vec3> vel(2, glm::vec3{0.0f});
        race::computer_kart_input(race, 0, {pos, vel}, 1.0f, 0.1f);
        // Slot 0 keeps to lane -0.55; with the lane steer dropped it aims for the racing line.
        EXPECT_EQ(race.karts[0].cpu_memory == 0.0f, c.dropped);
    }
}

TEST(ComputerInput, TheDropAnswerIsKeptPerNodeAndWorld) {
    // Each node's answer is worked out once; a kart on another node, or the
    // race on another world, gets the answer of its own node and world.
    world::CollisionWorld flat = support::flat_loop_world(3, 120);
    world::CollisionWorld hanging = flat;
    hanging.nodes[6].y = 30.0f;  // only node 0 sees this point among its look-ahead points
    race::Race race = make(flat, 2);
    // Resetting the memory before every call makes each answer depend on this call alone and not
    // on the one before.
    auto ask = [&](std::uint64_t node) {
        race.karts[0].node = node;
        race.karts[0].cpu_memory = 0.0f;
        std::vector<glm::vec3> pos{race.karts[0].pos, race.karts[1].pos};
        std::vector<glm::vec3> vel(2, glm::vec3{0.0f});
        race::computer_kart_input(race, 0, {pos, vel}, 1.0f, 0.1f);
        return race.karts[0].cpu_memory == 0.0f;  // the lane steer was dropped
    };
    EXPECT_FALSE(ask(0));
    race.world = std::make_shared<const world::CollisionWorld>(hanging);
    // The node is the same as in the first question but the world is another: an answer kept by
    // node number alone would still say false here.
    EXPECT_TRUE(ask(0));
    EXPECT_FALSE(ask(60));
    // Asking about node 60 in between must not overwrite or leak into the answer for node 0.
    EXPECT_TRUE(ask(0));
    race.world = std::make_shared<const world::CollisionWorld>(flat);
    EXPECT_FALSE(ask(0));
}

TEST(ComputerInput, NitroBurstsStartAfterTheWaitAndNeedSpeed) {
    Field f = small_field(false);
    race::hand_kart_to_computer(f.race, 1);
    race::RaceKart& k = f.race.karts[1];
    k.boost_timer = -5.0f;  // a new kart in slot 2 waits this long
    k.seed = 3u * 0x9E3779B1u;
    k.vel = {0.0f, 0.0f, -300.0f};
    f.record();
    float first_on = -1.0f, last_on = -1.0f, wait = 0.0f;
    // 800 steps of 0.01 s cover 8 s, enough for the wait of 5 s and the burst of 1.6 s. The race
    // itself is never stepped, so the timer moves only through computer_kart_input. A wait of 0
    // means that the burst has not ended yet.
    for (int step = 1; step <= 800 && wait == 0.0f; ++step) {
        const float time = 0.01f * static_cast<float>(step - 1);
        const float before = k.boost_timer;
        if (race::computer_kart_input(f.race, 1, f.start(), time, 0.01f).nitro) {
            if (first_on < 0.0f) first_on = time;
            last_on = time;
        }
        // The timer counts up through wait and burst, so the one time it falls marks the end of
        // the burst, and its new negative value is the next wait.
        if (k.boost_timer < before) wait = k.boost_timer;
    }
    EXPECT_NEAR(first_on, 5.0f, 0.011f);
    EXPECT_NEAR(last_on - first_on, 1.6f, 0.011f);
    // Then it waits again, 3 to 8 s.
    EXPECT_LE(wait, -3.0f);
    EXPECT_GE(wait, -8.0f);

    // A timer above 0 is inside a burst, yet at speed 150 the nitro stays off; at 300 above it
    // came on.
    k.boost_timer = 0.5f;
    k.vel = {0.0f, 0.0f, -150.0f};
    f.record();
    EXPECT_FALSE(race::computer_kart_input(f.race, 1, f.start(), 1.0f, 0.01f).nitro);
}

TEST(ComputerInput, NitroHash) {
    const std::uint32_t seed = 3u * 0x9E3779B1u;
    // Exact values pin the hash, so equal seeds and times keep giving equal numbers. The results
    // for 0 and -4 agree because the time is limited to 0 from below.
    EXPECT_EQ(race::nitro_hash(seed, 5.01f), 29323);
    EXPECT_EQ(race::nitro_hash(seed, 0.0f), 1877);
    EXPECT_EQ(race::nitro_hash(seed, -4.0f), 1877);  // negative times count as 0
    EXPECT_EQ(race::nitro_hash(seed, 1.25f), 16673);
}

TEST(ComputerInput, SpeedScaling) {
    struct Case {
        const char* name;
        race::Class cls;
        race::AiDifficulty difficulty;
        bool flying;
        std::uint32_t laps_ahead_of_focus;  // kart 0 against the focus kart 1
        bool behind;
        float top, acceleration;
    };
    // The factors multiply: class (0.8, 0.9, 0.985), place against the focus kart (0.86 ahead, 1.1
    // behind) and difficulty (1.12 for Hard). At 100cc and ahead that is 0.86 x 0.9 = 0.774, a top
    // speed of 232.2. Behind at 150cc, 1.1 x 0.985 is above 1, so acceleration uses 1 while top
    // speed keeps the full factor. The flier at 150cc gets the difficulty factor alone, even when
    // ahead.
    const Case cases[] = {
        {"level, 150cc", race::Class::Cc150, race::AiDifficulty::Normal, false, 0, false, 300.0f * 0.985f,
         450.0f * 0.985f},
        {"ahead: slowed", race::Class::Cc100, race::AiDifficulty::Normal, false, 1, false, 300.0f * (0.86f * 0.9f),
         450.0f * (0.86f * 0.9f)},
        {"behind: faster, but no quicker off the line", race::Class::Cc150, race::AiDifficulty::Hard, false, 1, true,
         300.0f * (1.1f * 0.985f) * 1.12f, 450.0f * 1.0f * 1.12f},
        {"behind at 50cc", race::Class::Cc50, race::AiDifficulty::Hard, false, 1, true,
         300.0f * (1.1f * 0.8f) * 1.12f, 450.0f * (1.1f * 0.8f) * 1.12f},
        {"a flier at 150cc", race::Class::Cc150, race::AiDifficulty::Expert, true, 1, false, 300.0f * 1.25f,
         450.0f * 1.25f},
        {"a flier at 100cc", race::Class::Cc100, race::AiDifficulty::Easy, true, 1, true, 300.0f * (1.1f * 0.9f) * 0.72f,
         450.0f * (1.1f * 0.9f) * 0.72f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = make(support::flat_loop_world(3, 8), 2, c.flying);
        race.class_ = c.cls;
        race.difficulty = c.difficulty;
        race.karts[0].node = 0;
        race.karts[1].node = 0;
        // The lap goes to one of the two karts: with behind set, the focus kart leads and kart 0
        // trails by that many laps.
        race.karts[c.behind ? 1 : 0].lap = c.laps_ahead_of_focus;
        race.focus = 1;
        const float focus = kart::race_progress(race.karts[1], *race.world);
        const kart::Stats s = race::computer_kart_stats(race, 0, focus);
        EXPECT_FLOAT_EQ(s.top_speed, c.top);
        EXPECT_FLOAT_EQ(s.acceleration, c.acceleration);
        EXPECT_EQ(s.grip, 0.875f);
        EXPECT_EQ(s.flying, c.flying);
    }
}

}  // namespace
