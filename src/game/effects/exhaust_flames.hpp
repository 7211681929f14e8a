#pragma once
// The exhaust cones behind a car burn while its kart boosts or holds nitro
// and flicker in length, each kart and cone out of step with the others.

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"

namespace dunevar::game {

// The cone's length factor at engine time t (seconds), in [0.75, 1.1].
float flame_stretch(float t, std::uint64_t kart, std::uint8_t kind);

// The cone's translation at stretch s: its base stays at the base point
// while it grows backwards.
glm::vec3 flame_offset(const Flame& flame, float stretch);

// Every frame on the Race screen, right after the player control.
void animate_exhaust_flames(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                            engine::Query<const Flame, engine::Transform, engine::Visibility> flames);

}  // namespace dunevar::game
