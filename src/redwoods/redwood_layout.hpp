#pragma once
// The layout of the packed redwood trees, shared by the content generator
// that writes it and the loader that reads it back: one stream of tree
// vertex records, a table of pieces over it, and two square textures.

#include <cstddef>
#include <cstdint>

namespace dunevar::redwoods {

// Position x, y, z; u, v; colour r, g, b, a; normal x, y, z: twelve
// little-endian f32.
inline constexpr std::size_t tree_record_size = 48;

inline constexpr std::size_t tree_count = 8;
// Piece 2k is the trunk of tree k, piece 2k + 1 its foliage; each a plain
// triangle list of records, listed as (first record, record count).
inline constexpr std::size_t piece_count = 2 * tree_count;
inline constexpr std::size_t piece_table_size = 2 * piece_count;

// Texture 0 is the bark, texture 1 the foliage; RGBA8, rows top first.
inline constexpr std::uint32_t tree_texture_side = 512;
inline constexpr std::size_t tree_texture_bytes = std::size_t{tree_texture_side} * tree_texture_side * 4;

// The trees stand on y = 0 and reach this high, in model units.
inline constexpr float tree_height = 200.0f;

}  // namespace dunevar::redwoods
