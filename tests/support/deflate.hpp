#pragma once
// Deflate streams for tests, through zlib: raw (RFC 1951, as the Exotica
// blocks store them) and zlib-wrapped (RFC 1950, as PNG and embedded assets
// use), each with the inverse to check what code under test wrote.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace support {

std::vector<std::uint8_t> deflate_raw(std::span<const std::uint8_t> plain, int level = 9);
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> plain, int level = 9);

// Nothing when the stream is damaged or does not end.
std::optional<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> packed);
std::optional<std::vector<std::uint8_t>> zlib_decompress(std::span<const std::uint8_t> packed);

}  // namespace support
