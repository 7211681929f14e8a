#pragma once
// MIO0, the LZ-style block compression of the cartridge's assets.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace dunevar::rom {

// Decompresses one block. The input is the block itself or everything from
// its start onwards; nothing past the block's streams is read. Every stream
// read is bounded by the input, so a lying header gives an error, never a
// read outside the input or an allocation larger than the input can fill.
base::Result<std::vector<std::uint8_t>> decompress_mio0(std::span<const std::uint8_t> in);

// The block that starts at `offset` of an image, which may run to its end;
// an offset outside the image is an error.
base::Result<std::vector<std::uint8_t>> decompress_mio0_at(std::span<const std::uint8_t> image, std::uint64_t offset);

}  // namespace dunevar::rom
