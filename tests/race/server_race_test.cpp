// The vehicle catalogue, the car scaling and the server's race world.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "games/cruisn/cars.hpp"
#include "games/mk64/build.hpp"
#include "games/rom_set.hpp"
#include "race/server_race.hpp"
#include "race/vehicle_catalogue.hpp"
#include "support/cartridge.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

// Every car shares one acceleration, grip and steering, so differences between scaled cars come
// from top speed and flying alone.
world::CarEntry car(std::string id, float top_speed, bool flying = false) {
    world::CarEntry e;
    e.id = std::move(id);
    e.top_speed = top_speed;
    e.acceleration = 500.0f;
    e.grip = 0.9f;
    e.steering = 2.1f;
    e.flying = flying;
    return e;
}

class FakeCars final : public cruisn::CarSource {
public:
    std::string_view car_source_name() const override { return "fake"; }
    std::vector<world::CarEntry> source_cars() const override {
        return {car("CAR_A", 700.0f), car("CAR_B", 760.0f), car("CAR_C", 810.0f)};
    }
};

// Course 1: a kit loop with two item boxes hanging 5 above the floor;
// 16: an arena without a path; 17: a path but no laps; 24: the Test course;
// anything else fails to build.
class FakeCourses final : public world::CourseSource {
public:
    // Counts build_course calls, so a test can prove that a request was refused before any
    // building. It is mutable because build_course is const.
    mutable int builds = 0;

    std::string_view source_name() const override { return "fake"; }
    std::string_view course_game_name(std::size_t) const override { return "Fake"; }
    std::vector<std::string> course_names() const override { return {}; }
    base::Result<world::Course> build_course(std::size_t index) const override {
        ++builds;
        std::vector<world::CollisionTri> floor;
        // A floor 1000 units square at height 0, wide enough for the loop of radius 300 and low
        // enough for the boxes to hang above it.
        support::push_floor_rect(floor, -500.0f, -500.0f, 500.0f, 500.0f, 0.0f);
        switch (index) {
            case 1: {
                std::vector<glm::vec3> path;
                // Forty points spaced 9 degrees apart on the circle, about 47 units from one to
                // the next. The last is not a repeat of the first.
                for (int i = 0; i < 40; ++i) {
                    const float a = 6.2831853f * static_cast<float>(i) / 40.0f;
                    path.push_back({300.0f * std::cos(a), 0.0f, 300.0f * std::sin(a)});
                }
                world::Course c = support::course_of(floor, path);
                c.laps = 3;
                // The boxes hang over path points 0 and 10, at angles 0 and 90 degrees. Their
                // height of 5 makes it visible when the server race puts them down on the floor.
                c.item_boxes = {{300.0f, 5.0f, 0.0f}, {0.0f, 5.0f, 300.0f}};
                c.meshes.resize(2);
                return c;
            }
            case 16: {
                world::Course c = support::course_of(floor);
                c.laps = 0;
                return c;
            }
            case 17: {
                // A straight path of 20 points with zero laps: it shows that having a path is not
                // enough to make a race course.
                world::Course c = support::course_of(floor, support::straight_path({}, {0.0f, 0.0f, -16.0f}, 20));
                c.laps = 0;
                return c;
            }
            case 24:
                // Goes to the real builder with a null first argument; the Test course must build
                // all the same.
                return mk64::build_mk64_course(nullptr, 24);
            default:
                // Tests compare this text word for word, to show that a build error reaches the
                // caller unchanged.
                return base::fail("course {} cannot be built yet", index);
        }
    }
    std::uint32_t default_laps(std::size_t) const override { return 3; }
    std::shared_ptr<const audio::SoundData> sound_data() const override { return nullptr; }
    std::shared_ptr<const mk64::ItemBoxModel> item_box_model() const override { return nullptr; }
    std::shared_ptr<const mk64::PropSet> prop_models() const override { return nullptr; }
    // Two karts, which with the three cars of FakeCars make the 5 that the catalogue size check
    // below starts from.
    std::vector<world::CarEntry> kart_sprites() const override { return {car("MARIO", 810.0f), car("LUIGI", 790.0f)}; }
};

