#pragma once
// The headless race test (--racetest): a whole eight-kart race on every
// course that has laps, with computer drivers in seven slots and the
// player's slot on the road assist, run through the race world and
// advance_race exactly as the game runs it, one result line per course.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/tool_io.hpp"
#include "race/race.hpp"
#include "world/car_entry.hpp"
#include "world/collision_world.hpp"

namespace dunevar::world {
class CourseSource;
}
namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::race {

inline constexpr std::size_t test_grid_size = 8;
inline constexpr std::size_t test_player_slot = 7;
inline constexpr float test_frame = 1.0f / 60.0f;      // seconds of race time per frame
inline constexpr float item_handout_interval = 3.0f;  // seconds between item-box touches with items on

using base::ToolIo;

// The eight grid slots: slot k < 7 drives catalogue entry 3k mod n, the
// player's slot 7 the chosen car, else entry 21 (21 mod n on a shorter
// catalogue). A speed cap in miles per hour scales every car as a room's
// speed setting does. The catalogue must not be empty.
std::vector<RaceEntry> build_test_grid(std::span<const world::CarEntry> catalogue, std::optional<std::size_t> chosen,
                                       std::optional<float> speed_cap);

// One text per kart in standings order: "*" before the player's kart, then
// its finish time with one decimal, or "DNF".
std::vector<std::string> format_standings_entries(std::span<const std::size_t> standings, const Race& race,
                                                  std::size_t player);

// laps x L / 350 + 120 seconds, at least 300, L the length of the world's
// path as a closed loop.
float race_test_time_limit(const world::CollisionWorld& world);

// The speed cap of a DUNEVAR_SPEED_MPH text: nothing when it does not read
// as a number, or is not a finite value above zero (such a cap would stop
// every kart, or let none be capped, and no race could be judged by it).
std::optional<float> parse_speed_cap(std::optional<std::string_view> text);

// The race a course gets: the grid on the world, computer drivers on Hard,
// clock at zero.
base::Result<Race> new_race_test_race(world::CollisionWorld world, std::span<const RaceEntry> grid);

struct TestRaceCounts {
    std::size_t items_used = 0;
    std::size_t hits = 0;
};

// Runs frames of test_frame seconds until the clock reaches `limit` or every
// kart has finished. With items on, every kart touches an item box each
// item_handout_interval seconds (when it holds nothing) and the player fires
// in half-second pulses.
TestRaceCounts drive_test_race(Race& race, float limit, bool items_on);

// The mode: success, the first course's build error, or "{} race(s) did not
// finish". `args` are the process arguments; the value after --racetest
// chooses one course.
base::Status run_race_test(std::span<const std::string> args, const world::CourseSource& courses,
                           const cruisn::CarSource& cars, const ToolIo& io);

// The mode over a catalogue of the caller's; run_race_test's is the
// Exotica cars and the game's own vehicles, without the karts.
base::Status run_race_test_over(std::span<const std::string> args, const world::CourseSource& courses,
                                std::span<const world::CarEntry> catalogue, const ToolIo& io);

}  // namespace dunevar::race
