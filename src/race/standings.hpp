#pragma once
// The order of the active karts, best first: finished karts by finish time,
// then the others by progress. Computed fresh on every call.

#include <cstddef>
#include <vector>

#include "race/race.hpp"

namespace dunevar::race {

// Indices of exactly the active karts; equal karts keep index order.
std::vector<std::size_t> race_standings(const Race& race);

// 1-based place of the kart, or 1 when it is not in the standings.
std::size_t race_place(const Race& race, std::size_t kart);

}  // namespace dunevar::race
