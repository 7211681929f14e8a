#pragma once
// Zidar Eduz Raceway: three copies of the cartridge's Royal Raceway stand
// 120 degrees apart on a circle of radius 6000, each turned to face the
// centre, and three elevated connector roads lead from the end of each
// copy's racing line along a wide arc to the start of the next copy's, so
// one lap runs through all three. Cartridge geometry under a connector and
// a fixed window of every copy are cut away; a water disc lies below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "games/mk64/link_path.hpp"
#include "rom/rom_image.hpp"
#include "world/course.hpp"

namespace dunevar::mk64 {

inline constexpr std::size_t giga_raceway_index = 20;
// The cartridge course copied, Royal Raceway.
inline constexpr std::size_t royal_raceway = 7;
inline constexpr std::size_t giga_copies = 3;
// The base path must hold at least this many nodes; nodes 10 ..= 882 of
// each copy make up its part of the lap.
inline constexpr std::size_t giga_base_nodes = 883;
inline constexpr std::size_t giga_first_node = 10;
inline constexpr std::size_t giga_last_node = 882;
// The lap path starts this many nodes into copy 0's part.
inline constexpr std::size_t giga_path_rotation = 20;

// The rectangle of the base course (its own x and z) removed from every copy.
struct GigaWindow {
    float min_x, max_x, min_z, max_z;
};
inline constexpr GigaWindow giga_window{-250.0f, 250.0f, -531.0f, 50.0f};

// The base course's textures this builder adds, from Royal Raceway's
// segment-5 texture image (RGBA5551): connector surface, walls, pillars and
// the start line, in that order.
struct GigaTexture {
    std::uint32_t offset, width, height;
};
inline constexpr std::array<GigaTexture, 4> giga_textures{
    {{0xE800, 64, 32}, {0xD000, 32, 32}, {0x12800, 64, 32}, {0xF800, 64, 32}}};

// Copy k's placement: turned by pi - a_k about +y and moved to 6000 (cos a_k,
// 0, sin a_k), a_k = k 2pi / 3.
Placement giga_copy_placement(std::size_t k);
float giga_copy_yaw(std::size_t k);

// Connector k's centre line, from copy k's node 882 to copy k + 1's node 10
// (k + 1 taken mod 3), out along the arc of radius 4200 around the centre.
// The base path needs at least 883 nodes.
std::vector<glm::vec3> giga_connector_line(std::span<const glm::vec3> base_path, std::size_t k);

// The course from Royal Raceway as the cartridge loader built it (consumed)
// and the segment-5 texture image of its segments. Fails with "Royal
// Raceway path is incomplete" when the base path is shorter than 883 nodes.
base::Result<world::Course> build_royal_giga_raceway(world::Course base, std::span<const std::uint8_t> segment5);

// The whole course from the image: Royal Raceway loaded with its segment-5
// texture image, then the builder. Every failure comes back unchanged.
base::Result<world::Course> build_giga_raceway_course(const rom::RomImage& rom);

}  // namespace dunevar::mk64
