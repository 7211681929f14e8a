/*
 * Checks the rules for race settings: which configurations are valid, and how the menu-like cycles
 * for star target, difficulty and lap rule wrap around. Each validation case starts from the valid
 * configuration of good() and changes at most one field, so a refusal points at that field. The
 * cycle tests pass steps larger than the ring to check the wrapping in both directions.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "race/race_config.hpp"

namespace {

using namespace dunevar;
using race::StarTarget;
namespace lap_rule = network::lap_rule;

network::RaceConfig good() {
    network::RaceConfig c;
    c.course = 3;
    c.speed = 600.0f;
    c.drift = 1.0f;
    c.stunt = 1.0f;
    return c;
}

TEST(RaceConfig, Validation) {
    struct Case {
        const char* name;
        void (*change)(network::RaceConfig&);
        bool valid;
    };
    // With 25 courses the last index is 24. Indices 16, 17 and 19 are refused although they lie
    // inside the list, and 20 is valid again. NaN compares false with everything, so a check
    // written as "too low or too high" would let it through.
    const Case cases[] = {
        {"good", [](network::RaceConfig&) {}, true},
        {"battle arena", [](network::RaceConfig& c) { c.course = 17; }, false},
        {"arena 16", [](network::RaceConfig& c) { c.course = 16; }, false},
        {"arena 19", [](network::RaceConfig& c) { c.course = 19; }, false},
        {"course 20", [](network::RaceConfig& c) { c.course = 20; }, true},
        {"course past the list", [](network::RaceConfig& c) { c.course = 25; }, false},
        {"speed 199.9", [](network::RaceConfig& c) { c.speed = 199.9f; }, false},
        {"speed 20000.1", [](network::RaceConfig& c) { c.speed = 20000.1f; }, false},
        {"speed NaN", [](network::RaceConfig& c) { c.speed = NAN; }, false},
        {"speed 200", [](network::RaceConfig& c) { c.speed = 200.0f; }, true},
        {"drift 1.5", [](network::RaceConfig& c) { c.drift = 1.5f; }, true},
        {"drift 1.51", [](network::RaceConfig& c) { c.drift = 1.51f; }, false},
        {"drift -0.1", [](network::RaceConfig& c) { c.drift = -0.1f; }, false},
        {"stunt 2", [](network::RaceConfig& c) { c.stunt = 2.0f; }, true},
        {"stunt inf", [](network::RaceConfig& c) { c.stunt = INFINITY; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network::RaceConfig config = good();
        c.change(config);
        EXPECT_EQ(race::validate_race_config(config, 25), c.valid);
    }
}

TEST(RaceConfig, StarTargetCycle) {
    struct Case {
        StarTarget from;
        int delta;
        bool host;
        StarTarget to;
    };
    // The cases fit the ring Off, Humans, Ai, Everyone, with Host as a fifth place when host is
    // true. Humans plus 6 is place 7, and 7 mod 5 is 2, Ai; Ai minus 7 is -5, which wraps to 3 of
    // 4, Everyone. Starting from Host without a host must still land on a valid target.
    const Case cases[] = {
        {StarTarget::Everyone, 1, false, StarTarget::Off},
        {StarTarget::Host, 1, false, StarTarget::Humans},
        {StarTarget::Off, -1, true, StarTarget::Host},
        {StarTarget::Off, 1, false, StarTarget::Humans},
        {StarTarget::Humans, 6, true, StarTarget::Ai},
        {StarTarget::Ai, -7, false, StarTarget::Everyone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.from) * 100 + c.delta);
        EXPECT_EQ(race::cycle_star_target(c.from, c.delta, c.host), c.to);
    }
}

TEST(RaceConfig, DifficultyCycle) {
    EXPECT_EQ(race::cycle_ai_difficulty(race::AiDifficulty::Expert, 1), race::AiDifficulty::Easy);
    EXPECT_EQ(race::cycle_ai_difficulty(race::AiDifficulty::Easy, -1), race::AiDifficulty::Expert);
    // On a ring of four, Normal at place 1 plus 6 gives 7, and 7 mod 4 is 3, Expert.
    EXPECT_EQ(race::cycle_ai_difficulty(race::AiDifficulty::Normal, 6), race::AiDifficulty::Expert);
}

TEST(RaceConfig, LapRules) {
    struct Case {
        network::LapRule from;
        int delta;
        network::LapRule to;
    };
    // The ring has 101 places: TrackDefault, the counts 1 to 99, then Infinite. A step of 202 is
    // therefore two full turns and brings Count 3 back to itself.
    const Case cases[] = {
        {lap_rule::Count{99}, 1, lap_rule::Infinite{}},
        {lap_rule::Infinite{}, 1, lap_rule::TrackDefault{}},
        {lap_rule::TrackDefault{}, -1, lap_rule::Infinite{}},
        {lap_rule::TrackDefault{}, 1, lap_rule::Count{1}},
        {lap_rule::Count{3}, -2, lap_rule::Count{1}},
        {lap_rule::Count{3}, 202, lap_rule::Count{3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(race::cycle_lap_rule(c.from, c.delta), c.to);
    }
    EXPECT_FALSE(race::lap_rule_valid(lap_rule::Count{0}));
    EXPECT_FALSE(race::lap_rule_valid(lap_rule::Count{100}));
    EXPECT_TRUE(race::lap_rule_valid(lap_rule::Count{1}));
    EXPECT_TRUE(race::lap_rule_valid(lap_rule::Count{99}));
    EXPECT_TRUE(race::lap_rule_valid(lap_rule::Infinite{}));
    EXPECT_TRUE(race::lap_rule_valid(lap_rule::TrackDefault{}));
    EXPECT_EQ(race::lap_rule_label(lap_rule::TrackDefault{}), "Track default");
    EXPECT_EQ(race::lap_rule_label(lap_rule::Count{12}), "12");
    EXPECT_EQ(race::lap_rule_label(lap_rule::Infinite{}), "Infinite (no finish)");
}

}  // namespace
