#pragma once
// The custom-car layout: how the program packs a car model of its own.
// Little-endian throughout:
//
//   size f32, part count u32, wheel count u32
//   wheels   x, y, z, radius f32, steered u32 (non-zero: true)      20 bytes each
//   parts    texture i32, wheel i32 (negative: none), roughness, metallic,
//            reflectance f32, vertex count u32, index count u32,
//            vertices (position, normal, uv, colour: 12 f32), indices u32
//   texture count u32, textures of 512 x 512 RGBA8
//
// The reader and the writer are one pair, so a car the content generator
// writes reads back as the same model.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "world/vehicle_model.hpp"

namespace dunevar::custom_cars {

inline constexpr std::size_t car_wheel_size = 20;
inline constexpr std::size_t car_part_header_size = 28;
inline constexpr std::size_t car_vertex_size = 48;
inline constexpr std::uint32_t car_texture_side = 512;
inline constexpr std::size_t car_texture_bytes = std::size_t{car_texture_side} * car_texture_side * 4;

// The model of inflated custom-car bytes. Fails when the data ends early,
// when bytes are left after the last texture, or when a part names a
// texture, a wheel or a vertex its model does not have.
base::Result<world::VehicleModel> read_custom_car(std::span<const std::uint8_t> bytes);

// The layout of a model whose textures are all 512 x 512 RGBA8 and whose
// emissive colours are black (the layout has no room for others).
std::vector<std::uint8_t> write_custom_car(const world::VehicleModel& model);

}  // namespace dunevar::custom_cars
