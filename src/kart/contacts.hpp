#pragma once
// Kart-to-kart contacts after every kart has stepped: karts closer than 18
// units are pushed apart and trade momentum, a Star spins out whoever it
// touches, and a boosting kart that bumps another one flips.

#include <span>

#include "kart/race_kart.hpp"

namespace dunevar::kart {

inline constexpr float contact_radius = 18.0f;  // horizontal
inline constexpr float spin_out_time = 1.2f;

// Pair by pair in list order; a pair sees what earlier pairs changed.
// flip_rule allows contact flips (the race passes race time > 1.5 s);
// strength is the race's stunt strength.
void resolve_kart_contacts(std::span<RaceKart* const> karts, bool flip_rule, float strength);

// The spin-out a shot, a Star or lightning gives: boosts and flips end.
void spin_out_kart(RaceKart& kart);

}  // namespace dunevar::kart
