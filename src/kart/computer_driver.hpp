#pragma once
// The two path drivers: `drive_computer_kart` holds a kart on a lane
// parallel to the racing path (the computer opponents, the road assist of a
// player, a finished kart's cruise, the network client's replay), and
// `autopilot_input` steers plainly toward a node ahead (the drive self-test).
// Both read only the kart, the world and their arguments.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "world/collision_world.hpp"

namespace dunevar::kart {

inline constexpr float lane_speed = 70.0f;  // course units per second the lane offset moves at most

// The unit direction and the length of every segment of the path, from a
// node to the next, and what the lane driver reads of the road ahead of each
// node: all it needs of the path. A pure function of the world, so a caller
// that drives many steps on one world works it out once and hands it to
// every drive.
struct PathShape {
    std::vector<std::optional<glm::vec2>> direction;  // none where the segment has no length
    std::vector<float> length;
    // The least free room toward -side and toward +side over the node and the
    // six after it, rooms that are not a number left out; infinite where none counts.
    std::vector<glm::vec2> room_ahead;
    // The node and the fifteen after it are all roomy.
    std::vector<std::uint8_t> clear_ahead;
};
PathShape path_shape(const world::CollisionWorld& world);

// The base input with its steering replaced by the path-following steer,
// turn rate, drift and pull; the base steer chooses the lane (-1..1 of the
// half-width). `lane_memory` is the current lane offset in course units,
// kept by the caller between steps. On a path of fewer than 8 nodes or a
// guided course the base input comes back unchanged and the memory stays.
// `shape`, when given, is path_shape of the same world.
KartInput drive_computer_kart(const RaceKart& kart, const world::CollisionWorld& world, const KartInput& base,
                              float& lane_memory, float dt, const PathShape* shape = nullptr);

// Full throttle toward the node a few ahead, braking in sharp turns at speed;
// full throttle only on a guided course or without a path.
KartInput autopilot_input(const RaceKart& kart, const world::CollisionWorld& world);

}  // namespace dunevar::kart
