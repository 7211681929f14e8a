// The self-test, the headless race test and the course layer diagnostics
// run end to end through the test-only entry, on the game's own courses
// (Sky Circuit, Pacific Coast, Test) and on synthetic cartridge courses.
// Whole races take seconds each, so every run here serves several checks
// and the program carries the "heavy" label.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/fixture_roms.hpp"
#include "main/tool_mode_fixture.hpp"
#include "support/scratch_settings.hpp"
#include "support/text_lines.hpp"
#include "support/regex_matcher.hpp"

namespace {

namespace fs = std::filesystem;
using RaceModes = fixture::ToolModes;
using support::text_lines;
using support::MatchesRegex;

constexpr std::size_t course_count = 37;
// The game's own courses are drawn at five times cartridge scale; at the
// default speeds a race there lasts some 2,700 s of race time. This cap
// shortens it about threefold, and every kart still finishes.
constexpr const char* quick_mph = "1500";

// "{:2} {:24} " of a result line.
std::string course_part(std::size_t index, std::string_view name) { return fmt::format("{:2} {:24} ", index, name); }

// A race-test result line of a race that every kart finished.
void expect_finished_race(const std::string& line, std::size_t index, std::string_view name) {
    // For an index below 100 and a name of at most 24 characters the head is 2 + 1 + 24 + 1 = 28
    // characters long; "Derod Uvez Pacific Coast" fills its column exactly. A longer name would
    // push the result to the right.
    const std::string head = course_part(index, name);
    // This has to hold before the substr below, which throws when the line is shorter than the
    // head. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(line.starts_with(head)) << line;
    EXPECT_THAT(line.substr(head.size()), MatchesRegex("OK   finished 8/8 player P[1-8] rescues +[0-9]+ \\| "
                                                       "(\\*?[0-9]+\\.[0-9] ){7}\\*?[0-9]+\\.[0-9]"));
    // The pattern allows a star before each of the eight times, so only this count proves that
    // exactly one is marked.
    EXPECT_EQ(std::count(line.begin(), line.end(), '*'), 1) << line;
}

// A self-test result line of a kart that finished its laps.
void expect_finished_drive(const std::string& line, std::size_t index, std::string_view name, std::uint32_t laps,
                           bool lock) {
    const std::string head = course_part(index, name);
    ASSERT_TRUE(line.starts_with(head)) << line;
    // The last time has no blank after it, so three laps become two groups and a single time:
    // {{{}}} prints as {2}. One lap has its own pattern, as the general form would ask for a group
    // repeated zero times.
    const std::string lap_times = laps == 1 ? "[0-9]+\\.[0-9]" : fmt::format("([0-9]+\\.[0-9] ){{{}}}[0-9]+\\.[0-9]", laps - 1);
    // The {2} at the end is the third argument of fmt::format and not a repeat count: it becomes
    // the line error part with lock and nothing without it. {0} fills both lap counts, so three
    // laps must read 3/3.
    EXPECT_THAT(line.substr(head.size()),
                MatchesRegex(fmt::format("OK   laps {0}/{0} \\[{1}\\] respawns [0-9]+ stalled [0-9]+s node [0-9]+/[0-9]+ "
                                         "at \\(-?[0-9]+,-?[0-9]+,-?[0-9]+\\){2}",
                                         laps, lap_times, lock ? "  line error avg [0-9]+\\.[0-9] max [0-9]+" : "")));
}

TEST_F(RaceModes, SelfTestOnTheTestCourse) {
    for (const bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "computer driver" : "autopilot");
        // The variable is set to an empty value, and the line error part is expected all the same.
        // Without lock it is not passed, and the pattern then has no such part.
        const auto r = lock ? run("full", {"--selftest", "24"}, {{"DUNEVAR_LOCK", ""}}) : run("full", {"--selftest", "24"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto lines = text_lines(r.out);
        ASSERT_EQ(lines.size(), 1u);
        expect_finished_drive(lines[0], 24, "Test", 1, lock);
    }
}

TEST_F(RaceModes, SelfTestOnSyntheticCartridgeCourses) {
    struct Case {
        std::size_t index;
        const char* name;
        std::uint32_t laps;
    };
    // Three laps and one lap between them use both forms of the lap time pattern.
    for (const Case& c : {Case{0, "Mario Raceway", 3}, Case{25, "Exotica: Korea", 1}}) {
        SCOPED_TRACE(c.name);
        const auto r = run("full", {"--selftest", std::to_string(c.index)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto lines = text_lines(r.out);
        ASSERT_EQ(lines.size(), 1u);
        expect_finished_drive(lines[0], c.index, c.name, c.laps, false);
    }
}

TEST_F(RaceModes, RaceTestOnSkyCircuitWithItems) {
    // With items on, a summary line comes before the result, which makes two lines. At least one
    // item must have been used, while the hits may be zero.
    const auto r = run("full", {"--racetest", "22"}, {{"DUNEVAR_SPEED_MPH", quick_mph}, {"DUNEVAR_ITEMS", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], MatchesRegex("   items used [1-9][0-9]*, hits [0-9]+, on track [0-9]+"));
    expect_finished_race(lines[1], 22, "Derod Uvez Sky Circuit");
}

TEST_F(RaceModes, RaceTestOnPacificCoastWithKartStates) {
    // An empty DUNEVAR_DEBUG is enough to get the kart states. They go to the error stream, so the
    // result stays the only line of output.
    const auto r = run("full", {"--racetest", "23"}, {{"DUNEVAR_SPEED_MPH", quick_mph}, {"DUNEVAR_DEBUG", ""}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    expect_finished_race(lines[0], 23, "Derod Uvez Pacific Coast");
    std::size_t states = 0;
    for (const std::string& l : text_lines(r.err)) {
        if (!l.starts_with("  lap ")) continue;
        ++states;
        EXPECT_THAT(l, MatchesRegex("  lap [1-9][0-9]* node [0-9]+/141039 pos \\(-?[0-9]+,-?[0-9]+,-?[0-9]+\\) speed [0-9]+ "
                                    "grounded (true|false) respawning -?[0-9]+\\.[0-9]"));
    }
    // One state for each of the eight karts. Without this count the loop would also pass when no
    // state was printed.
    EXPECT_EQ(states, 8u);
}

TEST_F(RaceModes, RaceTestOnTheTestCourseWithAnArwing) {
    const auto r = run("full", {"--racetest", "24"}, {{"DUNEVAR_CAR", "arwing_red_black"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], MatchesRegex("   Arwing flight: player rescues [0-9]+"));
    expect_finished_race(lines[1], 24, "Test");
    // A run that succeeds must leave no error log; the course with a hole shows that a failed one
    // writes it.
    EXPECT_FALSE(settings.read("last-error.log").has_value());
}

TEST_F(RaceModes, RaceTestOnSyntheticCartridgeCourses) {
    struct Case {
        std::size_t index;
        const char* name;
    };
    for (const Case& c : {Case{0, "Mario Raceway"}, Case{25, "Exotica: Korea"}}) {
        SCOPED_TRACE(c.name);
        const auto r = run("full", {"--racetest", std::to_string(c.index)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const auto lines = text_lines(r.out);
        ASSERT_EQ(lines.size(), 1u);
        expect_finished_race(lines[0], c.index, c.name);
    }
}

TEST_F(RaceModes, ACourseWithAHoleInItsRoadFinishesNoRace) {
    const auto race = run("gap", {"--racetest", std::to_string(fixture::gap_course)});
    EXPECT_EQ(race.exit_code, 1);
    const auto lines = text_lines(race.out);
    ASSERT_EQ(lines.size(), 1u);
    const std::string head = course_part(fixture::gap_course, "Mario Raceway");
    ASSERT_TRUE(lines[0].starts_with(head)) << lines[0];
    // At most seven karts may finish, at least one rescue must have happened, and a DNF must stand
    // where a time would be.
    EXPECT_THAT(lines[0].substr(head.size()),
                MatchesRegex("FAIL finished [0-7]/8 player P[1-8] rescues +[1-9][0-9]* \\| .*\\*?DNF"));
    // The error stream puts "Error: " before the message, while the log starts with the message
    // itself.
    EXPECT_THAT(race.err, testing::HasSubstr("Error: 1 race(s) did not finish\n"));
    EXPECT_THAT(settings.read("last-error.log").value_or(""), testing::StartsWith("1 race(s) did not finish\n"));

    const auto drive = run("gap", {"--selftest", std::to_string(fixture::gap_course)});
    EXPECT_EQ(drive.exit_code, 1);
    // No lap is completed, so the brackets hold no lap times. The index and name columns are the
    // same as in the race line.
    EXPECT_THAT(drive.out, testing::StartsWith(head + "FAIL laps 0/3 [] respawns "));
    EXPECT_THAT(drive.err, testing::HasSubstr("Error: 1 course(s) failed\n"));
}

TEST_F(RaceModes, LayersOnEveryCourse) {
    const auto r = run("full", {"--layers"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    ASSERT_EQ(lines.size(), course_count);
    for (std::size_t i = 0; i < course_count; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(lines[i].starts_with(fmt::format("{:2} ", i)));
        // Skips the 28 characters of index and name. The blanks that may follow are padding of the
        // first count, as in the three blanks before "0/390" on course 0.
        EXPECT_THAT(lines[i].substr(28), MatchesRegex(" *[0-9]+/[0-9]+ samples where the drawn road is >6 above "
                                                      "collision; worst [0-9]+ at \\(-?[0-9]+,-?[0-9]+,-?[0-9]+\\)"));
    }
    // The arenas have no racing path to sample along.
    EXPECT_EQ(lines[16], "16 Skyscraper                  0/0 samples where the drawn road is >6 above collision; "
                         "worst 0 at (0,0,0)");
    // With no sample over the limit the worst stays 0 at the origin. 390 samples are three times
    // the 130 nodes that the next test expects on this course.
    EXPECT_EQ(lines[0], " 0 Mario Raceway               0/390 samples where the drawn road is >6 above collision; "
                        "worst 0 at (0,0,0)");
}

TEST_F(RaceModes, LayersListsTheSurfacesOfOneCourseAndDumpsIt) {
    // The dump names are relative, and the files are looked for in the fixture's work folder
    // afterwards.
    const auto r = run("full", {"--layers", "0"},
                       {{"DUNEVAR_SURFACES", "0"},
                        {"DUNEVAR_DUMP_PATH", "path.txt"},
                        {"DUNEVAR_DUMP_STAGES", "stages.txt"},
                        {"DUNEVAR_DUMP_TEX", "."}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = text_lines(r.out);
    // The header and at least one surface; with the header alone the loop below would check
    // nothing.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[0], MatchesRegex("Course length [0-9]+ units, 130 nodes, 3 lap\\(s\\)"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], MatchesRegex("chunk [0-9A-F]{8} (Opaque|Cutout|Translucent) decal (true|false) tex "
                                           "(None|Some\\(\\([0-9]+, 32, 32, \\[[0-9]+, [0-9]+, [0-9]+, 255\\]\\)\\)) "
                                           "rgba avg \\[[0-9.]+, [0-9.]+, [0-9.]+, [0-9.]+\\] y -?[0-9]+ area [0-9]+"));
    }
    const auto path = support::read_text_file(work.path() / "path.txt");
    ASSERT_TRUE(path.has_value());
    // One line for each of the 130 nodes that the header counts.
    EXPECT_EQ(text_lines(*path).size(), 130u);
    EXPECT_FALSE(path->ends_with("\n"));
    EXPECT_THAT(text_lines(*path)[0], MatchesRegex("-?[0-9.]+,-?[0-9.]+,-?[0-9.]+"));
    const auto stages = support::read_text_file(work.path() / "stages.txt");
    ASSERT_TRUE(stages.has_value());
    for (const std::string& l : text_lines(*stages)) EXPECT_THAT(l, MatchesRegex("[0-9]+,.*"));
    for (const char* tex : {"tex00_32x32.rgba", "tex01_32x32.rgba"})
        EXPECT_EQ(fs::file_size(work.path() / tex), 32u * 32u * 4u) << tex;
}

}  // namespace
