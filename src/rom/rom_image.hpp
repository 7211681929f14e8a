#pragma once
// A cartridge image loaded from any of the three dump byte orders, turned
// into the cartridge's own big-endian order, and identified by SHA-1.

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace dunevar::rom {

struct RomImage {
    std::vector<std::uint8_t> data;  // the whole file in big-endian order; starts 80 37 12 40
    std::string sha1;                // digest of data: 40 lowercase hexadecimal digits
};

// Smaller files cannot hold a cartridge header and boot code.
inline constexpr std::size_t min_rom_size = 4096;
// The largest cartridge ever made; a larger file is refused before it is read.
inline constexpr std::size_t max_rom_size = std::size_t{64} << 20;

// Reads the file whole ("reading {path}" around the system error), then
// validates, normalises and digests it ("loading {path}" around the cause).
// Only a regular file is read, and one larger than max_rom_size is refused
// from its length alone.
base::Result<RomImage> load_rom_image(const std::filesystem::path& path);

// Validates, normalises in place and digests bytes already read from a file
// (.z64 kept, .v64 16-bit units swapped, .n64 32-bit units reversed; a tail
// shorter than one unit stays as it is). Between min_rom_size and
// max_rom_size bytes.
base::Result<RomImage> rom_image_from_bytes(std::vector<std::uint8_t> data);

// Big-endian reads where the caller has checked the offset; an offset past
// the end is a bug of the caller.
inline std::uint32_t read_be_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    assert(offset <= bytes.size() && bytes.size() - offset >= 4 && "read_be_u32 past the end");
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | std::uint32_t(bytes[offset + 3]);
}
inline std::uint16_t read_be_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    assert(offset <= bytes.size() && bytes.size() - offset >= 2 && "read_be_u16 past the end");
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

}  // namespace dunevar::rom
