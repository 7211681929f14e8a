#pragma once
// Where karts start: the start grid behind node 0 when a race is created,
// and the placement at a chosen node that the race scene uses.

#include <cstddef>
#include <cstdint>

#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

inline constexpr float grid_flight_altitude = 44.0f;

// The kart of a grid slot at rest: the 43 snapshot fields, no car. On a path
// of 8 or more nodes the slots stand in pairs behind node 0, 30 apart; on
// other worlds in a row along +x on the flat floor nearest the middle.
RaceKart new_grid_kart(const world::CollisionWorld& world, std::size_t slot);

// Puts a kart three nodes further back per slot from `start`, alternating
// sides, and counts the quarters before that node as passed. Nothing on a
// path of fewer than 4 nodes.
void place_kart_at_node(RaceKart& kart, const world::CollisionWorld& world, std::uint64_t start, std::size_t slot);

}  // namespace dunevar::kart
