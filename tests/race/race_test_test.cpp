// The headless race test: its grid, speed cap, time limit and standings
// texts, and whole runs in process over kit loops with a small catalogue.
#include "race/race_test.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/captured_io.hpp"
#include "support/fake_sources.hpp"
#include "support/kart_stats.hpp"
#include "support/text_lines.hpp"
#include "support/worlds.hpp"
#include "support/regex_matcher.hpp"

namespace {

using namespace dunevar;
using support::text_lines;
using support::MatchesRegex;

// Each top speed is 500 plus the index, so a grid entry's stats show which catalogue entry they
// were copied from.
std::vector<world::CarEntry> numbered_catalogue(std::size_t n) {
    std::vector<world::CarEntry> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(support::fake_car("CAR" + std::to_string(i), 500.0f + float(i)));
    return out;
}

TEST(BuildTestGrid, SlotsTakeEveryThirdEntryAndThePlayerTheTwentySecond) {
    struct Case {
        const char* name;
        std::size_t entries;
        std::optional<std::size_t> chosen;
        std::vector<std::uint64_t> cars;
    };
    // Slot k of the first seven takes entry 3k modulo the catalogue size, and the player takes 21
    // modulo that size. With 20 entries the player gets 21 mod 20 = 1; with four, slot 2 gets 6
    // mod 4 = 2. A chosen car replaces the player's entry alone.
    const Case cases[] = {
        {"20 entries", 20, std::nullopt, {0, 3, 6, 9, 12, 15, 18, 1}},
        {"21 entries", 21, std::nullopt, {0, 3, 6, 9, 12, 15, 18, 0}},
        {"22 entries", 22, std::nullopt, {0, 3, 6, 9, 12, 15, 18, 21}},
        {"30 entries", 30, std::nullopt, {0, 3, 6, 9, 12, 15, 18, 21}},
        {"a short catalogue wraps", 4, std::nullopt, {0, 3, 2, 1, 0, 3, 2, 1}},
        {"one entry", 1, std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"the player's choice", 30, 4, {0, 3, 6, 9, 12, 15, 18, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalogue = numbered_catalogue(c.entries);
        const auto grid = race::build_test_grid(catalogue, c.chosen, std::nullopt);
        ASSERT_EQ(grid.size(), 8u);
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(grid[k].car, c.cars[k]) << k;
            // No speed cap is given here, so the top speed must come through unscaled.
            EXPECT_EQ(grid[k].stats.top_speed, catalogue[grid[k].car].top_speed) << k;
        }
    }
}

TEST(BuildTestGrid, SpeedCapScalesEveryCar) {
    struct Case {
        float top_speed, acceleration;
        bool flying;
        float capped_top, capped_acceleration;
    };
    // 400 mph: g = 788.177 course units per second, f = g / 810 = 0.973058.
    const Case cases[] = {
        {810.0f, 500.0f, false, 788.177f, 473.421f},
        {300.0f, 500.0f, true, 291.917f, 473.421f},
        {1000.0f, 100.0f, false, 788.177f, 94.684f},  // never above g
    };
    // Top speed is multiplied by f and then held to g: 300 becomes 291.917, while 1000 would be
    // 973.058 and is cut to 788.177. Acceleration is multiplied by f twice: 500 * 0.973058 *
    // 0.973058 = 473.421. It takes no part in the cut, as the third row shows with 100 becoming
    // 94.684.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top_speed);
        world::CarEntry car = support::fake_car("X", c.top_speed, c.flying);
        car.acceleration = c.acceleration;
        const auto grid = race::build_test_grid(std::vector{car}, std::nullopt, 400.0f);
        // A catalogue of one car fills every slot, the player's included, so the loop checks the
        // same scaling in each place.
        for (const auto& e : grid) {
            EXPECT_NEAR(e.stats.top_speed, c.capped_top, 1e-3);
            EXPECT_NEAR(e.stats.acceleration, c.capped_acceleration, 1e-3);
            // Grip, steering and flying don't depend on the cap and must pass through as they
            // were.
            EXPECT_EQ(e.stats.grip, car.grip);
            EXPECT_EQ(e.stats.steering, car.steering);
            EXPECT_EQ(e.stats.flying, c.flying);
        }
    }
}

TEST(ParseSpeedCap, OnlyAFiniteSpeedAboveZeroCaps) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<float> cap;
    };
    // The whole text must be a number, so a leading space or a trailing unit gives no cap. 1e39 is
    // a valid number but lies beyond the largest float, about 3.4e38. An unset variable and an
    // empty one give the same result.
    const Case cases[] = {
        {"400", 400.0f}, {"0.5", 0.5f}, {"1e3", 1000.0f},
        {std::nullopt, std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {" 400", std::nullopt},
        {"400mph", std::nullopt},
        // Read literally these give karts that never move or are never capped.
        {"0", std::nullopt}, {"-0", std::nullopt}, {"-5", std::nullopt}, {"1e39", std::nullopt},
        {"inf", std::nullopt}, {"NaN", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.value_or("(unset)")));
        EXPECT_EQ(race::parse_speed_cap(c.text), c.cap);
    }
}

