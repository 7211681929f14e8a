/*
 * Computes the numbers behind the bloom blur: the size and length of the mip chain for a view, and
 * the weight each mip gets.
 */
#include "engine/bloom.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine {

float bloom_blend_factor(const Bloom& b, float mip, float max_mip) {
    const float t = max_mip > 0.0f ? mip / max_mip : 0.0f;
    // Kept below 1 so that the exponent's divisor, 1 - curvature, never reaches zero.
    const float curvature = std::min(b.low_frequency_boost_curvature, 0.9999f);
    float boost = (1.0f - std::pow(1.0f - t, 1.0f / (1.0f - curvature))) * b.low_frequency_boost;
    // Full weight up to the cutoff, then a linear fall to zero at twice it: with 0.5, t = 0.75
    // gives 0.5.
    const float high_pass =
        b.high_pass_frequency > 0.0f
            ? 1.0f - std::clamp((t - b.high_pass_frequency) / b.high_pass_frequency, 0.0f, 1.0f)
            : 0.0f;
    if (b.composite_mode == BloomCompositeMode::EnergyConserving) boost *= 1.0f - b.intensity;
    return (b.intensity + boost) * high_pass;
}

BloomChain bloom_chain(const Bloom& b, glm::uvec2 view) {
    BloomChain chain;
    if (view.x == 0 || view.y == 0 || b.max_mip_dimension < 4) return chain;
    // A 1920x1080 view with a limit of 512 gives 910x512.
    const float ratio = static_cast<float>(b.max_mip_dimension) / static_cast<float>(view.y);
    auto side = [&](std::uint32_t v) {
        long r = std::lround(static_cast<float>(v) * ratio);
        return static_cast<std::uint32_t>(std::clamp(r, 1L, 8192L));
    };
    chain.size = glm::uvec2(side(view.x), side(view.y));
    // log2 of the largest dimension, less one: the smallest mip keeps a few texels.
    chain.mip_count = std::max<std::uint32_t>(std::bit_width(b.max_mip_dimension) - 1, 2) - 1;
    return chain;
}

}  // namespace engine
