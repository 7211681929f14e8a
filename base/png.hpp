#pragma once
// PNG files of 8-bit RGBA pixels (colour type 6), rows from the top, with an
// encoder of our own: the IHDR, every row unfiltered in one zlib stream in a
// single IDAT chunk, and IEND; nothing else. Screenshots and exported
// textures both go through it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base {

// The CRC-32 that PNG chunks carry (reflected polynomial 0xEDB88320).
std::uint32_t png_crc32(std::span<const std::uint8_t> bytes);

// Appends one chunk: the data length, the four type bytes, the data and the
// CRC-32 of type and data, numbers big-endian.
void write_png_chunk(std::vector<std::uint8_t>& buffer, std::string_view type, std::span<const std::uint8_t> data);

// The bytes of a PNG file. A zero width or height, or pixels that are not
// exactly width x height x 4 bytes, are refused. `level` is zlib's, 0 to 9:
// screenshots take the default, exported textures the best compression.
Result<std::vector<std::uint8_t>> encode_png_rgba8(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba, int level = 6);

// Encodes and writes the file, replacing one that exists.
Result<void> write_png_rgba8(const std::filesystem::path& path, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace base
