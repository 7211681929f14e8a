/*
 * Builds the race worlds a server runs and finds the item boxes near a point. prepare_server_race
 * checks the speed, builds the course, cuts it down to collision and boxes, picks a lineup, and
 * fills a Race and its RaceConfig from that same lineup. new_room_race takes such a result as a
 * template and makes a fresh Race from its config, sharing the world, catalogue and box index.
 * ItemBoxIndex sorts box numbers by grid cell, so a query looks at a few cells instead of the full
 * list.
 */
#include "race/server_race.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "games/mk64/props.hpp"
#include "lineup/lineup.hpp"
#include "race/vehicle_catalogue.hpp"
#include "world/cell_grid.hpp"
#include "world/queries.hpp"

namespace dunevar::race {

namespace {

constexpr float min_speed_mph = 200.0f;
constexpr float max_speed_mph = 20000.0f;
constexpr float countdown = 3.0f;
constexpr std::size_t computer_slot = 7;  // the slot new_race gives a local player

// Focus on kart 0 and every kart computer-driven until members take slots.
void hand_field_to_computers(Race& race) {
    race.focus = 0;
    // new_race gives this slot to a local player, so it has to be handed over after each new_race
    // call. A field of seven karts or fewer has no such slot.
    if (race.karts.size() > computer_slot) hand_kart_to_computer(race, computer_slot);
}

// Beyond this the cell arithmetic of a query rounds: such positions ask
// every box.
constexpr float max_indexed_coordinate = 1048576.0f;

// Both halves go through uint32 first. A negative z widened directly would fill the upper half
// with ones and wipe out x; as written, cell (2, -1) becomes 0x00000002FFFFFFFF.
std::uint64_t cell_key(std::int32_t x, std::int32_t z) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(z);
}

}  // namespace

// Stores box numbers and cells, not positions, so the index fits only the list it was built from,
// in that order.
ItemBoxIndex::ItemBoxIndex(std::span<const glm::vec3> boxes) : count_(boxes.size()) {
    entries_.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        entries_.push_back({cell_key(world::cell_of(boxes[i].x), world::cell_of(boxes[i].z)),
                            static_cast<std::uint32_t>(i)});
    }
    // Brings the boxes of one cell together. The binary search in near relies on this same order,
    // cell first and then box number.
    std::sort(entries_.begin(), entries_.end());
}

// Appends candidates to out without clearing it. The result can hold boxes beyond reach, so the
// caller still has to measure the distance.
void ItemBoxIndex::near(float x, float z, float reach, std::vector<std::uint32_t>& out) const {
    // A margin of one unit covers the rounding of the caller's distance.
    const float r = reach + 1.0f;
    // Written as a negated test so that a NaN coordinate or reach also ends up asking all boxes.
    // Keeping r below one cell size limits the search to at most three cells per axis, nine in
    // all.
    if (!(std::fabs(x) <= max_indexed_coordinate && std::fabs(z) <= max_indexed_coordinate && r < world::cell_size)) {
        for (std::size_t i = 0; i < count_; ++i) out.push_back(static_cast<std::uint32_t>(i));
        return;
    }
    for (std::int32_t cx = world::cell_of(x - r); cx <= world::cell_of(x + r); ++cx) {
        for (std::int32_t cz = world::cell_of(z - r); cz <= world::cell_of(z + r); ++cz) {
            const std::uint64_t key = cell_key(cx, cz);
            // Box number 0 is the lowest possible in a cell, so the search lands on the cell's
            // first entry, or past it when the cell is empty.
            auto at = std::lower_bound(entries_.begin(), entries_.end(), Entry{key, 0});
            for (; at != entries_.end() && at->cell == key; ++at) out.push_back(at->box);
        }
    }
}

std::optional<ItemTables> course_item_tables(const world::CourseSource& source) {
    const std::shared_ptr<const mk64::PropSet> props = source.prop_models();
    if (!props) return std::nullopt;
    return ItemTables{props->player_items, props->computer_items};
}

ServerCourse server_course(world::Course course) {
    // The server draws nothing: only the collision and the item boxes stay.
    course.meshes = {};
    course.textures = {};
    course.models = {};
    course.props = {};
    course.sky = {};
    course.sky_textures = {};
    course.draw_lists = {};
    // Taken out before the course is moved into the collision world, as it could not be read
    // afterwards.
    const std::vector<glm::vec3> boxes = std::move(course.item_boxes);
    ServerCourse out;
    out.world = std::make_shared<const world::CollisionWorld>(world::build_collision_world(std::move(course)));
    out.boxes = world::drop_onto_floor(*out.world, boxes);
    // Built from the dropped positions, so a number from the index refers to an element of
    // out.boxes.
    out.box_index = std::make_shared<const ItemBoxIndex>(out.boxes);
    return out;
}

