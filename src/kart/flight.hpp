#pragma once
// The flight model of vehicles whose stats fly: they hover at a chosen height
// above the ground under them, are steered directly, slide along walls and
// drop under obstacles. No vehicle-physics car is involved.

#include <cstdint>

#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

inline constexpr float cruise_altitude = 44.0f;  // flight height when not diving

// The speed after dt of a kart moved without a car (flight, guided track):
// throttle or boost accelerate it toward its cap (1.45 x top_speed while
// boosting, at 2.2 x the acceleration) and bring it down to a lowered cap;
// without either it coasts.
float driven_speed(float speed, float throttle, bool boosting, const Stats& stats, float dt);

// Eases flight_altitude toward 44 - 30 x dive (dive 0..1): quickly down, slowly up.
void ease_flight_altitude(RaceKart& kart, float dive, float dt);

// One flight sub-step, after the kart step's common part and the take-off.
void step_flight(RaceKart& kart, const KartInput& input, const Stats& stats, const world::CollisionWorld& world,
                 float dt, float clock, std::uint32_t lap_target);

}  // namespace dunevar::kart
