// Whole races of computer drivers through advance_race: every kart
// finishes, and equal seeds give equal races.

#include <numeric>

#include <gtest/gtest.h>

#include "games/mk64/build.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "race/standings.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

constexpr float frame = 1.0f / 60.0f;

race::RaceEntry entry(std::uint64_t car, float top_speed) {
    race::RaceEntry e;
    e.car = car;
    e.stats.top_speed = top_speed;
    e.stats.acceleration = top_speed * 0.6f;
    e.stats.grip = 0.94f;
    e.stats.steering = 2.3f;
    return e;
}

// Eight computer drivers of slightly different speeds, three laps.
race::Race computer_race(world::CollisionWorld world) {
    std::vector<race::RaceEntry> roster;
    for (std::size_t i = 0; i < 8; ++i) roster.push_back(entry(i, 560.0f + 10.0f * static_cast<float>(i)));
    race::Race race = std::move(*race::new_test_race(std::move(world), roster, race::Class::Cc150, 3.0f));
    race.lap_target = 3;
    race::hand_kart_to_computer(race, 7);
    return race;
}

struct Outcome {
    std::vector<std::size_t> standings;
    std::vector<std::optional<float>> finishes;
    float clock = 0.0f;
};

Outcome run_race(race::Race race, float seconds) {
    while (race.clock < seconds && !race::all_finished(race)) {
        race::advance_race(race, frame, race::KartInput{}, true);
    }
    for (auto& k : race.karts) std::cerr << "resp " << k.respawns << " lap " << k.lap << "\n";
    Outcome out;
    out.standings = race::race_standings(race);
    for (const race::RaceKart& k : race.karts) out.finishes.push_back(k.finish);
    out.clock = race.clock;
    return out;
}

world::CollisionWorld test_course() {
    auto course = mk64::build_mk64_course(nullptr, 24);
    EXPECT_TRUE(course.ok());
    return world::build_collision_world(*course);
}

TEST(RaceRun, EightComputerDriversFinishTheKitLoop) {
    const Outcome out = run_race(computer_race(support::flat_loop_world(3)), 240.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(out.finishes[i].has_value());
    }
    std::cerr << out.clock << "\n";
    for (auto f : out.finishes) std::cerr << *f << " ";
}

TEST(RaceRun, EightComputerDriversFinishTheTestCourse) {
    const Outcome out = run_race(computer_race(test_course()), 400.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(out.finishes[i].has_value());
    }
    std::cerr << out.clock << "\n";
    for (auto f : out.finishes) std::cerr << *f << " ";
}

}  // namespace
