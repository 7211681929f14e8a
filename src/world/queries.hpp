#pragma once
// The read-only questions asked of a collision world: the floor under a
// point, the push out of nearby walls, a wall between two points, where on
// the racing path a point lies, path-index arithmetic and the fall-out
// height. Callers rely on the exact thresholds and tie-breaks; none fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "world/collision_world.hpp"

namespace dunevar::world {

struct FloorHit {
    float height = 0;
    glm::vec3 normal{0.0f};
    std::uint16_t tag = 0;
    std::uint8_t ground = class_none;  // class_none: no floor; the rest means nothing

    bool found() const { return ground != class_none; }
    bool operator==(const FloorHit&) const = default;
};

struct WallHit {
    glm::vec3 push{0.0f};              // y is always 0
    std::uint8_t ground = class_none;  // class of the last wall that pushed; class_none: none did

    bool found() const { return ground != class_none; }
    bool operator==(const WallHit&) const = default;
};

struct PathProjection {
    glm::vec3 direction{0.0f};  // unit, y = 0
    glm::vec3 point{0.0f};      // closest path point in the ground plane, y = 0
    std::size_t node = 0;       // node that starts the closest segment

    bool operator==(const PathProjection&) const = default;
};

// Ascending, duplicate-free triangle indices of every cell that the square
// [x - r, x + r] x [z - r, z + r] touches.
std::vector<std::uint32_t> cell_triangles(const CollisionWorld& world, float x, float z, float r);

// The floor under (x, z) at or below the ceiling. Among overlapping floors
// the lowest-indexed wins unless a later one is more than 0.5 higher.
FloorHit floor_below(const CollisionWorld& world, float x, float z, float ceiling);

// The push out of the walls a vertical cylinder standing on `position` touches.
WallHit probe_walls(const CollisionWorld& world, glm::vec3 position, float radius, float height);

// True when the segment crosses a wall whose corners all lie above level + lift.
bool sweep_floor_segment(const CollisionWorld& world, glm::vec3 start, glm::vec3 end, float level,
                         float lift);

// The closest point on the eight path segments around the hint; nothing
// with fewer than 8 nodes or where the path has no direction.
std::optional<PathProjection> nearest_path_node(const CollisionWorld& world, glm::vec3 position,
                                                std::size_t hint);

// The node nearest to the point among hint - back .. hint + ahead, height
// differences counting four times; 0 on an empty path.
std::size_t nearest_path_point_in_window(const CollisionWorld& world, glm::vec3 position,
                                         std::size_t hint, std::size_t back, std::size_t ahead);

// nearest_path_point_in_window for a window and a narrower one inside it
// around the same hint (inner_back <= back, inner_ahead <= ahead), in one pass.
struct NearestInWindows {
    std::size_t outer = 0;
    std::size_t inner = 0;
};
NearestInWindows nearest_path_points_in_windows(const CollisionWorld& world, glm::vec3 position, std::size_t hint,
                                                std::size_t back, std::size_t ahead, std::size_t inner_back,
                                                std::size_t inner_ahead);

std::size_t clamp_path_index(const CollisionWorld& world, std::size_t index);
std::size_t wrap_path_index(const CollisionWorld& world, std::int64_t index, std::int64_t offset);

float fall_out_height(const CollisionWorld& world, glm::vec3 position, std::uint16_t tag);

// Each point moved onto the floor within 10 units above it, if there is one.
std::vector<glm::vec3> drop_onto_floor(const CollisionWorld& world, std::span<const glm::vec3> points);

// The length of a racing path taken as a closed loop: the 3D distances from
// each node to the next and from the last back to the first, summed in node
// order; 0 for an empty path.
float closed_path_length(std::span<const glm::vec3> nodes);

}  // namespace dunevar::world
