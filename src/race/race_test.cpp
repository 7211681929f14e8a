/*
 * Races a full grid on the courses that have laps and judges each race by whether all karts got a
 * finish time. run_race_test builds the catalogue and passes it to run_race_test_over, which makes
 * a collision world, a grid and a Race per course. drive_test_race pushes that Race through
 * advance_race until the field is home or the time limit passes, and the report is then read from
 * the same Race. A course that fails to build ends the run at once, while an unfinished race is
 * counted and turned into an error at the end.
 */
#include "race/race_test.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include "base/parse.hpp"
#include "base/text.hpp"
#include "platform/arguments.hpp"
#include "race/race_step.hpp"
#include "race/server_race.hpp"
#include "race/standings.hpp"
#include "race/vehicle_catalogue.hpp"
#include "world/course_source.hpp"
#include "world/queries.hpp"

namespace dunevar::race {

namespace {

constexpr std::size_t default_player_car = 21;
constexpr float min_time_limit = 300.0f;  // seconds

// Returns the first match. An unknown id gives nothing, which build_test_grid takes as a request
// for the default car.
std::optional<std::size_t> find_car(std::span<const world::CarEntry> catalogue, std::string_view id) {
    for (std::size_t i = 0; i < catalogue.size(); ++i)
        if (world::same_car_id(catalogue[i].id, id)) return i;
    return std::nullopt;
}

std::string debug_line(const RaceKart& k, std::size_t nodes) {
    return fmt::format("  lap {} node {}/{} pos ({},{},{}) speed {} grounded {} respawning {}\n", k.lap, k.node, nodes,
                       base::fixed(k.pos.x, 0), base::fixed(k.pos.y, 0), base::fixed(k.pos.z, 0),
                       base::fixed(glm::length(k.vel), 0), k.grounded, base::fixed(k.respawning, 1));
}

}  // namespace

std::vector<RaceEntry> build_test_grid(std::span<const world::CarEntry> catalogue, std::optional<std::size_t> chosen,
                                       std::optional<float> speed_cap) {
    const std::size_t n = catalogue.size();
    std::vector<RaceEntry> grid;
    grid.reserve(test_grid_size);
    for (std::size_t k = 0; k < test_grid_size; ++k) {
        // Steps of three spread the slots over the catalogue: ten cars give 0, 3, 6, 9, 2, 5, 8
        // for slots 0 to 6. Short catalogues repeat cars. An empty one would divide by zero, which
        // run_race_test_over rules out first.
        std::size_t index = (3 * k) % n;
        // chosen is used as it comes, so it must be a valid catalogue index. With 15 cars and no
        // choice the player gets 21 % 15 = 6.
        if (k == test_player_slot) index = chosen ? *chosen : n > default_player_car ? default_player_car : default_player_car % n;
        const world::CarEntry& car = catalogue[index];
        Stats stats{car.flying, car.top_speed, car.acceleration, car.grip, car.steering};
        if (speed_cap) stats = scale_car_performance(car, *speed_cap);
        grid.push_back(RaceEntry{index, stats});
    }
    return grid;
}

std::vector<std::string> format_standings_entries(std::span<const std::size_t> standings, const Race& race,
                                                  std::size_t player) {
    std::vector<std::string> out;
    out.reserve(standings.size());
    for (const std::size_t i : standings) {
        const char* marker = i == player ? "*" : "";
        const std::optional<float>& finish = race.karts[i].finish;
        out.push_back(finish ? fmt::format("{}{}", marker, base::fixed(*finish, 1)) : fmt::format("{}DNF", marker));
    }
    return out;
}

float race_test_time_limit(const world::CollisionWorld& world) {
    const float length = world::closed_path_length(world.nodes);
    // A kart averaging 350 units per second over the whole distance has 120 seconds to spare.
    // Three laps of 14000 units give 240, raised to 300; five laps of 21000 give 420.
    return std::max(static_cast<float>(world.laps) * length / 350.0f + 120.0f, min_time_limit);
}

std::optional<float> parse_speed_cap(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::optional<float> mph = base::parse_f32(*text);
    // Nothing here means an uncapped race, not an error: a text of "0" leaves the cars with their
    // catalogue stats.
    if (!mph || !std::isfinite(*mph) || !(*mph > 0.0f)) return std::nullopt;
    return mph;
}

base::Result<Race> new_race_test_race(world::CollisionWorld world, std::span<const RaceEntry> grid) {
    TRY_ASSIGN(Race race, new_test_race(std::move(world), grid, Class::Cc150, 0.0f));
    race.difficulty = AiDifficulty::Hard;
    return race;
}

TestRaceCounts drive_test_race(Race& race, float limit, bool items_on) {
    TestRaceCounts counts;
    float next_handout = item_handout_interval;
    // advance_race adds the frame to the clock even when it runs no sub-step, so the limit is
    // reached even if no kart moves.
    while (race.clock < limit && !all_finished(race)) {
        if (items_on && race.clock > next_handout) {
            // What touching an item box does: a roulette for every kart that holds nothing.
            for (std::size_t i = 0; i < race.karts.size(); ++i) start_item_roulette(race, i);
            // Adding to the due time instead of restarting from the clock keeps the handouts at 3,
            // 6, 9 seconds without drift from frame length.
            next_handout += item_handout_interval;
        }
        KartInput input;
        // Twice the clock, cut to a whole number, is even while pressed: 0.3 gives 0 and presses,
        // 0.7 gives 1 and releases, 1.2 gives 2 and presses again.
        input.throttle = 1.0f;
        // Half a second pressed, half a second released.
        input.item = items_on && static_cast<std::int64_t>(2.0f * race.clock) % 2 == 0;
        advance_race(race, test_frame, input, true);
        // Events pile up over the sub-steps of a frame. They are counted and then cleared before
        // the next frame, or the same hit would be counted again.
        for (const ItemEvent& e : race.events) {
            counts.items_used += std::holds_alternative<network::item_event::Used>(e) ? 1 : 0;
            counts.hits += std::holds_alternative<network::item_event::Hit>(e) ? 1 : 0;
        }
        race.events.clear();
    }
    return counts;
}

base::Status run_race_test(std::span<const std::string> args, const world::CourseSource& courses,
                           const cruisn::CarSource& cars, const ToolIo& io) {
    const std::vector<world::CarEntry> catalogue = build_race_test_catalogue(cars);
    return run_race_test_over(args, courses, catalogue, io);
}

base::Status run_race_test_over(std::span<const std::string> args, const world::CourseSource& courses,
                                std::span<const world::CarEntry> catalogue, const ToolIo& io) {
    const std::optional<std::uint64_t> only = platform::unsigned_arg_value(args, "--racetest");
    if (catalogue.empty()) return base::fail("the race test needs at least one vehicle");
    std::optional<std::size_t> chosen;
    if (const auto id = io.text("DUNEVAR_CAR")) chosen = find_car(catalogue, *id);

    std::int32_t unfinished = 0;
    const std::vector<std::string> names = courses.course_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (only && *only != i) continue;
        TRY_ASSIGN(world::Course course, courses.build_course(i));
        if (course.laps == 0) continue;  // battle arenas
        world::CollisionWorld built = world::build_collision_world(course);
        // Drops the course data before the long race, since from here on only the collision world
        // is used. The world must therefore not point into course.
        course = {};

        const std::optional<std::string> speed_text = io.text("DUNEVAR_SPEED_MPH");
        const std::vector<RaceEntry> grid = build_test_grid(catalogue, chosen, parse_speed_cap(speed_text));
        TRY_ASSIGN(Race race, new_race_test_race(std::move(built), grid));
        const bool items_on = io.defined("DUNEVAR_ITEMS");
        if (items_on) race.item_tables = course_item_tables(courses);

        const TestRaceCounts counts = drive_test_race(race, race_test_time_limit(*race.world), items_on);
        if (items_on)
            io.out(fmt::format("   items used {}, hits {}, on track {}\n", counts.items_used, counts.hits, race.shots.size()));

        const std::vector<std::size_t> standings = race_standings(race);
        const std::size_t player = focus_kart(race);
        if (io.defined("DUNEVAR_DEBUG")) {
            for (const RaceKart& k : race.karts) io.detail(debug_line(k, race.world->nodes.size()));
        }
        std::size_t finished = 0;
        std::uint64_t rescues = 0;
        for (const RaceKart& k : race.karts) {
            // Counts karts by their finish time, which step_one_kart sets when the last lap ends,
            // and not by the finished flag.
            finished += k.finish ? 1 : 0;
            rescues += k.respawns;
        }
        if (race.karts[player].flying)
            io.out(fmt::format("   Arwing flight: player rescues {}\n", race.karts[player].respawns));
        if (finished < test_grid_size) ++unfinished;
        const auto at = std::find(standings.begin(), standings.end(), player);
        // Places count from 1: a player at index 2 of the standings is shown as P3.
        const std::size_t place = at == standings.end() ? 1 : 1 + static_cast<std::size_t>(at - standings.begin());
        io.out(fmt::format("{:2} {:24} {} finished {}/{} player P{} rescues {:3} | {}\n", i, names[i],
                           finished == test_grid_size ? "OK  " : "FAIL", finished, test_grid_size, place, rescues,
                           fmt::join(format_standings_entries(standings, race, player), " ")));
    }
    // Reported after the loop, so one failed race does not keep the later courses from being run
    // and printed.
    if (unfinished > 0) return base::fail("{} race(s) did not finish", unfinished);
    return base::ok();
}

}  // namespace dunevar::race
