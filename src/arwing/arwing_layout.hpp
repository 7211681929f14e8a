#pragma once
// The layout of the packed Arwing, shared by the content generator that
// writes it and the builder that reads it back: for each of its two parts a
// stream of 32-byte vertex records (position, normal, u, v: eight
// little-endian f32) and a stream of u32 triangle indices, and one
// 1024 x 1024 RGBA8 texture per part.

#include <cstddef>
#include <cstdint>

namespace dunevar::arwing {

inline constexpr std::size_t vertex_record_size = 32;
inline constexpr std::size_t arwing_part_count = 2;
inline constexpr std::uint32_t texture_side = 1024;
inline constexpr std::size_t texture_bytes = std::size_t{texture_side} * texture_side * 4;

// The hull's length along z, nose towards +z, in model units.
inline constexpr float arwing_size = 1.1264935f;

}  // namespace dunevar::arwing
