/*
 * Turns hexadecimal text into a byte array of fixed size, with one template behind both public
 * functions so that digests and signatures go through the same checks.
 */
#include "update/hex_digest.hpp"

#include <algorithm>

namespace dunevar::update {
namespace {

// The -1 lies outside 0 to 15, so the caller can tell a bad character from the digit 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <std::size_t N>
base::Result<std::array<std::uint8_t, N>> decode_hex(std::string_view text) {
    // A non-ASCII character counts as a length error, not a value error.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Checked before decoding, so that index 2 * i + 1 stays inside the text.
    if (text.size() != N * 2 || !ascii) return base::fail("invalid digest/signature length");
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const int hi = hex_value(text[2 * i]);
        const int lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return base::fail("invalid hexadecimal value");
        // "a7" gives hi 10 and lo 7, stored as 10 * 16 + 7 = 167.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

}  // namespace

base::Result<std::array<std::uint8_t, 32>> decode_hex_digest(std::string_view text) { return decode_hex<32>(text); }

base::Result<std::array<std::uint8_t, 64>> decode_hex_signature(std::string_view text) { return decode_hex<64>(text); }

}  // namespace dunevar::update
