#pragma once
// A kart's place on the racing path after each step: its path node, the
// lost and no-progress rules that start a respawn, the wrap of an open path
// back to its start, quarter checkpoints and laps, and the progress value
// that orders the standings.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

// lap_target values with a meaning of their own.
inline constexpr std::uint32_t no_laps = 0;
inline constexpr std::uint32_t endless_laps = 0xFFFFFFFFu;

inline constexpr float respawn_time = 1.2f;  // seconds a respawning kart stays frozen

// The window of path nodes, around the kart's node, in which the progress
// step looks for the node nearest the kart.
inline constexpr std::size_t lap_window_back = 10;
inline constexpr std::size_t lap_window_ahead = 20;

// Starts a respawn unless one runs already.
void start_respawn(RaceKart& kart);

// Brings `node`, `best_node` and the safe node of a kart that came from
// elsewhere (a snapshot, a checkpoint) back onto the world's path.
void keep_nodes_on_path(RaceKart& kart, const world::CollisionWorld& world);

// The progress step that ends ground driving and flight. `nearest`, when
// the caller has it already, is the node nearest the grounded kart's
// position in the lap window around its node (on the path).
void check_kart_stuck(RaceKart& kart, const world::CollisionWorld& world, float clock, float dt,
                      std::uint32_t lap_target, std::optional<std::size_t> nearest = std::nullopt);

// Checkpoint and lap counting after the kart moved from node `old_node`.
// Does nothing for a node count of 0.
void advance_lap(RaceKart& kart, std::uint64_t old_node, std::uint64_t node_count, float clock,
                 std::uint32_t lap_target);

// Laps plus the fraction of the path; a kart still behind the start line at
// the start of the race counts below 0.
float race_progress(const RaceKart& kart, const world::CollisionWorld& world);

}  // namespace dunevar::kart
