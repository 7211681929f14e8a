#pragma once
// 64-bit FNV-1a digests of everything a built course, its collision world
// and its prepared geometry hold, floats by their bits: two builds that give
// equal digests gave the same bytes.

#include <cstdint>

#include "world/collision_world.hpp"
#include "world/course.hpp"
#include "world/course_geometry.hpp"

namespace support {

std::uint64_t course_digest(const dunevar::world::Course& course);

// Triangles, nodes, side room, every grid cell's lists and the fall-out
// height the rule gives at each node.
std::uint64_t world_digest(const dunevar::world::CollisionWorld& world);

// The world, the chunks, the path distances, the bounds and the course the
// preparation kept.
std::uint64_t prepared_digest(const dunevar::world::PreparedCourse& prepared);

}  // namespace support
