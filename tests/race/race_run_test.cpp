// Whole races of computer drivers through advance_race: every kart
// finishes, and equal seeds give equal races.

#include <algorithm>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "games/mk64/build.hpp"
#include "items/item_phase.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "race/standings.hpp"
#include "support/race_roster.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

constexpr float frame = 1.0f / 60.0f;
constexpr float box_interval = 1.5f;  // seconds between the item boxes every kart drives through

// Every item code in turn along each row, shifted by the row.
items::ItemTables every_item() {
    std::vector<items::ItemRow> rows(8);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t j = 0; j < 100; ++j) rows[r][j] = static_cast<std::uint8_t>(1 + (j + r) % 15);
    }
    return {rows, rows};
}

// Eight computer drivers of slightly different speeds, three laps.
race::Race computer_race(world::CollisionWorld world, bool with_items) {
    const auto roster = support::eight_computer_roster();
    race::Race race = std::move(*race::new_test_race(std::move(world), roster, race::Class::Cc150, 3.0f));
    race.lap_target = 3;
    race::hand_kart_to_computer(race, 7);
    if (with_items) race.item_tables = every_item();
    return race;
}

struct Outcome {
    std::vector<std::size_t> standings;
    std::vector<std::optional<float>> finishes;
    std::size_t events = 0;
    std::size_t uses = 0;
    std::vector<network::Shot> shots;
};

Outcome run_race(race::Race race, float seconds, bool with_items) {
    float next_boxes = box_interval;
    Outcome out;
    while (race.clock < seconds && !race::all_finished(race)) {
        race::advance_race(race, frame, race::KartInput{}, true);
        if (with_items && race.clock >= next_boxes) {
            for (std::size_t i = 0; i < race.karts.size(); ++i) race::start_item_roulette(race, i);
            next_boxes += box_interval;
        }
        for (const network::ItemEvent& e : race.events) {
            out.uses += std::holds_alternative<network::item_event::Used>(e) ? 1 : 0;
        }
        out.events += race.events.size();
        race.events.clear();
    }
    out.standings = race::race_standings(race);
    for (const race::RaceKart& k : race.karts) out.finishes.push_back(k.finish);
    out.shots = race.shots;
    return out;
}

world::CollisionWorld built_course(std::size_t index) {
    auto course = mk64::build_mk64_course(nullptr, index);
    EXPECT_TRUE(course.ok());
    return world::build_collision_world(*course);
}

world::CollisionWorld test_course() {
    return built_course(24);
}

// The headless race test's limit: laps x L / 350 + 120 seconds, at least
// 300, with L the length of the path as a closed loop.
float race_test_limit(const world::CollisionWorld& w) {
    double length = 0.0;
    for (std::size_t i = 0; i < w.nodes.size(); ++i) {
        length += glm::length(w.nodes[(i + 1) % w.nodes.size()] - w.nodes[i]);
    }
    return std::max(static_cast<float>(w.laps * length / 350.0 + 120.0), 300.0f);
}

void expect_all_finished(const Outcome& out) {
    ASSERT_EQ(out.finishes.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(out.finishes[i].has_value());
    }
}

TEST(RaceRun, EightComputerDriversFinishTheKitLoop) {
    expect_all_finished(run_race(computer_race(support::flat_loop_world(3), false), 240.0f, false));
}

TEST(RaceRun, EightComputerDriversFinishTheTestCourse) {
    expect_all_finished(run_race(computer_race(test_course(), false), 400.0f, false));
}

// The sky courses build without cartridge data; each races its own lap
// count within the headless race test's limit. One course per test, so the
// two long races can run side by side.
class SkyCourseRace : public testing::TestWithParam<std::size_t> {};

TEST_P(SkyCourseRace, EightComputerDriversFinish) {
    world::CollisionWorld world = built_course(GetParam());
    const float limit = race_test_limit(world);
    race::Race race = computer_race(std::move(world), false);
    race.lap_target = race.world->laps;
    expect_all_finished(run_race(std::move(race), limit, false));
}

INSTANTIATE_TEST_SUITE_P(RaceRun, SkyCourseRace, testing::Values(22, 23));

TEST(RaceRun, AndWithItemsFlying) {
    const Outcome out = run_race(computer_race(support::flat_loop_world(3), true), 240.0f, true);
    expect_all_finished(out);
    EXPECT_GT(out.uses, 20u);
}

TEST(RaceRun, EqualSeedsGiveEqualRaces) {
    for (bool guided : {false, true}) {
        SCOPED_TRACE(guided);
        const auto world = [guided] { return guided ? test_course() : support::flat_loop_world(3); };
        const Outcome a = run_race(computer_race(world(), true), 400.0f, true);
        const Outcome b = run_race(computer_race(world(), true), 400.0f, true);
        EXPECT_EQ(a.standings, b.standings);
        EXPECT_EQ(a.finishes, b.finishes);
        EXPECT_EQ(a.events, b.events);
        EXPECT_EQ(a.shots, b.shots);
        EXPECT_GT(a.uses, 0u);
    }
}

}  // namespace
