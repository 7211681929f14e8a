#pragma once
// PNG files of 8-bit RGBA pixels (colour type 6), rows from the top. The
// encoder writes one IDAT chunk with every row unfiltered; it is meant for
// screenshots and exported textures, not for the smallest files.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace base {

// The bytes of a PNG file; width x height x 4 bytes of pixels expected.
Result<std::vector<std::uint8_t>> encode_png_rgba8(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgba);

// Encodes and writes the file, replacing one that exists.
Result<void> write_png_rgba8(const std::filesystem::path& path, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace base
