#pragma once
// Aerial tricks and the switches between driving and flight: contact and
// take-off flips, the stunts a player asks for, take-off and landing, the
// body orientation for display, and the double-tap detector that turns
// button double-taps into stunt requests.

#include <array>
#include <cstdint>

#include <glm/gtc/quaternion.hpp>

#include "kart/race_kart.hpp"
#include "wire/race_records.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

using network::FlightStunt;

inline constexpr float flip_time = 1.1f;              // seconds a flip or stunt runs
inline constexpr std::uint32_t curled_flag = 0x80000000u;  // top bit of `flips`

// Starts a stunt; false (and nothing changed) when the kart may not do it now.
// `strength` is the race's stunt strength.
bool start_flight_stunt(RaceKart& kart, FlightStunt stunt, float strength);

// Knocks the kart into a flip, unless one runs or it is respawning.
void launch_kart_flip(RaceKart& kart, float strength);

// The take-off flip: a kart that just left the ground while boosting flips,
// keeping its own vertical speed and air-side state. True when it flipped.
bool flip_on_take_off(RaceKart& kart, bool was_grounded, bool allowed, float strength);

// Into flight at flight_altitude above the current height; drops the car.
void take_off_kart(RaceKart& kart);

// Back onto the floor (or the path height) under a flying kart; drops the car.
void land_flying_kart(RaceKart& kart, const world::CollisionWorld& world);

// Turn by yaw about +y, then tilt onto `up`.
glm::quat kart_rotation(const RaceKart& kart);

inline constexpr std::uint8_t no_double_tap = 255;
inline constexpr double double_tap_window = 0.3;  // seconds between the two taps

// Per watched player: three channels, each armed by a first tap.
struct DoubleTapState {
    std::array<bool, 3> armed{};
    std::array<double, 3> first_tap{};  // seconds
    std::array<bool, 3> previous{};     // buttons of the last call
};

// The channel (0..2) whose button was tapped twice within the window in this
// call, the highest if several; no_double_tap otherwise. Disabled, it
// forgets half-finished taps.
std::uint8_t detect_double_tap(DoubleTapState& state, const std::array<bool, 3>& buttons, double time,
                               bool enabled);

}  // namespace dunevar::kart