TEST(VehicleCatalogue, CartridgeCarsThenKartsThenTheGamesOwn) {
    // The order is part of the contract, because a roster entry names its car by index into this
    // list. MARIO must be 3, after the three cars, for the room race test to hold.
    const std::vector<world::CarEntry> catalogue = race::build_vehicle_catalogue(FakeCars{}, FakeCourses{});
    std::vector<std::string> ids;
    for (const world::CarEntry& e : catalogue) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"CAR_A", "CAR_B", "CAR_C", "MARIO", "LUIGI", "JESKO", "ARWING",
                                             "BOSSSHIP", "SESTO", "TOURBILLON", "ARWING_RED_BLACK", "ARWING_BLUE_RED",
                                             "SONIC", "SHADOW", "DEVILJIN", "FLASH"}));
}

TEST(ScaleCarPerformance, FromTheReferenceSpeed) {
    // 400 MPH is 400 / 0.35 / 1.45 = 788.17737 course units per second.
    const kart::Stats slow = race::scale_car_performance(car("A", 700.0f), 400.0f);
    // 700 * 788.17737 / 810 = 681.14099. The comparison is exact, so a change in the order of the
    // float operations can fail it by a last digit.
    EXPECT_EQ(slow.top_speed, 681.14099f);
    // The ratio 788.17737 / 810 = 0.973058 applies twice to acceleration: 500 becomes 486.529,
    // then 473.421.
    EXPECT_EQ(slow.acceleration, 473.42139f);
    EXPECT_EQ(slow.grip, 0.9f);
    EXPECT_EQ(slow.steering, 2.1f);
    EXPECT_FALSE(slow.flying);
    // Faster than the reference: capped at the speed setting.
    EXPECT_EQ(race::scale_car_performance(car("B", 900.0f), 400.0f).top_speed, 788.17737f);
    EXPECT_TRUE(race::scale_car_performance(car("C", 810.0f, true), 400.0f).flying);
}

std::shared_ptr<FakeCourses> courses() {
    return std::make_shared<FakeCourses>();
}

TEST(PrepareServerRace, RefusesBadSpeedsBeforeBuilding) {
    // 199.9 and 20000.1 lie just outside the two ends. NaN compares false with everything, so a
    // test for "too low or too high" would let it pass; the check has to ask whether the speed is
    // inside the range.
    for (float speed : {150.0f, 199.9f, 20000.1f, NAN, INFINITY}) {
        SCOPED_TRACE(speed);
        const auto source = courses();
        auto made = race::prepare_server_race(source, FakeCars{}, 1, speed, 7);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().short_form(), "speed must be 200..20,000 MPH");
        // The speed is checked first, so a refused request costs no course build.
        EXPECT_EQ(source->builds, 0);
    }
}

TEST(PrepareServerRace, NeedsARaceCourse) {
    struct Case {
        std::size_t course;
        const char* error;
    };
    // Course 16 has no path and 17 has a path but no laps, and both get the same refusal. Course 5
    // fails earlier, in the builder, and keeps the builder's own message.
    const Case cases[] = {{16, "server needs a race course"},
                          {17, "server needs a race course"},
                          {5, "course 5 cannot be built yet"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.course);
        auto made = race::prepare_server_race(courses(), FakeCars{}, c.course, 400.0f, 7);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().short_form(), c.error);
    }
}

