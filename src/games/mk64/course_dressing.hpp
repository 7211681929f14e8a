#pragma once
// What the game's own courses finish with: textures drawn by a rule per
// pixel, the sky of a course they are built on, a chequered start line
// across the first path node and a flat water disc under the whole course.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "world/course.hpp"
#include "world/elements.hpp"

namespace dunevar::mk64 {

using Rgba = std::array<std::uint8_t, 4>;

// An RGBA8 texture whose pixel (x, y) is pixel(x, y); rows from the top.
template <typename Pixel>
world::DecodedTexture generated_texture(std::uint32_t width, std::uint32_t height, Pixel&& pixel) {
    world::DecodedTexture t;
    t.width = width;
    t.height = height;
    t.pixels.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = pixel(x, y);
            t.pixels.insert(t.pixels.end(), c.begin(), c.end());
        }
    }
    return t;
}

// One quad 150 wide across the road and 16 along it, centred on path node
// 0 and 0.3 above it, facing from node 0 towards node 3; one repeat of
// `texture`, drawn over the road. The path needs at least 4 nodes.
world::CourseMesh start_line_mesh(std::span<const glm::vec3> path, std::uint64_t texture);

// The sky objects and their textures move over from `from`, and its four
// scene colours are copied: a course built on others keeps one's sky.
void take_sky(world::Course& to, world::Course& from);

// `segments` triangles fanned around (0, y, 0) out to `radius`, untextured
// water of one colour; not collision.
world::CourseMesh water_disc_mesh(float radius, float y, std::size_t segments, glm::vec4 colour);

}  // namespace dunevar::mk64
