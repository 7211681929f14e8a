#pragma once

#include <cstdint>
#include <vector>

namespace support {

// Deterministic pseudo-random bytes (a fixed xorshift stream per seed).
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed = 1);

}  // namespace support
