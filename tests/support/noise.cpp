/*
 * Both functions depend on nothing but size and seed, so a failing test can be repeated. The
 * second draws its choices from the first's stream and copies its own earlier output.
 */
#include "support/noise.hpp"

#include <algorithm>

namespace support {

std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    // A zero state would stay zero through every shift and xor.
    std::uint32_t x = seed ? seed : 0x9E3779B9u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

std::vector<std::uint8_t> repetitive_noise(std::size_t size, std::uint32_t seed) {
    const auto random = noise(size + 64, seed);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::size_t r = 0;
    const auto next = [&] { return random[r++ % random.size()]; };
    while (out.size() < size) {
        const std::uint8_t pick = next();
        if (out.size() > 8 && pick < 160) {
            const std::size_t dist = 1 + next() % std::min<std::size_t>(out.size(), 300);
            const std::size_t len = 1 + pick % 24;
            // Copying byte by byte lets a run overlap itself: dist 1 and len 5 repeat the last
            // byte five times.
            for (std::size_t i = 0; i < len && out.size() < size; ++i) out.push_back(out[out.size() - dist]);
        } else {
            out.push_back(next());
        }
    }
    return out;
}

}  // namespace support
