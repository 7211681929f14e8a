#pragma once
// Reads back 8-bit RGBA PNG files (colour type 6, no interlace, any row
// filter) so tests can check what code under test wrote.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace support {

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows from the top
};

// Nothing when the file is not such a PNG or is damaged (bad CRC included).
std::optional<PngImage> read_png_rgba8(std::span<const std::uint8_t> file);

}  // namespace support
