/*
 * Spells bytes as text by indexing a digit table with the high and then the low half: 0x4F gives
 * "4f".
 */
#include "rom/sha1.hpp"

namespace dunevar::rom {

std::string sha1_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

}  // namespace dunevar::rom
