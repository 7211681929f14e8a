#pragma once
// The three dump byte orders of a cartridge image. Each conversion is its own
// inverse, so the same call turns a .v64 or .n64 dump back into .z64 order.

#include <cstdint>
#include <span>
#include <vector>

namespace support {

enum class ByteOrder {
    Z64,  // big-endian, the cartridge's own order
    V64,  // every 2-byte unit swapped
    N64,  // every 4-byte unit reversed
};

// A tail shorter than one unit stays where it is, as in real dumps.
std::vector<std::uint8_t> in_byte_order(std::span<const std::uint8_t> z64, ByteOrder order);

}  // namespace support
