#include "support/byte_order.hpp"

namespace support {

std::vector<std::uint8_t> in_byte_order(std::span<const std::uint8_t> z64, ByteOrder order) {
    std::vector<std::uint8_t> out(z64.begin(), z64.end());
    const std::size_t unit = order == ByteOrder::V64 ? 2 : order == ByteOrder::N64 ? 4 : 1;
    const std::size_t whole = z64.size() / unit * unit;
    // Byte i of a unit comes from byte (unit - 1 - i): i ^ 1 for pairs, i ^ 3 for quads.
    for (std::size_t i = 0; i < whole; ++i) out[i] = z64[i ^ (unit - 1)];
    return out;
}

}  // namespace support
