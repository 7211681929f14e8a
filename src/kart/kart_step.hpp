#pragma once
// One kart's simulation sub-step: the common part (nitro, timers, spin-out,
// shrink, Star, respawn countdown and placement), then one of the three
// motion models (guided track, flight, ground driving), each ending with the
// progress and lap rules.

#include <cstdint>

#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

// Advances the kart by dt seconds at race time `clock`. The input and the
// stats copy may be changed (nitro forces the throttle, a spin clears the
// input, a shrink lowers the stats). A step that is not a finite time of 0
// or more is refused and changes nothing. lap_target: 0 counts no laps,
// endless_laps never finishes.
void step_kart(RaceKart& kart, KartInput& input, Stats stats, const world::CollisionWorld& world, float dt,
               float clock, std::uint32_t lap_target);

// step_kart with the course's own lap count.
void step_kart_with_course_laps(RaceKart& kart, KartInput& input, Stats stats, const world::CollisionWorld& world,
                                float dt, float clock);

// Puts a kart whose respawn countdown ran out back on the course: on the
// first good floor within 60 path nodes from its node, else at its safe spot.
void place_respawned_kart(RaceKart& kart, const world::CollisionWorld& world);

}  // namespace dunevar::kart
