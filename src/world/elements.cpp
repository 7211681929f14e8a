/*
 * Hashes a material key by folding its fields, packed into four words, into one running value; the
 * order of the mixes affects the result.
 */
#include "world/elements.hpp"

namespace dunevar::world {

std::size_t MaterialKeyHash::operator()(const MaterialKey& k) const noexcept {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 0x100000001b3ull;
    };
    // The added one keeps texture 0 distinct from no texture.
    mix(k.texture ? *k.texture + 1 : 0);
    mix(static_cast<std::uint64_t>(k.wrap_s) | static_cast<std::uint64_t>(k.wrap_t) << 8);
    mix(static_cast<std::uint16_t>(k.scroll) | static_cast<std::uint64_t>(static_cast<std::uint16_t>(k.scroll_alt)) << 16);
    mix(k.decal | k.overlay << 8 | k.water << 16 | static_cast<std::uint64_t>(k.alpha) << 24);
    return static_cast<std::size_t>(h);
}

}  // namespace dunevar::world
