// The self-test: its time limit, verdicts, line-error samples, the stall
// rule with its "ahead" lines, and whole runs in process over kit worlds.
#include "main/self_test.hpp"

#include <memory>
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

// The limit grows with laps times the closed path but has a floor. A half length of 5000 gives a
// path of 10000 and 30000 over three laps, which stays at the floor of 400; 25000 gives 150000 and
// rises above it. A path of no length still gets the floor, while no laps at all bypasses it.
TEST(SelfTestTimeLimit, LapsOverPathLengthWithAFloor) {
    struct Case {
        float half_length;  // the path runs there and back: twice this, closed
        std::uint32_t laps;
        float limit;
    };
    const Case cases[] = {
        {5000.0f, 3, 400.0f},
        {25000.0f, 3, 548.571f},
        {25000.0f, 0, 5.0f},  // no laps: five seconds whatever the path
        {0.0f, 1, 400.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.half_length);
        // The world has nodes but no triangles, because only the path matters for the limit.
        const world::CollisionWorld w = support::world_of({}, {{0.0f, 0.0f, 0.0f}, {c.half_length, 0.0f, 0.0f}});
        EXPECT_NEAR(main::self_test_time_limit(w, c.laps), c.limit, 1e-2);
    }
}

// The values are passed by position, so their order must follow the fields of kart::Stats.
kart::Stats car_stats(const world::CarEntry& car) {
    return kart::Stats{car.flying, car.top_speed, car.acceleration, car.grip, car.steering};
}

// The server tests' loop: 40 nodes of radius 300 on a floor 1000 wide.
world::CollisionWorld fake_loop_world() {
    world::Course c = support::FakeCourses().build_course(0).value();
    return world::build_collision_world(c);
}

