/*
 * Checks the bloom arithmetic on plain numbers, with nothing rendered: how strongly a mip is
 * blended in, and how large the mip chain is for a given view.
 */
#include "engine/bloom.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine;

// The settings scenes use: intensity 0.12, boost 0.7 with curvature 0.95,
// high pass 1.0, energy-conserving.
Bloom scene_bloom() {
    Bloom b;
    b.intensity = 0.12f;
    b.low_frequency_boost = 0.7f;
    b.low_frequency_boost_curvature = 0.95f;
    b.high_pass_frequency = 1.0f;
    b.prefilter = {0.9f, 0.35f};
    return b;
}

TEST(Bloom, BlendFactorBoostsLowFrequencies) {
    Bloom b = scene_bloom();
    // Mip 0 gets the intensity alone; the boost grows towards the smallest
    // mip: (1 - (1 - t)^(1 / 0.05)) * 0.7 * (1 - 0.12).
    EXPECT_NEAR(bloom_blend_factor(b, 0, 7), 0.12f, 1e-6f);
    EXPECT_NEAR(bloom_blend_factor(b, 7, 7), 0.12f + 0.7f * 0.88f, 1e-5f);
    const float t = 1.0f / 7.0f;
    // The exponent 20 is 1 / (1 - 0.95); for mip 1 of 7 the result is about 0.708, already close
    // to the 0.736 of mip 7.
    const float expect = 0.12f + (1.0f - std::pow(1.0f - t, 20.0f)) * 0.7f * 0.88f;
    EXPECT_NEAR(bloom_blend_factor(b, 1, 7), expect, 1e-5f);

    b.composite_mode = BloomCompositeMode::Additive;
    EXPECT_NEAR(bloom_blend_factor(b, 7, 7), 0.12f + 0.7f, 1e-5f) << "additive keeps the whole boost";

    b.high_pass_frequency = 0.5f;
    EXPECT_NEAR(bloom_blend_factor(b, 7, 7), 0.0f, 1e-6f) << "above the high pass nothing is added";
    // Mip 3.5 of 7 sits exactly at the high pass of 0.5 and keeps its full weight.
    EXPECT_NEAR(bloom_blend_factor(b, 3.5f, 7), 0.12f + (1.0f - std::pow(0.5f, 20.0f)) * 0.7f, 1e-5f);
}

TEST(Bloom, ChainFollowsTheViewAspect) {
    Bloom b = scene_bloom();
    BloomChain c = bloom_chain(b, {1280, 720});
    // The short side becomes 512, and 1280 * 512 / 720 = 910.2 gives 910. The mip count is one
    // below the power of two: 512 = 2^9 gives 8, 64 = 2^6 gives 5.
    EXPECT_EQ(c.size, glm::uvec2(910, 512));
    EXPECT_EQ(c.mip_count, 8u);
    EXPECT_EQ(bloom_chain(b, {0, 720}).mip_count, 0u);
    b.max_mip_dimension = 64;
    c = bloom_chain(b, {64, 64});
    EXPECT_EQ(c.size, glm::uvec2(64, 64));
    EXPECT_EQ(c.mip_count, 5u);
}

}  // namespace
