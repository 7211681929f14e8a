// The races of the race benchmarks on courses 22, 23 and 24, pinned by a
// digest of every kart's state at the end: work meant only to make the race
// step faster must leave every race bit for bit as it was.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "games/mk64/build.hpp"
#include "race/race.hpp"
#include "race/race_test.hpp"
#include "support/whole_race.hpp"

namespace {

using namespace dunevar;

std::shared_ptr<const world::CollisionWorld> built_world(std::size_t index, const char* rename = nullptr) {
    auto course = mk64::build_mk64_course(nullptr, index);
    EXPECT_TRUE(course.ok());
    if (rename) course->name = rename;
    return std::make_shared<const world::CollisionWorld>(world::build_collision_world(*course));
}

enum class Kind {
    Guided,     // the test course with its guide frames, three laps
    Mesh,       // the test course as a plain mesh driven with ground physics, three laps
    OneLap,     // the course's own lap count, as the sky courses race it
    RaceTest,   // the headless race test's own race
};

struct PinnedRace {
    const char* name;
    std::size_t course;
    Kind kind;
    std::uint32_t digest;
};

const PinnedRace pinned[] = {
    {"Course24Guided", 24, Kind::Guided, 0xa2b2285e},
    {"Course24Mesh", 24, Kind::Mesh, 0xd4d27ce4},
    {"Course24RaceTest", 24, Kind::RaceTest, 0xb9b81735},
    {"Course22", 22, Kind::OneLap, 0xf8430677},
    {"Course23", 23, Kind::OneLap, 0xb29110b6},
    {"Course22RaceTest", 22, Kind::RaceTest, 0x461aff01},
    {"Course23RaceTest", 23, Kind::RaceTest, 0x01d342c6},
};

void PrintTo(const PinnedRace& pin, std::ostream* out) {
    *out << pin.name;
}

class RacePin : public testing::TestWithParam<PinnedRace> {};

TEST_P(RacePin, EndsAsPinned) {
    const PinnedRace& pin = GetParam();
    std::uint32_t digest = 0;
    if (pin.kind == Kind::RaceTest) {
        const auto world = built_world(pin.course);
        race::Race race = std::move(*race::new_race_test_race(*world, support::race_test_field()));
        race::drive_test_race(race, race::race_test_time_limit(*race.world), false);
        digest = support::race_digest(race);
    } else {
        const auto world = built_world(pin.course, pin.kind == Kind::Mesh ? "Mesh" : nullptr);
        const bool one_lap = pin.kind == Kind::OneLap;
        race::Race race = support::eight_computer_race(world, false, one_lap ? world->laps : 3);
        support::run_whole_race(race, false, one_lap ? 8000.0f : 600.0f);
        EXPECT_TRUE(race::all_finished(race));
        digest = support::race_digest(race);
    }
    EXPECT_EQ(digest, pin.digest) << std::hex << "digest 0x" << digest;
}

INSTANTIATE_TEST_SUITE_P(Races, RacePin, testing::ValuesIn(pinned),
                         [](const testing::TestParamInfo<PinnedRace>& info) { return std::string(info.param.name); });

}  // namespace
