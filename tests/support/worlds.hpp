#pragma once
// Small collision worlds built from hand-placed floors and walls.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "world/collision_world.hpp"
#include "world/course.hpp"

namespace support {

// A floor triangle facing up, with the given ground class and tag.
dunevar::world::CollisionTri floor_tri(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint8_t ground = 0,
                                       std::uint16_t tag = 0);

// Two floor triangles covering [x0, x1] x [z0, z1] at height y.
void push_floor_rect(std::vector<dunevar::world::CollisionTri>& tris, float x0, float z0, float x1, float z1,
                     float y, std::uint8_t ground = 0, std::uint16_t tag = 0);

// Two vertical wall triangles standing on the segment from -> to (x, z),
// from height y0 to y1, with a horizontal unit normal.
void push_wall(std::vector<dunevar::world::CollisionTri>& tris, glm::vec2 from, glm::vec2 to, float y0, float y1,
               std::uint8_t ground = 0);

// A course holding only collision and a path.
dunevar::world::Course course_of(std::vector<dunevar::world::CollisionTri> tris, std::vector<glm::vec3> path = {},
                                 bool point_to_point = false, std::string name = "Fixture");

// The collision world of course_of(...).
dunevar::world::CollisionWorld world_of(std::vector<dunevar::world::CollisionTri> tris,
                                        std::vector<glm::vec3> path = {}, bool point_to_point = false);

// n nodes from `start`, `step` apart.
std::vector<glm::vec3> straight_path(glm::vec3 start, glm::vec3 step, std::size_t n);

}  // namespace support