TEST(RaceTestTimeLimit, LapsOverPathLengthWithAFloor) {
    struct Case {
        float half_length;  // the path runs there and back: twice this, closed
        std::uint32_t laps;
        float limit;
    };
    // The limits agree with laps * length / 350 + 120 seconds, raised to at least 300. For 25000
    // the closed path is 50,000 units, so three laps give 150,000 / 350 + 120 = 548.571. One lap
    // gives 262.857 and gets the floor.
    const Case cases[] = {
        {5000.0f, 3, 300.0f},     // 205.7 s raised to the floor
        {25000.0f, 3, 548.571f},  // 50,000 units
        {25000.0f, 1, 300.0f},
        {0.0f, 3, 300.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.half_length);
        world::CollisionWorld w = support::world_of({}, {{0.0f, 0.0f, 0.0f}, {c.half_length, 0.0f, 0.0f}});
        w.laps = c.laps;
        EXPECT_NEAR(race::race_test_time_limit(w), c.limit, 1e-2);
    }
    // A world without path nodes has no length to measure and must still give the floor, not a
    // failure.
    world::CollisionWorld empty = support::world_of({});
    empty.laps = 3;
    EXPECT_EQ(race::race_test_time_limit(empty), 300.0f);
}

TEST(FormatStandingsEntries, MarksThePlayerAndTheKartsWithoutATime) {
    std::vector<race::RaceEntry> roster(8, race::RaceEntry{0, support::kart_stats()});
    auto made = race::new_test_race(support::flat_loop_world(), roster, race::Class::Cc150, 0.0f);
    ASSERT_TRUE(made.ok());
    race::Race r = std::move(made).value();
    // Karts 1 and 7 are left without a finish time, which is what turns them into DNF below.
    r.karts[2].finish = 83.44f;
    r.karts[0].finish = 90.25f;  // an exact half: to even
    // Kart indices in order of place, not times by kart: kart 2 leads, then kart 0. Four places
    // are enough, as the formatter writes one text per index it is given.
    const std::vector<std::size_t> standings{2, 0, 1, 7};
    // The last argument is the player's kart index, not a place. Kart 2 stands first, so the star
    // goes on the first text; with 7 it moves to the fourth, in front of DNF.
    EXPECT_EQ(race::format_standings_entries(standings, r, 2),
              (std::vector<std::string>{"*83.4", "90.2", "DNF", "DNF"}));
    EXPECT_EQ(race::format_standings_entries(standings, r, 7),
              (std::vector<std::string>{"83.4", "90.2", "DNF", "*DNF"}));
}

// Loops, an arena, a course that fails to build, and a loop with a
// twelve-character name at index 5.
std::shared_ptr<support::FakeCourseSource> race_courses() {
    // A name's position is its course index, and the tests below rely on it: 1 is skipped, 2 stops
    // a run, and 0, 3 and 5 can be raced.
    return support::loop_courses({"Loop", "Arena", "Broken", "Loop B", "Unused", "Twelve chars"});
}

// The first two characters of a result line are the course index, padded on the left, as in " 3".
// This fits runs without switches, since the extra lines that switches add begin with spaces
// instead.
std::vector<std::string> lines_of_courses(const std::string& out) {
    std::vector<std::string> heads;
    for (const std::string& l : text_lines(out)) heads.push_back(l.substr(0, 2));
    return heads;
}

