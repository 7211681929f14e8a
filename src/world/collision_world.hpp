#pragma once
// The form of a course that driving uses: its collision triangles in a
// 64-unit grid, the racing path with the free room beside each node, and
// the course's rules. Immutable once built; any number of threads may query it.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "world/cell_grid.hpp"
#include "world/course.hpp"
#include "world/elements.hpp"

namespace dunevar::world {

struct CollisionWorld {
    std::vector<TrackFrame> frames;        // one per path node on the test track, else empty
    std::vector<CourseSection> sections;
    std::vector<CollisionTri> triangles;
    std::vector<glm::vec3> nodes;          // the path, snapped to the floor on open paths
    std::vector<glm::vec2> side_room;      // per node: free floor toward -side, toward +side
    std::vector<bool> roomy;               // per node: 16 units both sides, not special ground
    CellGrid grid;
    FallOutRule fall_out;
    std::uint32_t laps = 1;
    bool point_to_point = false;           // open path: indices clamp instead of wrap

    bool operator==(const CollisionWorld&) const = default;
};

// Takes the course's sections and fall-out rule (leaving an empty list and
// the none rule) and, on open paths, settles its path nodes onto the floor.
CollisionWorld build_collision_world(Course& course);

// The same for a course that is dropped once its world is built: the
// collision triangles move into the world instead of being copied.
CollisionWorld build_collision_world(Course&& course);

}  // namespace dunevar::world
