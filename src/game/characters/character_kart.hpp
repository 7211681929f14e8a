#pragma once
// The race kart that drives a character's car entity: the kart at the slot
// named by the car's Car component, when a race runs and the slot lies
// within it. The turntable's car has no Car, so it has no kart.

#include "engine/entity.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "kart/flips.hpp"

namespace dunevar::game::sonic {

inline const kart::RaceKart* character_kart(const ActiveRace* active, const engine::Query<const Car>& cars,
                                            engine::Entity car) {
    if (!active) return nullptr;
    auto found = cars.get(car);
    if (!found) return nullptr;
    const std::uint64_t slot = (*found).kart;
    if (slot >= active->race.karts.size()) return nullptr;
    return &active->race.karts[slot];
}

// The ball stunt keeps the top bit of `flips` set while the kart is curled.
inline bool in_ball_form(const kart::RaceKart& k) { return (k.flips & kart::curled_flag) != 0; }

}  // namespace dunevar::game::sonic
