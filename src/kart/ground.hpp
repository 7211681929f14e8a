#pragma once
// Ground driving: a grounded kart is driven by its vehicle-physics car, the
// kart layer adds height, gravity, walls, floors, jumps, boosts, the
// computer drivers' drift, airborne steering along the racing path, falling
// out and getting stuck.

#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

// The path height under p (horizontally projected) on the segment that
// starts at node i; the segment ends at the last node of an open path.
float path_height_under(const world::CollisionWorld& world, std::size_t i, glm::vec3 p);

// 1.0 when an airborne kart should dive now: the road lies right below it,
// or something stands on the road ahead that it would fly over. Else 0.0.
float test_kart_ledge(const RaceKart& kart, const world::CollisionWorld& world);

// One ground-driving sub-step, after the kart step's common part. May change
// the input (a dive drops the brake, nitro forces the throttle).
void step_ground(RaceKart& kart, KartInput& input, const Stats& stats, const world::CollisionWorld& world, float dt,
                 float clock, std::uint32_t lap_target);

}  // namespace dunevar::kart
