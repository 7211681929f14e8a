#pragma once
// Texture set-up scanning for display lists that live in the same buffer as
// their texels: which texture the commands load, and how vertex texture
// coordinates must be mapped onto it. Unlike decode_texture, this follows the
// layout the data has for the hardware's texture memory (odd rows swapped in
// 4-byte halves) and ignores the tile's palette.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rom/texture.hpp"

namespace dunevar::rom {

struct TextureState {
    std::optional<std::uint64_t> texture;  // position in the caller's texture list; none when nothing decoded
    float scale_s = 1.0f, scale_t = 1.0f;    // texel-coordinate scale from the tile shifts
    float origin_s = 0.0f, origin_t = 0.0f;  // upper-left of the last tile size, in texels
    float size_s = 32.0f, size_t = 32.0f;    // tile size in texels when a texture was decoded
    WrapMode wrap_s = WrapMode::Repeat;      // addressing of tile 0
    WrapMode wrap_t = WrapMode::Repeat;

    bool operator==(const TextureState&) const = default;
};

// Reads up to 64 commands from `start` (stopping at the end of the list, at
// the first tile size after a load, or where a whole command no longer fits)
// and decodes the loaded texture, appending it to `textures`. Never fails.
TextureState scan_texture_state(std::span<const std::uint8_t> data, std::size_t start,
                                std::vector<DecodedTexture>& textures);

// The bytes (RGBA8) of the texture scan_texture_state would decode at
// `start`, 0 when it would decode none; decodes nothing.
std::uint64_t texture_state_bytes(std::span<const std::uint8_t> data, std::size_t start);

// The sum of texture_state_bytes over the entries scan_texture_state_table
// reads for [first, last).
std::uint64_t texture_state_table_bytes(std::span<const std::uint8_t> data, std::size_t table, std::size_t first,
                                        std::size_t last);

// One state per index k in [first, last): the display list at the u32 of
// table entry k (table + 8k + 4). An entry that does not lie inside the data
// counts as offset 0.
std::vector<TextureState> scan_texture_state_table(std::span<const std::uint8_t> data, std::size_t table,
                                                   std::size_t first, std::size_t last,
                                                   std::vector<DecodedTexture>& textures);

// As scan_texture_state_table, for a table whose caller has checked that
// every entry lies inside the data (a violation is the caller's bug).
std::vector<TextureState> scan_checked_texture_state_table(std::span<const std::uint8_t> data,
                                                           std::size_t table, std::size_t first,
                                                           std::size_t last,
                                                           std::vector<DecodedTexture>& textures);

}  // namespace dunevar::rom