TEST(PrepareServerRace, EightComputerDriversOnTheCourse) {
    const auto source = courses();
    auto made = race::prepare_server_race(source, FakeCars{}, 1, 400.0f, 7);
    ASSERT_TRUE(made.ok()) << made.error().long_form();
    const race::ServerRaceWorld& w = *made;
    ASSERT_EQ(w.catalogue->size(), 5u + race::custom_vehicle_count);
    ASSERT_EQ(w.race.karts.size(), 8u);
    // All eight karts are computer-driven, so there is no human to follow and the focus is set to
    // kart 0 outright.
    EXPECT_EQ(w.race.focus, std::optional<std::size_t>{0});
    EXPECT_EQ(w.race.class_, race::Class::Cc150);
    EXPECT_EQ(w.race.clock, -3.0f);
    EXPECT_EQ(w.race.lap_target, 3u);
    // FakeCourses carries no item tables, so the race must be left without them rather than with
    // empty ones.
    EXPECT_FALSE(w.race.item_tables.has_value());
    ASSERT_EQ(w.config.cars.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const race::RaceKart& k = w.race.karts[i];
        EXPECT_NE(k.driver, race::DriverMode::Human);
        // The kart's car number is an index into the catalogue, which is how the id and the
        // unscaled figures are found again here.
        const world::CarEntry& entry = (*w.catalogue)[k.entry.car];
        EXPECT_EQ(w.config.cars[i].id, entry.id);
        // The config and the race hold their own copies of the scaled stats, and the two must
        // agree kart by kart. Both are checked against one scaling at the race's speed setting.
        EXPECT_EQ(w.config.cars[i].stats, race::scale_car_performance(entry, 400.0f));
        EXPECT_EQ(k.entry.stats, w.config.cars[i].stats);
    }
    EXPECT_TRUE(w.race.humans.empty());
    EXPECT_EQ(w.config.course, 1u);
    EXPECT_EQ(w.config.class_, race::Class::Cc150);
    EXPECT_EQ(w.config.speed, 400.0f);
    EXPECT_EQ(w.config.drift, 1.0f);
    EXPECT_EQ(w.config.stunt, 1.0f);
    EXPECT_TRUE(w.config.road_lock);
    EXPECT_TRUE(w.config.ai);
    EXPECT_EQ(w.course_index, 1u);
    // Pointer comparisons: the race world keeps the very source it was given, and the race inside
    // it uses the same collision world rather than a second copy.
    EXPECT_EQ(w.source, source);
    EXPECT_EQ(w.race.world, w.world);
    // The boxes sit on the floor, every one there.
    EXPECT_EQ(w.box_positions, (std::vector<glm::vec3>{{300.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 300.0f}}));
    // One cooldown per box, in the same order as the positions; zero means that the box is there
    // to be taken.
    EXPECT_EQ(w.cooldowns, (std::vector<float>{0.0f, 0.0f}));

    // The same seed draws the same line-up.
    auto again = race::prepare_server_race(courses(), FakeCars{}, 1, 400.0f, 7);
    ASSERT_TRUE(again.ok());
    // The second call gets a new source object, so the seed and the equal inputs are all that can
    // make the two line-ups match.
    EXPECT_EQ(again->config.cars, w.config.cars);
}

TEST(PrepareServerRace, OnTheTestCourse) {
    // The seed is left to its default, so the test looks at counts and not at which cars were
    // drawn.
    auto made = race::prepare_server_race(courses(), FakeCars{}, 24, 600.0f);
    ASSERT_TRUE(made.ok()) << made.error().long_form();
    EXPECT_EQ(made->race.karts.size(), 8u);
    EXPECT_EQ(made->box_positions.size(), 2u);
}

