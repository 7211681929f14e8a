#pragma once
// The guided mode of courses whose road leaves the horizontal (loops,
// corkscrews): every kart slides along the racing path at a speed it
// controls, keeps a sideways offset it steers, and takes position, up,
// heading and velocity from the interpolated guide frames. No walls, floors
// or fall-out apply.

#include <cstdint>

#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

// The world carries one guide frame per path node.
bool has_guide_frames(const world::CollisionWorld& world);

// One guided sub-step, after the kart step's common part; ends with the lap count.
void step_guided(RaceKart& kart, const KartInput& input, const Stats& stats, const world::CollisionWorld& world,
                 float dt, float clock, std::uint32_t lap_target);

}  // namespace dunevar::kart
