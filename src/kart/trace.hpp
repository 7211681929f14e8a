#pragma once
// Kart diagnostics on standard error, written while DUNEVAR_DEBUG is defined
// (looked up at every event, so it can be switched on in a running race).

#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

bool kart_debug_enabled();

// A driving kart fell out of the course; `fall` is the course's fall-out height there.
void trace_respawn(const RaceKart& kart, float fall);

// A driving kart has stalled for 3 s: where, why, and the walls ahead.
void trace_stuck(const RaceKart& kart, const KartInput& input, const world::CollisionWorld& world);

// A kart is lost or has made no progress; `off` is its distance from its path node.
void trace_lost(const RaceKart& kart, float off);

}  // namespace dunevar::kart