TEST(NewRoomRace, AFreshRaceFromTheTemplate) {
    auto made = race::prepare_server_race(courses(), FakeCars{}, 1, 400.0f, 7);
    ASSERT_TRUE(made.ok());
    race::ServerRaceWorld tmpl = std::move(*made);
    // The template is dirtied as if it had been played: a box on cooldown and a clock at 50. A new
    // room must show neither.
    tmpl.cooldowns[1] = 4.0f;
    tmpl.race.clock = 50.0f;
    // FakeCourses gives no item tables, so if the room has these, they were carried over from the
    // template. The different row counts, 2 and 3, would reveal a swap of human and computer rows.
    tmpl.race.item_tables = items::ItemTables{std::vector<items::ItemRow>(2), std::vector<items::ItemRow>(3)};
    tmpl.config.cars[2] = network::ConfigCar{"MARIO", tmpl.config.cars[2].stats};
    tmpl.config.cars[3] = network::ConfigCar{"mario", tmpl.config.cars[3].stats};  // no such id: ids match exactly

    auto room = race::new_room_race(tmpl);
    ASSERT_TRUE(room.ok()) << room.error().long_form();
    EXPECT_EQ(room->race.clock, -3.0f);
    ASSERT_EQ(room->race.karts.size(), 8u);
    for (const race::RaceKart& k : room->race.karts) EXPECT_NE(k.driver, race::DriverMode::Human);
    // MARIO follows the three cars and is index 3. The lower-case id matches nothing and falls
    // back to entry 0.
    EXPECT_EQ(room->race.karts[2].entry.car, 3u);
    EXPECT_EQ(room->race.karts[3].entry.car, 0u);
    // The fallback changes only the car. The stats still come from the config, not from entry 0.
    EXPECT_EQ(room->race.karts[3].entry.stats, tmpl.config.cars[3].stats);
    EXPECT_EQ(room->race.item_tables, tmpl.race.item_tables);
    EXPECT_EQ(room->race.focus, std::optional<std::size_t>{0});
    EXPECT_EQ(room->cooldowns, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(room->box_positions, tmpl.box_positions);
    // The world and the catalogue are shared with the template by pointer, so opening a room
    // doesn't copy them. The clock and the cooldowns belong to the room.
    EXPECT_EQ(room->world, tmpl.world);
    EXPECT_EQ(room->catalogue, tmpl.catalogue);
    EXPECT_EQ(room->config, tmpl.config);

    tmpl.config.cars.clear();
    // Without cars in the config there is no roster, and a race needs at least one entry, so the
    // call fails instead of giving an empty room.
    EXPECT_FALSE(race::new_room_race(tmpl).ok());
}

// A cartridge course source: the race hands out the cartridge's item tables,
// rows for human players and rows for computer drivers.
TEST(PrepareServerRace, CartridgeItemTables) {
    // Kept in a local array because the expected number of boxes is read back from it further
    // down.
    const support::KitCourse courses[] = {support::kit_course({.index = 0})};
    const auto source = std::make_shared<const games::RomSet>(support::kit_mk64_image(courses).image(),
                                                              std::make_shared<const cruisn::ExoticaData>());
    const std::optional<items::ItemTables> tables = race::course_item_tables(*source);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->human, support::kit_item_rows(false));
    EXPECT_EQ(tables->computer, support::kit_item_rows(true));
    // A source that isn't a cartridge set gives no value, as opposed to tables without rows.
    EXPECT_FALSE(race::course_item_tables(FakeCourses{}));

    auto made = race::prepare_server_race(source, FakeCars{}, 0, 400.0f, 7);
    ASSERT_TRUE(made.ok()) << made.error().long_form();
    EXPECT_EQ(made->race.item_tables, tables);
    // The cars, the eight karts, the game's own vehicles.
    EXPECT_EQ(made->catalogue->size(), 3u + 8u + race::custom_vehicle_count);
    // The kit course's boxes must all survive the way through the cartridge image and the course
    // build.
    EXPECT_EQ(made->box_positions.size(), courses[0].item_boxes.size());
    auto room = race::new_room_race(*made);
    ASSERT_TRUE(room.ok());
    EXPECT_EQ(room->race.item_tables, tables);
}

}  // namespace