base::Result<ServerRaceWorld> prepare_server_race(std::shared_ptr<const world::CourseSource> source,
                                                  const cruisn::CarSource& cars, std::size_t course_index,
                                                  float speed, std::uint64_t lineup_seed) {
    // The pointer is fetched before source is moved away, which would leave it null. The course
    // source stays alive because the called overload owns it while the catalogue is made, and a
    // null source is refused there before the maker runs.
    const world::CourseSource* courses = source.get();
    return prepare_server_race(
        std::move(source), [&] { return build_vehicle_catalogue(cars, *courses); }, course_index, speed,
        lineup_seed);
}

base::Result<ServerRaceWorld> prepare_server_race(std::shared_ptr<const world::CourseSource> source,
                                                  const CatalogueMaker& make_catalogue, std::size_t course_index,
                                                  float speed, std::uint64_t lineup_seed) {
    if (!(std::isfinite(speed) && speed >= min_speed_mph && speed <= max_speed_mph)) {
        return base::fail("speed must be 200..20,000 MPH");
    }
    if (!source) return base::fail("server needs a course source");
    TRY_ASSIGN(world::Course course, source->build_course(course_index));
    if (course.path.empty() || course.laps == 0) return base::fail("server needs a race course");

    ServerCourse kept = server_course(std::move(course));
    std::shared_ptr<const world::CollisionWorld> world = std::move(kept.world);

    auto catalogue = std::make_shared<const std::vector<world::CarEntry>>(make_catalogue());
    if (catalogue->empty()) return base::fail("server needs at least one vehicle");
    const std::vector<std::string_view> ids = lineup::catalogue_ids(std::span<const world::CarEntry>(*catalogue));
    const std::vector<std::size_t> lineup =
        lineup::build_lineup(ids, lineup::character_car_indices(ids), room_karts, lineup_seed);

    // Both lists are filled in lineup order, so slot i means the same car in the race and in the
    // config. The stats in the config are already scaled to the speed and must not be scaled
    // again.
    std::vector<RaceEntry> roster;
    network::RaceConfig config;
    for (std::size_t index : lineup) {
        const world::CarEntry& car = (*catalogue)[index];
        const kart::Stats stats = scale_car_performance(car, speed);
        roster.push_back(RaceEntry{index, stats});
        config.cars.push_back(network::ConfigCar{car.id, stats});
    }
    TRY_ASSIGN(Race race, new_race(world, roster, Class::Cc150, countdown));
    hand_field_to_computers(race);
    race.item_tables = course_item_tables(*source);

    config.course = course_index;
    config.class_ = Class::Cc150;
    config.speed = speed;
    config.drift = 1.0f;
    config.stunt = 1.0f;
    config.ai = true;  // computer drivers fill the slots no member holds
    config.road_lock = true;

    ServerRaceWorld out;
    out.race = std::move(race);
    out.config = std::move(config);
    out.catalogue = std::move(catalogue);
    out.box_positions = std::move(kept.boxes);
    out.box_index = std::move(kept.box_index);
    // One cooldown per box, in the order of box_positions. The count is read from out because
    // kept.boxes has been moved from.
    out.cooldowns.assign(out.box_positions.size(), 0.0f);
    out.world = std::move(world);
    out.source = std::move(source);
    out.course_index = course_index;
    return out;
}

base::Result<ServerRaceWorld> prepare_server_race(std::shared_ptr<const world::CourseSource> source,
                                                  const cruisn::CarSource& cars, std::size_t course_index,
                                                  float speed) {
    return prepare_server_race(std::move(source), cars, course_index, speed, lineup::next_lineup_seed());
}

base::Result<ServerRaceWorld> new_room_race(const ServerRaceWorld& tmpl) {
    std::vector<RaceEntry> roster;
    roster.reserve(tmpl.config.cars.size());
    for (const network::ConfigCar& car : tmpl.config.cars) {
        // Finds the catalogue index again by car id. With no match or no catalogue it stays 0,
        // while the stats still come from the config.
        std::uint64_t index = 0;
        if (tmpl.catalogue) {
            for (std::size_t i = 0; i < tmpl.catalogue->size(); ++i) {
                if ((*tmpl.catalogue)[i].id == car.id) {
                    index = i;
                    break;
                }
            }
        }
        roster.push_back(RaceEntry{index, car.stats});
    }
    TRY_ASSIGN(Race race, new_race(tmpl.world, roster, tmpl.config.class_, countdown));
    // Copied from the template, which saves asking the course source for its props again.
    race.item_tables = tmpl.race.item_tables;
    hand_field_to_computers(race);

    ServerRaceWorld out;
    out.race = std::move(race);
    out.config = tmpl.config;
    out.catalogue = tmpl.catalogue;
    out.world = tmpl.world;
    out.source = tmpl.source;
    out.course_index = tmpl.course_index;
    out.box_positions = tmpl.box_positions;
    out.box_index = tmpl.box_index;
    // Fresh cooldowns per room, so a box taken in one room does not affect another room made from
    // the same template.
    out.cooldowns.assign(out.box_positions.size(), 0.0f);
    return out;
}

}  // namespace dunevar::race
