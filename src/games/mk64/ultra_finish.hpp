#pragma once
// The last steps of Derod Uvez Ultra, once its seventeen courses are placed
// and merged: the textures of the sky roads, the roads and their floating
// decorations along every link, a chequered start line, the composite
// fall-out rule and a sea under the whole circuit.

#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "world/course.hpp"

namespace dunevar::mk64 {

// 128 x 64 orange road: yellow edges, dark orange top rows and lines.
world::DecodedTexture ultra_road_texture();
// The same road in blue.
world::DecodedTexture ultra_blue_texture();
// 64 x 16, squares of 8 x 8 alternately near-white and near-black.
world::DecodedTexture checker_texture();

// The joined path's nodes of every course section (the even sections, each
// up to the next section's first node) at height 0, in section order: no
// support leg of a sky road stands on them.
std::vector<glm::vec3> flatten_course_paths(const world::Course& joined);

// Appends the four road textures, decorates and builds the road of every
// link in order, appends the checker texture and the start line, installs
// the composite rule over `placed` and lays the sea.
void finish_ultra_course(world::Course& joined, std::span<const std::vector<glm::vec3>> links,
                         std::vector<world::PlacedRule> placed);

}  // namespace dunevar::mk64
