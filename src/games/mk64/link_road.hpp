#pragma once
// The drawn sky roads of the Derod Uvez courses: a banked ribbon with walls,
// an underside, chevron strips, item boxes and support legs along a path,
// and the floating gems that decorate the path's sides.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "world/course.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

// The materials of a road's four meshes.
struct RoadTemplates {
    world::MaterialKey road;       // A: the surface (the walls on every third link)
    world::MaterialKey wall;       // B: the walls (the surface on every third link)
    world::MaterialKey underside;  // C: underside, skirts and legs
    world::MaterialKey strips;     // D: the chevron strips
};

// A wall triangle of a generated road: corners as given, the unit normal of
// (b - a) x (c - a) as wound ((0, 1, 0) when there is none), not floor.
world::CollisionTri wall_collision_triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c);

// One unit side vector per path point, tilted into the turn by the path's
// accumulated bending (none on a straight path), level at both ends.
std::vector<glm::vec3> banked_side_vectors(std::span<const glm::vec3> path);

// Appends the road along `path` to the course: meshes (flushed every 100
// segments and after the last), collision for the surface and the walls,
// and item boxes. No support leg stands within 240 units (horizontally, for
// points at y = 0) of an avoid point, nor above road of the same path at
// least 40 lower.
void build_link_road(world::Course& course, std::span<const glm::vec3> path, const RoadTemplates& templates,
                     std::size_t k, std::span<const glm::vec3> avoid);

// For each path k in order: decorate_link (when `decorate`) and
// build_link_road with the avoid points `avoid(k)`, appended to the course
// exactly as those calls one after the other would. The roads only read the
// course's name and path, so they are built side by side on every core.
void build_link_roads(world::Course& course, std::span<const std::vector<glm::vec3>> paths,
                      const RoadTemplates& templates, bool decorate,
                      const std::function<std::vector<glm::vec3>(std::size_t k)>& avoid);

// Appends floating gems (and every third one a star) beside `path`, 600
// units to alternating sides, as untextured meshes of at most 4092
// vertices; a gem within 420 units of the course's own path is left out.
void decorate_link(world::Course& course, std::span<const glm::vec3> path, std::size_t k);
// The same, keeping clear of `clear_of` in place of the course's path: for
// a road built apart from the course it will join.
void decorate_link(world::Course& course, std::span<const glm::vec3> path, std::size_t k,
                   std::span<const glm::vec3> clear_of);

}  // namespace dunevar::mk64