TEST(RunRaceTest, ChoosesItsCoursesAndEndsWithTheFirstThatFailsToBuild) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> courses;  // index columns of the printed lines
        std::optional<std::string> error;
    };
    // A readable index picks one course, and one past the end runs nothing yet succeeds. Text that
    // is no index, a negative number or a missing argument means all courses from 0 on: 0 prints
    // its line, the arena at 1 is passed over, and 2 ends the run before 3 is reached.
    const Case cases[] = {
        {{"dunevar", "--racetest", "3"}, {" 3"}, std::nullopt},
        {{"dunevar", "--racetest", "+3"}, {" 3"}, std::nullopt},
        {{"dunevar", "--racetest", "1"}, {}, std::nullopt},  // an arena: skipped without a line
        {{"dunevar", "--racetest", "9"}, {}, std::nullopt},
        {{"dunevar", "--racetest", "2"}, {}, "course 2 cannot be built"},
        {{"dunevar", "--racetest", "x"}, {" 0"}, "course 2 cannot be built"},
        {{"dunevar", "--racetest", "-1"}, {" 0"}, "course 2 cannot be built"},
        {{"dunevar", "--racetest"}, {" 0"}, "course 2 cannot be built"},
    };
    const auto courses = race_courses();
    const auto catalogue = numbered_catalogue(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        support::CapturedIo io;
        const base::Status s = race::run_race_test_over(c.args, *courses, catalogue, io.io());
        // Lines printed before the failure stay in the output, so both the output and the status
        // are checked for each case.
        EXPECT_EQ(lines_of_courses(io.out), c.courses);
        EXPECT_EQ(support::error_text(s), c.error);
    }
}

TEST(RunRaceTest, ResultLineColumns) {
    support::CapturedIo io;
    const auto catalogue = numbered_catalogue(3);
    ASSERT_TRUE(race::run_race_test_over(std::vector<std::string>{"dunevar", "--racetest", "5"}, *race_courses(),
                                         catalogue, io.io())
                    .ok());
    const auto lines = text_lines(io.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(" 5 Twelve chars             OK   finished 8/8 player P")) << lines[0];
    // Eight times are required, so a single DNF breaks the match. The star is optional at each
    // place because the player's finishing position isn't fixed here.
    EXPECT_THAT(lines[0], MatchesRegex(".* rescues +[0-9]+ \\| (\\*?[0-9]+\\.[0-9] ){7}\\*?[0-9]+\\.[0-9]"));
    EXPECT_EQ(io.detail, "");
}

TEST(RunRaceTest, SwitchesAddTheirLines) {
    std::vector<world::CarEntry> catalogue = numbered_catalogue(3);
    // Lands at index 3 of four. If the name in DUNEVAR_CAR did not match, the player would get
    // entry 21 mod 4 = 1, which is CAR1.
    catalogue.push_back(support::fake_car("ARWING_RED_BLACK", 560.0f, true));
    support::CapturedIo io;
    // The car name is written in mixed case on purpose, to match without regard to case. The items
    // and debug switches count as on when set, even to an empty text, and "fast" is no speed, so
    // no cap applies.
    io.env = {{"DUNEVAR_CAR", "arwing_Red_black"},
              {"DUNEVAR_ITEMS", ""},
              {"DUNEVAR_DEBUG", ""},
              {"DUNEVAR_SPEED_MPH", "fast"}};
    const base::Status s =
        race::run_race_test_over(std::vector<std::string>{"dunevar", "--racetest", "0"}, *race_courses(), catalogue, io.io());
    const auto lines = text_lines(io.out);
    ASSERT_EQ(lines.size(), 3u) << io.out;
    EXPECT_THAT(lines[0], MatchesRegex("   items used [0-9]+, hits [0-9]+, on track [0-9]+"));
    EXPECT_THAT(lines[1], MatchesRegex("   Arwing flight: player rescues [0-9]+"));
    EXPECT_TRUE(lines[2].starts_with(" 0 Loop   ")) << lines[2];
    // Doesn't demand that all eight finish with items on; it demands that the status and the
    // printed line agree either way.
    EXPECT_EQ(s.ok(), lines[2].find(" OK   finished 8/8 ") != std::string::npos);

    const auto states = text_lines(io.detail);
    // The debug text goes to the detail stream, one line for each of the eight karts, and so stays
    // out of the three result lines.
    ASSERT_EQ(states.size(), 8u);
    for (const std::string& l : states)
        EXPECT_THAT(l, MatchesRegex("  lap [0-9]+ node [0-9]+/40 pos \\(-?[0-9]+,-?[0-9]+,-?[0-9]+\\) speed [0-9]+ "
                                    "grounded (true|false) respawning -?[0-9]+\\.[0-9]"));
}

}  // namespace
