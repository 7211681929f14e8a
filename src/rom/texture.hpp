#pragma once
// N64 texture records: the segment table that display lists address through,
// decoded RGBA8 images and per-axis addressing, and the decoder of textures
// named by a segmented address.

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

    // The `length` bytes at a segmented address, or nothing when the segment
    // is absent or the bytes do not all lie inside it.
    std::optional<std::span<const std::uint8_t>> slice(std::uint32_t address, std::size_t length) const;
};

// RGBA8, row-major, top row first; exactly width * height * 4 bytes.
struct DecodedTexture {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 1;
    std::uint32_t height = 1;

    bool operator==(const DecodedTexture&) const = default;
};

enum class WrapMode : std::uint8_t { Repeat = 0, Mirror = 1, Clamp = 2 };

// From the two-bit cm field of a tile: clamp wins when both bits are set.
inline WrapMode wrap_mode_from_cm(std::uint32_t cm) {
    if (cm & 2) return WrapMode::Clamp;
    return (cm & 1) ? WrapMode::Mirror : WrapMode::Repeat;
}

// N64 texel formats (the fmt field); 5 to 7 are unassigned.
inline constexpr std::uint32_t format_rgba = 0;
inline constexpr std::uint32_t format_yuv = 1;
inline constexpr std::uint32_t format_ci = 2;
inline constexpr std::uint32_t format_ia = 3;
inline constexpr std::uint32_t format_i = 4;
// Texel sizes (the siz field).
inline constexpr std::uint8_t size_4bit = 0;
inline constexpr std::uint8_t size_8bit = 1;
inline constexpr std::uint8_t size_16bit = 2;
inline constexpr std::uint8_t size_32bit = 3;

// Shown for every format and size combination that is not decoded.
inline constexpr std::array<std::uint8_t, 4> magenta{255, 0, 255, 255};

// floor(x * 255 / 31): neither bit replication nor rounding (4 gives 32, 24 gives 197).
inline constexpr std::uint8_t expand_5_to_8(std::uint32_t x) {
    return static_cast<std::uint8_t>((x & 31) * 255 / 31);
}

inline constexpr std::array<std::uint8_t, 4> rgba5551_to_rgba8(std::uint16_t c) {
    return {expand_5_to_8(c >> 11), expand_5_to_8((c >> 6) & 31), expand_5_to_8((c >> 1) & 31),
            static_cast<std::uint8_t>((c & 1) ? 255 : 0)};
}

// Decodes width x height texels (0 counts as 1) at a segmented address. A
// texture that does not fit its segment entirely decodes from zero bytes;
// colour-indexed texels look up `tlut` (4-bit: plus palette * 32) through the
// same table. Never fails: combinations not decoded come out magenta, and so
// does (as 1 x 1) a size far beyond any N64 texture.
DecodedTexture decode_texture(const SegmentTable& segments, std::uint32_t address, std::uint32_t format,
                              std::uint8_t size, std::uint32_t width, std::uint32_t height, std::uint32_t tlut,
                              std::uint32_t palette);

// Texel counts above this (64 MiB of RGBA8) are refused by decode_texture;
// the hardware's texture memory holds 4 KiB.
inline constexpr std::uint64_t max_decoded_texels = std::uint64_t{1} << 24;

}  // namespace dunevar::rom
