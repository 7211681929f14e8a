#pragma once
// The vehicle catalogue in its one fixed order, the same for the game, the
// dedicated server and the race test so catalogue indices agree everywhere:
// the Cruis'n Exotica cars, the Mario Kart 64 drivers, then the game's own
// vehicles (the race test leaves the drivers out). And the rule that turns
// a catalogue car into race stats at a speed setting.

#include <vector>

#include "kart/race_kart.hpp"
#include "world/car_entry.hpp"
#include "world/course_source.hpp"

namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::race {

using world::CarEntry;

// Handling numbers of the catalogue are scaled from this top speed.
inline constexpr float reference_top_speed = 810.0f;

inline constexpr std::size_t custom_vehicle_count = 11;

// The game's own vehicles in their fixed order after the cartridge vehicles:
// JESKO, ARWING, BOSSSHIP, SESTO, TOURBILLON, ARWING_RED_BLACK,
// ARWING_BLUE_RED, SONIC, SHADOW, DEVILJIN, FLASH. Every call builds fresh
// models from the program's packed assets, except that the four imported
// characters share their slot's model (none without a file: the entry is
// kept all the same).
std::vector<CarEntry> custom_vehicle_entries();

// The catalogue of the game and of the dedicated server: the cars of the
// car source, the karts of the course source, then custom_vehicle_entries().
std::vector<CarEntry> build_vehicle_catalogue(const cruisn::CarSource& cars, const world::CourseSource& courses);

// The catalogue of the headless race test: the same without the karts.
std::vector<CarEntry> build_race_test_catalogue(const cruisn::CarSource& cars);

// A speed setting of `mph` miles per hour in course units per second.
float course_speed_of_mph(float mph);

// A catalogue car's stats at a speed cap of `mph`: top speed scaled from the
// reference top speed and capped at the speed, acceleration by the square
// of the same factor; grip, steering and flight as the car has them.
kart::Stats scale_car_performance(const CarEntry& car, float mph);

}  // namespace dunevar::race
