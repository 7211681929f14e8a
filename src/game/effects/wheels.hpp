#pragma once
// The wheels of vehicle models roll with their kart's forward speed and the
// front ones steer with the drift angle.

#include <glm/gtc/quaternion.hpp>

#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/frame_step.hpp"

namespace dunevar::game {

// Rolls `wheel` by dt for its kart and returns its rotation: the steer
// about the vertical axis, then the roll about the axle (local x). A kart in
// the air keeps its last rolling speed; a respawning kart's wheels stand.
glm::quat advance_wheel(Wheel& wheel, const kart::RaceKart& kart, float dt);

// Every frame on the Race screen, after the player control; wheels whose
// car has no kart in the race are left alone.
void animate_wheels(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot,
                    engine::OptRes<ActiveRace> active, engine::Query<Wheel, engine::Transform> wheels,
                    engine::Query<const Car> cars);

}  // namespace dunevar::game
