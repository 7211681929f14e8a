#pragma once
// N64 texture records: the segment table that display lists address through,
// decoded RGBA8 images and per-axis addressing.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dunevar::rom {

// 16 byte regions indexed by N64 segment number; a segmented address names
// segment (a >> 24) & 0xF and offset a & 0xFFFFFF.
struct SegmentTable {
    std::array<std::optional<std::span<const std::uint8_t>>, 16> segments{};
};

// RGBA8, row-major, top row first; exactly width * height * 4 bytes.
struct DecodedTexture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 1;
    std::uint32_t height = 1;

    bool operator==(const DecodedTexture&) const = default;
};

enum class WrapMode : std::uint8_t { Repeat = 0, Mirror = 1, Clamp = 2 };

}  // namespace dunevar::rom
