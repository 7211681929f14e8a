#pragma once
// PNG files of RGBA8 textures, with an encoder of our own: the IHDR of an
// 8-bit RGBA image, every row unfiltered in one zlib stream at the best
// compression in a single IDAT chunk, and IEND. Nothing else is written.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "rom/texture.hpp"

namespace dunevar::exports {

// The CRC-32 that PNG chunks carry (reflected polynomial 0xEDB88320).
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes);

// Appends one chunk: the data length, the four type bytes, the data and the
// CRC-32 of type and data, numbers big-endian.
void write_png_chunk(std::vector<std::uint8_t>& buffer, std::string_view type, std::span<const std::uint8_t> data);

// The bytes of the texture's PNG file. A zero width or height, or pixels
// that are not exactly width x height x 4 bytes, are refused.
base::Result<std::vector<std::uint8_t>> encode_png(const rom::DecodedTexture& texture);

// Writes texture i as "{prefix}{i:02}.png" in the existing folder, in list
// order; the first failure ends the call, files written before it stay.
base::Status export_texture_png(const std::filesystem::path& folder, std::string_view prefix,
                                std::span<const rom::DecodedTexture> textures);

}  // namespace dunevar::exports
