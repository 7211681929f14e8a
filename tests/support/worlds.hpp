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

// A box standing on [x0, x1] x [z0, z1] from y0 to y1: four walls and a flat top floor.
void push_block(std::vector<dunevar::world::CollisionTri>& tris, float x0, float z0, float x1, float z1, float y0,
                float y1, std::uint8_t top_ground = 0);

// The worlds the race rules are tried on. Each is a real collision world
// built from its course.

// A closed path of `nodes` points on a circle of radius 300 about the origin
// at height 0 (node i at angle 2 pi i / nodes, counter-clockwise seen from
// +y: (300 cos a, 0, 300 sin a)), over a flat road floor 1000 wide.
inline constexpr float loop_radius = 300.0f;
dunevar::world::CollisionWorld flat_loop_world(std::uint32_t laps = 3, std::size_t nodes = 120);

// The same circle on a banked ring from radius 240 (height 0) to 360 (height
// 30); the path runs along the middle of the ring at height 15.
dunevar::world::CollisionWorld banked_loop_world(std::uint32_t laps = 3, std::size_t nodes = 96);

// An open path along -z from z = 96 to z = -1200 (nodes 16 apart at x = 0):
// flat road from z = 200 to -300, a ramp rising to height `ramp_height` at
// z = -400 (a boost pad when `boost_ramp`), a gap with no floor to z = -560,
// then flat road to z = -1300. Road 160 wide; falling below -100 is out.
inline constexpr float gap_start_z = -400.0f;
inline constexpr float gap_end_z = -560.0f;
inline constexpr float gap_fall_out = -100.0f;
dunevar::world::CollisionWorld ramp_gap_world(float ramp_height = 40.0f, bool boost_ramp = true);

// A flat floor [-200, 200] x [-200, 200] at height 0 inside four walls 40
// high, without a path; `extra` adds further triangles (blocks, steps).
dunevar::world::CollisionWorld wall_box_world(const std::vector<dunevar::world::CollisionTri>& extra = {});

}  // namespace support
