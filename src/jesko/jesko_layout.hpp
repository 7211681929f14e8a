#pragma once
// The layout of the packed Jesko, shared by the content generator that
// writes it and the builder that reads it back. Four streams, little-endian:
//
//   vertices    72-byte records in the table's own axes (x along the car,
//               y up, z across): position, normal (3 f32 each), u, v,
//               colour r, g, b, roughness, metallic, reflectance, the
//               position in the whole atlas (2 f32, 0..1) and the tile's
//               width and height in atlas units (0 width: untextured)
//   triangles   three u32 vertex indices each
//   materials   one byte per triangle: 0 the body, 1 to 4 wheel 0 to 3
//   atlas       1024 x 1024 RGBA8 in cells of 256 x 192, four to a row

#include <array>
#include <cstddef>
#include <cstdint>

#include "world/vehicle_model.hpp"

namespace dunevar::jesko {

inline constexpr std::size_t vertex_record_size = 72;
inline constexpr std::size_t triangle_record_size = 12;

inline constexpr std::uint32_t atlas_side = 1024;
inline constexpr std::size_t atlas_bytes = std::size_t{atlas_side} * atlas_side * 4;
inline constexpr std::uint32_t cell_width = 256;
inline constexpr std::uint32_t cell_height = 192;
inline constexpr std::uint32_t cells_per_row = 4;
// A tile is its cell without a border of two pixels.
inline constexpr std::uint32_t tile_border = 2;
inline constexpr std::uint32_t tile_width = cell_width - 2 * tile_border;
inline constexpr std::uint32_t tile_height = cell_height - 2 * tile_border;
inline constexpr std::uint32_t tile_count = 20;

// The material byte of the body; wheel k is k + 1.
inline constexpr std::uint8_t body_material = 0;

// The wheels, in the model's axes.
inline constexpr std::array<world::ModelWheel, 4> jesko_wheels{{
    {-0.849492f, 0.346839f, 1.2859139f, 0.346353f, true},
    {0.84745f, 0.346839f, 1.286087f, 0.346353f, true},
    {-0.814211f, 0.363193f, -1.410177f, 0.363193f, false},
    {0.814198f, 0.363193f, -1.410177f, 0.363193f, false},
}};

// The car's length in model units; its table spans x = -2.305..2.305.
inline constexpr float jesko_size = 4.61f;
inline constexpr float jesko_half_length = 2.305f;

}  // namespace dunevar::jesko
