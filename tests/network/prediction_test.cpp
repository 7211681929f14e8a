/*
 * Checks the client's prediction helpers one by one: the queue of unacknowledged inputs, the limit
 * between gliding and jumping, the easing of remote karts, and the movement of the local kart in
 * sub-steps. Inputs enter the queue with rising numbers and leave it from the front when
 * acknowledged. Tests that move the local kart first set the clock to 1.0, which stands for a race
 * past its countdown.
 */
#include "network/prediction.hpp"

#include <cmath>
#include <deque>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "support/client_race.hpp"
#include "kart/computer_driver.hpp"
#include "kart/kart_step.hpp"
#include "race/race_step.hpp"

namespace {

using namespace dunevar;
using network::PendingInput;

// Controls and frame time are fillers, since acknowledgement goes by the sequence number alone.
std::deque<PendingInput> ring_of(std::vector<std::uint32_t> seqs) {
    std::deque<PendingInput> ring;
    for (std::uint32_t s : seqs) ring.push_back(PendingInput{{}, s, 0.01f});
    return ring;
}

std::vector<std::uint32_t> seqs_of(const std::deque<PendingInput>& ring) {
    std::vector<std::uint32_t> out;
    for (const PendingInput& p : ring) out.push_back(p.seq);
    return out;
}

TEST(PendingInputs, RingKeepsTheNewest120) {
    struct Case {
        std::uint32_t pushed;
        std::size_t kept;
        std::uint32_t oldest;
    };
    // The queue holds 120 inputs and loses its oldest first: after 200 pushes the front is 200 -
    // 120 + 1 = 81.
    const Case cases[] = {{1, 1, 1}, {60, 60, 1}, {120, 120, 1}, {121, 120, 2}, {200, 120, 81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushed);
        std::deque<PendingInput> ring;
        for (std::uint32_t s = 1; s <= c.pushed; ++s) network::push_pending_input(ring, PendingInput{{}, s, 0.01f});
        ASSERT_EQ(ring.size(), c.kept);
        EXPECT_EQ(ring.front().seq, c.oldest);
        EXPECT_EQ(ring.back().seq, c.pushed);
    }
}

// Numbers are compared by their distance around the 32-bit circle. From 0xFFFFFFFE to 2 is four
// steps forward, so an acknowledgement of 2 covers it although 2 is the smaller number, while
// 0xFFFFFFF0 lies behind the whole queue and drops nothing.
TEST(PendingInputs, AcknowledgementDropsCoveredInputsAcrossTheWrap) {
    const std::vector<std::uint32_t> wrapped{0xFFFFFFFEu, 0xFFFFFFFFu, 0, 1, 2, 3};
    struct Case {
        const char* name;
        std::vector<std::uint32_t> ring;
        std::uint32_t ack;
        std::vector<std::uint32_t> left;
    };
    // The case {5, 9, 6} with 7 shows that only the front is examined: 5 goes, 9 is newer and
    // stops the search, and 6 stays although 7 covers it.
    const Case cases[] = {
        {"ack after the wrap drops the inputs before it", wrapped, 2, {3}},
        {"ack before the wrap", wrapped, 0xFFFFFFFFu, {0, 1, 2, 3}},
        {"ack older than every input", wrapped, 0xFFFFFFF0u, wrapped},
        {"ack of everything", wrapped, 3, {}},
        {"plain numbers", {5, 6, 7}, 6, {7}},
        {"stops at the first newer input", {5, 9, 6}, 7, {9, 6}},
        {"empty ring", {}, 10, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<PendingInput> ring = ring_of(c.ring);
        network::drop_acknowledged_inputs(ring, c.ack);
        EXPECT_EQ(seqs_of(ring), c.left);
    }
}

TEST(SnapRule, CorrectionsBelow300UnitsKeepTheDisplayedPosition) {
    struct Case {
        float moved;
        bool kept;
    };
    const Case cases[] = {{0.0f, true}, {250.0f, true}, {299.9f, true}, {300.0f, false}, {350.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        const glm::vec3 from{10.0f, 2.0f, -4.0f};
        // The direction (0.6, 0, 0.8) has length 1, so `moved` is the distance itself. The limit
        // is strict: 299.9 keeps the shown position and 300 does not.
        EXPECT_EQ(network::keeps_displayed_position(from, from + glm::vec3{0.6f, 0.0f, 0.8f} * c.moved), c.kept);
    }
}

TEST(Smoothing, EasesTowardsTheExtrapolatedTargetAt30PerSecond) {
    race::Race race = support::flat_loop_race();
    // With all karts at the origin, each new position is also the distance moved.
    for (race::RaceKart& k : race.karts) k.pos = {0.0f, 0.0f, 0.0f};
    const std::vector<network::RemoteTarget> targets{{{100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
                                                     {{100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 50.0f}},
                                                     {{100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    const float dt = 1.0f / 60.0f;
    // The snapshot is 0.1 s old and kart 2 is the one to skip. Kart 1's target is first carried on
    // by 50 * 0.1 = 5 units in z, and the easing then covers about 39 % of that, close to 1.97.
    network::smooth_remote_karts(race, targets, 0.1f, dt, 2);

    const float share = 1.0f - std::exp(-0.5f);  // about 39 % of the way per 60 Hz frame
    EXPECT_NEAR(race.karts[0].pos.x, 100.0f * share, 1e-3f);
    EXPECT_NEAR(race.karts[0].pos.z, 0.0f, 1e-6f);
    // Carried on by its velocity for the time since the snapshot.
    EXPECT_NEAR(race.karts[1].pos.z, 5.0f * share, 1e-3f);
    // The skipped kart (the predicted one) and karts without a target stay.
    EXPECT_EQ(race.karts[2].pos, glm::vec3(0.0f));
    EXPECT_EQ(race.karts[3].pos, glm::vec3(0.0f));
    // Only the position moves.
    EXPECT_EQ(race.karts[1].vel, glm::vec3(0.0f));
}

TEST(Prediction, SpanIsCappedAndSubStepsFollowTheSpeed) {
    struct Case {
        const char* name;
        float speed;
        float span;
        std::uint32_t steps;
        std::uint32_t most_steps;
    };
    // At 8000 units per second a sub-step lasts 20 / 8000 = 0.0025 s, which makes 20 in 0.05 s.
    // The kart loses speed and its sub-steps grow, so the count is only bounded: 13 is one more
    // than a slow kart needs, 20 is the most.
    const Case cases[] = {
        {"slow kart: 1/240 s sub-steps", 10.0f, 0.05f, 12, 12},
        {"a long frame predicts only 0.05 s", 10.0f, 0.2f, 12, 12},
        // 0.0025 s sub-steps while the kart holds 8000 units per second; it slows down on the way.
        {"fast kart: 20 units per sub-step", 8000.0f, 0.05f, 13, 20},
        {"a vanishing frame moves nothing", 10.0f, 0.000001f, 0, 0},
        {"no time at all", 10.0f, 0.0f, 0, 0},
        {"a frame time that is not a number", 10.0f, std::nanf(""), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = support::flat_loop_race();
        race.clock = 1.0f;
        race::RaceKart& k = race.karts[0];
        k.vel = glm::vec3{0.0f, 0.0f, -c.speed};
        const glm::vec3 start = k.pos;
        float side = 0.0f;
        const std::uint32_t steps = network::step_predicted_kart(race, 0, network::Controls{}, c.span, side);
        // A range instead of one number, because the sub-step length follows the current speed.
        // For the slow cases both bounds are equal.
        EXPECT_GE(steps, c.steps);
        EXPECT_LE(steps, c.most_steps);
        if (c.steps == 0) {
            EXPECT_EQ(k.pos, start);
        }
    }
}

// Compares the helper with the same calls made by hand. A span of exactly 1/240 s at speed 100
// makes a single sub-step, so one call of each function is enough to match it.
TEST(Prediction, LockAndFlyingVehiclesDriveThroughTheComputerDriver) {
    struct Case {
        const char* name;
        bool lock;
        bool flying;
        bool through_driver;
    };
    const Case cases[] = {
        {"road lock", true, false, true},
        {"flying vehicle", false, true, true},
        {"plain controls", false, false, false},
    };
    network::Controls controls;
    controls.throttle = 1.0f;
    controls.steer = 0.7f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls.lock = c.lock;
        race::Race predicted = support::flat_loop_race();
        predicted.clock = 1.0f;
        predicted.karts[0].entry.stats.flying = c.flying;
        predicted.karts[0].vel = {0.0f, 0.0f, -100.0f};
        // Copied after the clock, flying flag and velocity are set, so both races start out
        // identical.
        race::Race by_hand = predicted;

        float side = 0.0f;
        network::step_predicted_kart(predicted, 0, controls, 1.0f / 240.0f, side);

        race::RaceKart& k = by_hand.karts[0];
        kart::KartInput in;
        in.throttle = controls.throttle;
        in.steer = controls.steer;
        float hand_side = 0.0f;
        // The computer driver turns the player's input into the one that step_kart receives, so it
        // has to run first. It also updates the side value, which stays 0 for plain controls.
        if (c.through_driver) in = kart::drive_computer_kart(k, *by_hand.world, in, hand_side, 1.0f / 240.0f);
        kart::step_kart(k, in, k.entry.stats, *by_hand.world, 1.0f / 240.0f, by_hand.clock, by_hand.lap_target);
        EXPECT_EQ(predicted.karts[0].pos, k.pos);
        EXPECT_EQ(predicted.karts[0].yaw, k.yaw);
        EXPECT_EQ(side, hand_side);
    }
}

// Bit n of the mask stands for kart n, so 0x01 names kart 0 and 0x02 names kart 1. The bit alone
// is not enough: an inactive kart gets no star.
TEST(Prediction, PermanentStarIsHeldOnlyForAnActiveKartInTheMask) {
    struct Case {
        const char* name;
        std::uint8_t mask;
        bool active;
        bool held;
    };
    const Case cases[] = {
        {"in the mask", 0x01, true, true},
        {"other bit", 0x02, true, false},
        {"inactive kart", 0x01, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race::Race race = support::flat_loop_race();
        race.clock = 1.0f;
        race.star_mask = c.mask;
        race.active[0] = c.active;
        race.karts[0].star = 0.0f;
        float side = 0.0f;
        network::step_predicted_kart(race, 0, network::Controls{}, 0.02f, side);
        if (c.held) {
            // Slightly under 2.0 is accepted, which leaves room for the timer to run down within a
            // sub-step.
            EXPECT_GE(race.karts[0].star, 1.99f);
        } else {
            EXPECT_EQ(race.karts[0].star, 0.0f);
        }
    }
}

// Index 8 is one past the last of the eight karts and must yield 0 steps without touching the
// race.
TEST(Prediction, KartOutsideTheRaceOrAbsurdSpeedStaysBounded) {
    race::Race race = support::flat_loop_race();
    race.clock = 1.0f;
    float side = 0.0f;
    EXPECT_EQ(network::step_predicted_kart(race, 8, network::Controls{}, 0.05f, side), 0u);
    // Close to the largest float, so squaring it for a length overflows to infinity. Even without
    // overflow, 20 units per sub-step would ask for about 7.5e35 steps in 0.05 s;
    // race::max_sub_steps is what lets the loop end.
    race.karts[0].vel = {0.0f, 0.0f, 3.0e38f};
    EXPECT_LE(network::step_predicted_kart(race, 0, network::Controls{}, 0.05f, side), race::max_sub_steps);
}

}  // namespace
