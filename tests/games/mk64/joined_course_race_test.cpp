// Whole races of eight computer drivers on the two courses joined from
// cartridge courses, Zidar Eduz Raceway and Derod Uvez Ultra, built from a
// synthetic image: every kart finishes within the headless race test's limit.
#include <gtest/gtest.h>

#include <algorithm>

#include <glm/geometric.hpp>

#include "games/mk64/build.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "support/cartridge.hpp"
#include "support/race_roster.hpp"
#include "world/collision_world.hpp"

namespace {

using namespace dunevar;

constexpr float frame = 1.0f / 60.0f;

world::CollisionWorld built_course(std::size_t index) {
    const auto kits = support::kit_race_courses({.path_nodes = 130});
    const rom::RomImage image = support::kit_mk64_image(kits, false).image();
    auto course = mk64::build_mk64_course(&image, index);
    EXPECT_TRUE(course.ok()) << course.error().long_form();
    return world::build_collision_world(*course);
}

// The headless race test's limit: laps x L / 350 + 120 seconds, at least
// 300, with L the length of the path as a closed loop.
float race_test_limit(const world::CollisionWorld& w) {
    double length = 0.0;
    for (std::size_t i = 0; i < w.nodes.size(); ++i) length += glm::length(w.nodes[(i + 1) % w.nodes.size()] - w.nodes[i]);
    return std::max(static_cast<float>(w.laps * length / 350.0 + 120.0), 300.0f);
}

// One course per test, so the long races can run side by side.
class JoinedCourseRace : public testing::TestWithParam<std::size_t> {};

TEST_P(JoinedCourseRace, EightComputerDriversFinish) {
    world::CollisionWorld world = built_course(GetParam());
    ASSERT_EQ(world.laps, 1u);
    const float limit = race_test_limit(world);
    const auto roster = support::eight_computer_roster();
    race::Race race = std::move(*race::new_test_race(std::move(world), roster, race::Class::Cc150, 3.0f));
    race.lap_target = race.world->laps;
    race::hand_kart_to_computer(race, 7);
    while (race.clock < limit && !race::all_finished(race)) race::advance_race(race, frame, race::KartInput{}, true);
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(race.karts[i].finish.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Mk64, JoinedCourseRace, testing::Values(20, 21));

}  // namespace
