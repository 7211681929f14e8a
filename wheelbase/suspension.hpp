#pragma once
// The vertical side of the car step: the jump state, the launch over a
// crest, wheel loads with load transfer, downforce and caster jacking, body
// roll and pitch, suspension travel, bump stops and the damage they cause,
// camber and its grip factor, curb bumps and the landing kick.

#include <array>

#include "wheelbase/car.hpp"
#include "wheelbase/step_frame.hpp"

namespace wheelbase {

// Per archetype (SuspensionArchetype order): how much bottoming and landing
// energy a corner takes per unit of lost health.
inline constexpr std::array<float, archetype_count> BOTTOMING_STRENGTH = {330, 870, 450, 600, 270, 1320};
inline constexpr std::array<float, archetype_count> LANDING_STRENGTH = {1375, 3625, 1875, 2500, 1125, 5500};

// Sub-step 2: the jump state falls on its own gravity and lands.
void integrate_jump(Car& car, StepFrame& f);

// Sub-step 6: road inputs, crest launch, loads, roll and pitch, suspension,
// damage, camber and the final wheel loads.
void update_loads(Car& car, StepFrame& f);

}  // namespace wheelbase