namespace {

// Every box within `reach` on the ground of (x, z), as the room step measures it.
std::vector<std::uint32_t> boxes_within(const std::vector<glm::vec3>& boxes, float x, float z, float reach) {
    // The plain scan that the index is measured against. Height is left out and the comparison is
    // strict, so a box exactly at the reach is not listed. A NaN position gives a NaN distance,
    // which is never below the reach, so such a box is not listed either.
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const float dx = x - boxes[i].x, dz = z - boxes[i].z;
        if (std::sqrt(dx * dx + dz * dz) < reach) out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

}  // namespace

TEST(ItemBoxIndex, GivesEveryBoxInReach) {
    // Boxes on both sides of cell edges and of the origin, stacked ones, and
    // one that is not a number.
    std::vector<glm::vec3> boxes;
    for (float x : {-130.0f, -64.0f, -63.9f, -1.0f, 0.0f, 17.9f, 63.9f, 64.0f, 64.1f, 200.0f}) {
        for (float z : {-64.0f, -0.5f, 0.0f, 40.0f, 127.9f}) boxes.push_back({x, 3.0f, z});
    }
    // Stands straight above the box at (0, 3, 0), so both must turn up for the same ground
    // position whatever their height.
    boxes.push_back({0.0f, 90.0f, 0.0f});
    boxes.push_back({NAN, 0.0f, 0.0f});
    const race::ItemBoxIndex index(boxes);
    EXPECT_EQ(index.size(), boxes.size());
    // The sweep runs past the boxes on all sides by more than the reach of 18, so positions with
    // no box nearby are queried as well.
    for (float x = -160.0f; x <= 230.0f; x += 6.5f) {
        for (float z = -90.0f; z <= 150.0f; z += 5.5f) {
            std::vector<std::uint32_t> near;
            index.near(x, z, 18.0f, near);
            // binary_search needs ascending order, and this test doesn't count on the order in
            // which near gives its results.
            std::sort(near.begin(), near.end());
            // Checked in one direction only: near may give boxes that are too far away, but must
            // not miss one in reach. Whoever uses the list still has to measure the distance.
            for (std::uint32_t i : boxes_within(boxes, x, z, 18.0f)) {
                EXPECT_TRUE(std::binary_search(near.begin(), near.end(), i)) << x << ", " << z << ": box " << i;
            }
        }
    }
}

TEST(ItemBoxIndex, PositionsFarOutOrNotANumberGetEveryBox) {
    const std::vector<glm::vec3> boxes{{0.0f, 0.0f, 0.0f}, {5000.0f, 0.0f, 0.0f}, {3.0e6f, 0.0f, 0.0f}};
    const race::ItemBoxIndex index(boxes);
    // The second component holds z. Converting NaN or infinity to an integer is undefined in C++,
    // so such positions can't be turned into a cell and get the full list instead, as does a
    // position 3 million units out.
    for (const glm::vec2 p : {glm::vec2{NAN, 0.0f}, glm::vec2{0.0f, INFINITY}, glm::vec2{3.0e6f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        std::vector<std::uint32_t> near;
        index.near(p.x, p.y, 18.0f, near);
        // Compared without sorting, so the full list must come in index order.
        EXPECT_EQ(near, (std::vector<std::uint32_t>{0, 1, 2}));
    }
    std::vector<std::uint32_t> near;
    // An ordinary position still gets a short list: box 1 is 10 units away, and boxes 0 and 2 are
    // left out. Without this check an index that gave every box each time would pass.
    index.near(4990.0f, 0.0f, 18.0f, near);
    EXPECT_EQ(near, (std::vector<std::uint32_t>{1}));
}

TEST(ItemBoxIndex, ServerCoursesCarryTheirIndex) {
    auto course = mk64::build_mk64_course(nullptr, 24);
    ASSERT_TRUE(course.ok());
    const race::ServerCourse kept = race::server_course(std::move(*course));
    // Asserted before the size check, which follows the pointer. The index must cover as many
    // boxes as the course keeps, since its results are positions in that list.
    ASSERT_TRUE(kept.box_index);
    EXPECT_EQ(kept.box_index->size(), kept.boxes.size());
}
