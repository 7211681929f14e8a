/*
 * Checks colour conversion between sRGB and linear light, and the linear fog ramp, at points
 * worked out by hand.
 */
#include "engine/color.hpp"

#include <gtest/gtest.h>

#include "engine/fog.hpp"

namespace {

using namespace engine;

TEST(Color, SrgbCurveBothWays) {
    struct Case {
        float encoded;
        float linear;
    };
    // 0.04045 is where the sRGB curve changes from x / 12.92 to its power part, so the table has
    // values on both sides and at the join; 0.5 gives ((0.5 + 0.055) / 1.055)^2.4 = 0.2140.
    const Case cases[] = {
        {0.0f, 0.0f},           {0.04045f, 0.04045f / 12.92f}, {0.5f, 0.2140411f},
        {0.03f, 0.03f / 12.92f}, {1.0f, 1.0f},                 {0.9f, 0.7874122f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_NEAR(srgb_to_linear(c.encoded), c.linear, 1e-6f);
        EXPECT_NEAR(linear_to_srgb(c.linear), c.encoded, 1e-5f);
    }
}

TEST(Color, KeepsItsSpaceAndConvertsOnDemand) {
    Color s = Color::srgba(0.5f, 1.0f, 0.0f, 0.85f);
    glm::vec4 l = s.to_linear();
    EXPECT_NEAR(l.r, 0.2140411f, 1e-6f);
    EXPECT_EQ(l.g, 1.0f);
    EXPECT_EQ(l.a, 0.85f) << "alpha is linear in both spaces";
    EXPECT_EQ(s.to_srgb(), s.rgba);
    Color lin = Color::linear_rgba(0.2140411f, 0, 0, 1);
    EXPECT_EQ(lin.to_linear(), lin.rgba);
    EXPECT_NEAR(lin.to_srgb().r, 0.5f, 1e-5f);
    EXPECT_EQ(Color::none().alpha(), 0.0f);
    EXPECT_EQ(Color::white().with_alpha(0.5f).rgba, glm::vec4(1, 1, 1, 0.5f));
}

TEST(Fog, LinearAmount) {
    EXPECT_EQ(linear_fog_amount(3500, 16000, 0), 0.0f);
    EXPECT_EQ(linear_fog_amount(3500, 16000, 3500), 0.0f);
    // (9750 - 3500) / (16000 - 3500) = 6250 / 12500, halfway.
    EXPECT_NEAR(linear_fog_amount(3500, 16000, 9750), 0.5f, 1e-6f);
    EXPECT_EQ(linear_fog_amount(3500, 16000, 20000), 1.0f);
    // Equal start and end would divide by zero, so the ramp becomes a step at 10.
    EXPECT_EQ(linear_fog_amount(10, 10, 9), 0.0f) << "an empty range is a hard edge";
    EXPECT_EQ(linear_fog_amount(10, 10, 10), 1.0f);
}

}  // namespace
