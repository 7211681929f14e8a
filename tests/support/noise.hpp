#pragma once

#include <cstdint>
#include <vector>

namespace support {

// Deterministic pseudo-random bytes (a fixed xorshift stream per seed).
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed = 1);

// Noise in which most bytes repeat earlier runs (1 to 24 bytes from up to
// 300 back), so compressors find copies of every length, overlapping ones too.
std::vector<std::uint8_t> repetitive_noise(std::size_t size, std::uint32_t seed = 1);

}  // namespace support