// Each case drives one world to its end and compares the verdict. With laps to do, the kart needs
// both a usable path and a floor; with none, standing on a floor is enough. Two nodes are too few
// for the computer driver to pass.
TEST(DriveSelfTest, Verdicts) {
    struct Case {
        const char* name;
        world::CollisionWorld world;
        std::uint32_t laps;
        bool lock;
        bool passes;
        bool samples;  // line errors taken
    };
    // A square of 1000 by 1000 at height 0, shared by the cases that need ground but not the loop.
    std::vector<world::CollisionTri> floor;
    support::push_floor_rect(floor, -500.0f, -500.0f, 500.0f, 500.0f, 0.0f);
    const Case cases[] = {
        {"autopilot", fake_loop_world(), 3, false, true, false},
        {"computer driver", support::flat_loop_world(), 3, true, true, true},
        {"no laps, standing", support::world_of(floor), 0, false, true, false},
        {"no laps, with a path and the lock", support::flat_loop_world(), 0, true, true, true},
        {"two path nodes", support::world_of(floor, {{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}}), 1, true, false, false},
        {"a loop without a floor", support::world_of({}, support::flat_loop_world().nodes), 3, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cars that lap the loop on each driver: the computer driver holds a
        // slower one on the tight loop, the autopilot needs a quicker one.
        const kart::Stats stats = c.lock ? support::kart_stats() : car_stats(support::fake_car("CAR", 560.0f));
        const main::SelfTestDrive d = main::drive_self_test(c.world, c.laps, stats, c.lock);
        EXPECT_EQ(main::self_test_passed(d, c.laps), c.passes);
        // Line errors are taken only with the lock on and a usable path, even when no laps are
        // asked for. The autopilot takes none, and neither does the computer driver on two nodes.
        EXPECT_EQ(d.line_samples > 0, c.samples);
        // A drive that passes must have timed each lap it was asked for; the cases without laps
        // have none to count.
        if (c.laps > 0 && c.passes) {
            EXPECT_EQ(d.kart.lap_times.size(), c.laps);
        }
    }
}

// Pins the exact text, including widths and rounding. The index takes two columns and the name is
// padded to 24, so "Royal Raceway" with its 13 letters gets 11 spaces and then the separator.
TEST(SelfTestLine, Fields) {
    main::SelfTestDrive d{};
    d.kart.lap = 2;
    // 31.25 is exact in binary and lies halfway, so it goes to the even digit and prints as 31.2;
    // 30.04 prints as 30.0.
    d.kart.lap_times = {31.25f, 30.04f};
    d.kart.respawns = 1;
    d.kart.node = 17;
    // Positions print as whole numbers: 1499.5 goes to the even 1500, -0.4 keeps its sign as -0,
    // and 12.6 becomes 13. The stall of 2.5 goes to the even 2 in the same way.
    d.kart.pos = {1499.5f, -0.4f, 12.6f};
    d.stall = 2.5f;
    EXPECT_EQ(main::self_test_line(7, "Royal Raceway", 3, d, 883),
              " 7 Royal Raceway            FAIL laps 2/3 [31.2 30.0] respawns 1 stalled 2s node 17/883 at (1500,-0,13)\n");
    // The verdict follows `finished` and not the lap count, so the line now says OK although it
    // still shows laps 2/3.
    d.kart.finished = true;
    d.line_sum = 10.0f;
    d.line_max = 7.5f;
    // Samples above zero add the line error to the end: 10.0 over 4 is an average of 2.5, and the
    // maximum of 7.5 prints as 8. The first line had no samples and so no such part.
    d.line_samples = 4;
    // A name beyond 24 letters is not cut; it pushes the rest of the line to the right.
    EXPECT_EQ(main::self_test_line(12, "A name longer than twenty-four", 3, d, 883),
              "12 A name longer than twenty-four OK   laps 2/3 [31.2 30.0] respawns 1 stalled 2s node 17/883 at "
              "(1500,-0,13)  line error avg 2.5 max 8\n");
}

// A number picks one course, counted from zero, so "3" is "Loop B". Text that is no such number,
// or no argument, runs all courses in order: 0 and 1 print a line, 2 cannot be built, and "Loop B"
// is never reached.
TEST(RunSelfTest, ChoosesItsCoursesAndEndsWithTheFirstThatFailsToBuild) {
    struct Case {
        std::vector<std::string> args;
        std::size_t lines;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {{"dunevar", "--selftest", "3"}, 1, std::nullopt},
        {{"dunevar", "--selftest", "1"}, 1, std::nullopt},
        {{"dunevar", "--selftest", "9"}, 0, std::nullopt},  // beyond the last course: nothing to test
        {{"dunevar", "--selftest", "x"}, 2, "course 2 cannot be built"},
        {{"dunevar", "--selftest", "-1"}, 2, "course 2 cannot be built"},
        {{"dunevar", "--selftest"}, 2, "course 2 cannot be built"},
    };
    const auto courses = support::loop_courses({"Loop", "Arena", "Broken", "Loop B"});
    support::FakeCarSource cars;
    cars.cars = {support::fake_car("CAR", 560.0f), support::fake_car("FLYER", 560.0f, true)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        support::CapturedIo io;
        const base::Status s = main::run_self_test(c.args, *courses, cars, io.io());
        const auto lines = text_lines(io.out);
        // The count is asserted first because the checks below index into the lines.
        ASSERT_EQ(lines.size(), c.lines) << io.out;
        for (const std::string& l : lines) EXPECT_THAT(l, MatchesRegex(" [013] (Loop|Loop B|Arena) +OK   laps .*"));
        // Only the full runs print two lines. "Arena" has no path, hence laps 0/0 and node 0/0,
        // and its kart just stands for the five seconds given to a test without laps.
        if (lines.size() == 2) {
            EXPECT_TRUE(lines[1].starts_with(" 1 Arena                    OK   laps 0/0 [] respawns 0 stalled 5s node 0/0 at "))
                << lines[1];
        }
        EXPECT_EQ(support::error_text(s), c.error);
    }
}

TEST(RunSelfTest, CountsFailedCoursesAndNeedsACar) {
    auto courses = std::make_shared<support::FakeCourseSource>();
    courses->names = {"No floor", "Loop"};
    // Course 0 loses its triangles but keeps its path, so it builds and then fails when driven.
    // Unlike a failed build, this does not end the run: course 1 is still tested, and the failures
    // are counted for the final error.
    courses->build = [](std::size_t index) -> base::Result<world::Course> {
        support::FakeCourses loops;
        world::Course c = loops.build_course(0).value();
        if (index == 0) {
            c.collision.clear();
        }
        return c;
    };
    support::FakeCarSource cars;
    cars.cars = {support::fake_car("CAR", 560.0f)};
    support::CapturedIo io;
    const base::Status s = main::run_self_test(std::vector<std::string>{"dunevar", "--selftest"}, *courses, cars, io.io());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().short_form(), "1 course(s) failed");
    const auto lines = text_lines(io.out);
    ASSERT_EQ(lines.size(), 2u);
    // How many laps the falling kart gets credit for is left open, as long as it is fewer than
    // three.
    EXPECT_THAT(lines[0], MatchesRegex(" 0 No floor                 FAIL laps [0-2]/3 .*"));
    EXPECT_TRUE(lines[1].starts_with(" 1 Loop                     OK   laps 3/3 [")) << lines[1];

    support::FakeCarSource none;
    support::CapturedIo quiet;
    const base::Status no_car = main::run_self_test(std::vector<std::string>{"dunevar", "--selftest"}, *courses, none,
                                                    quiet.io());
    EXPECT_FALSE(no_car.ok());
    // The missing car is found before a single course line is printed.
    EXPECT_EQ(quiet.out, "");
}

// A kart 10 units short of the wall at the floor's edge, facing it.
TEST(AheadLines, FloorAndWallsAlongTheHeading) {
    const world::CollisionWorld box = support::wall_box_world();
    kart::RaceKart k;
    k.pos = {0.0f, 0.0f, -190.0f};
    k.yaw = 0.0f;  // facing -z
    const auto lines = text_lines(main::ahead_lines(box, k));
    struct Probe {
        const char* distance;
        bool floor, wall;
    };
    // The probes stand at z -190, -194, -198, -202 and -206, with the floor ending at -200. The
    // floor is found up to -198. The wall is found 2 units before and 2 beyond its plane, but not
    // at 6 on either side.
    const Probe probes[] = {{"   0", true, false}, {"   4", true, false}, {"   8", true, true},
                            {"  12", false, true}, {"  16", false, false}};
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(lines[i]);
        const Probe& p = probes[i];
        // Without a floor the text runs straight on to the wall part. With one, only the start of
        // the hit is compared, up to its height, and the line's end then tells whether a wall was
        // found.
        EXPECT_TRUE(lines[i].starts_with(std::string("  ahead ") + p.distance + ": floor " +
                                         (p.floor ? "Some(FloorHit { height: 0.0, " : "None wall ")));
        EXPECT_EQ(lines[i].ends_with(" wall None"), !p.wall);
    }
}

}  // namespace
