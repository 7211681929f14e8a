// The procedural sky pictures: the noise they are made of, their sizes and
// formats, known texel values, seams and determinism by seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "game/scenery/sky_textures.hpp"

namespace {

using namespace dunevar::game::sky;

// One pixel as its four stored bytes. The defaulted comparison lets a test check all channels in
// one EXPECT_EQ.
struct Texel {
    std::uint8_t r, g, b, a;
    bool operator==(const Texel&) const = default;
};

Texel texel(const engine::Image& img, std::uint32_t x, std::uint32_t y) {
    // Rows are stored one after another at four bytes a pixel: in a 64 wide image (32, 32) starts
    // at (32 * 64 + 32) * 4 = 8320. x must be below the width, or the result comes from a later
    // row.
    const std::size_t at = (std::size_t{y} * img.width + x) * 4;
    return {img.data[at], img.data[at + 1], img.data[at + 2], img.data[at + 3]};
}

// The large pictures, each generated once for the tests that read them.
const engine::Image& space_1234() {
    // Built on the first call and kept until the program ends, so tests share one image whatever
    // order they run in.
    static const engine::Image image = make_space_background(1234);
    return image;
}
const engine::Image& cloud_10() {
    static const engine::Image image = make_cloud_texture(10, {1.0f, 0.99f, 0.97f}, 0.52f);
    return image;
}

// to_string widens each byte to an int, so a failure prints numbers and not characters.
std::string show(const Texel& t) {
    return "(" + std::to_string(t.r) + ", " + std::to_string(t.g) + ", " + std::to_string(t.b) + ", " +
           std::to_string(t.a) + ")";
}

TEST(SkyNoise, WorkedValues) {
    EXPECT_EQ(noise::lattice_hash(0, 0, 0), 0.0f);
    EXPECT_NEAR(noise::lattice_hash(1, 0, 0), 0.6039064f, 1e-6f);
    EXPECT_NEAR(noise::lattice_hash(5, 7, 1234), 0.0995560f, 1e-6f);
    EXPECT_NEAR(noise::value_noise(2.5f, 1.25f, 8, 1234), 0.5442228f, 1e-6f);
    // The sums divide their totals by the octave weights: 0.96875 for five
    // octaves, 0.984375 for six.
    EXPECT_NEAR(noise::fbm(2.5f, 1.25f, 8, 1234, 5, 97), 0.5257062f / 0.96875f, 1e-6f);
    // The octave weights halve from 1/2: 1/2 + 1/4 + 1/8 + 1/16 + 1/32 = 0.96875, and a sixth adds
    // 1/64 to make 0.984375. Dividing by the sum keeps the result in the same range for any octave
    // count.
    EXPECT_NEAR(noise::fbm(2.5f, 1.25f, 8, 1234, 6, 131), 0.5353330f / 0.984375f, 1e-6f);
}

TEST(SkyNoise, HashStaysInTheUnitRangeForNegativeAndExtremeIndices) {
    const std::int32_t extremes[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1,
                                     std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t x : extremes) {
        for (std::int32_t y : extremes) {
            const float h = noise::lattice_hash(x, y, 0xFFFFFFFFu);
            EXPECT_GE(h, 0.0f);
            EXPECT_LE(h, 1.0f);
        }
    }
}

// With period 8, -0.75 meets 7.25 and -15.75 meets 0.25 after two turns. All these numbers are
// exact in binary, so the fractions within a cell agree to the bit and EXPECT_EQ is fair.
TEST(SkyNoise, XWrapsWithThePeriodButYDoesNot) {
    for (float y : {0.25f, 3.75f, -2.5f}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(noise::value_noise(0.25f, y, 8, 99), noise::value_noise(8.25f, y, 8, 99));
        EXPECT_EQ(noise::value_noise(-0.75f, y, 8, 99), noise::value_noise(7.25f, y, 8, 99));
        EXPECT_EQ(noise::value_noise(0.25f, y, 8, 99), noise::value_noise(-15.75f, y, 8, 99));
    }
    EXPECT_NE(noise::value_noise(0.25f, 0.25f, 8, 99), noise::value_noise(0.25f, 8.25f, 8, 99));
}

// The scaled value is cut, not rounded: 0.5 ^ 0.4545 is about 0.7297, times 255 is 186.08, so 186.
// Input outside 0..1 is clamped first and NaN ends at 0.
TEST(SkyNoise, ChannelEncoding) {
    struct Case {
        float v;
        std::uint8_t want;
    } cases[] = {{-0.5f, 0}, {0.0f, 0}, {1.0f, 255}, {1.5f, 255}, {1e30f, 255}, {0.5f, 186},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(noise::encode_srgb_byte(c.v), c.want);
    }
}

// The byte a channel gets, straight from the curve.
std::uint8_t encode_by_formula(float v) {
    // The power is taken in double and narrowed to float before scaling. This order decides which
    // byte an input next to a step gets, so changing it can raise mismatches against the encoder.
    const double p = std::pow(static_cast<double>(std::clamp(v, 0.0f, 1.0f)), static_cast<double>(0.45454544f));
    const float scaled = static_cast<float>(p) * 255.0f;
    return scaled >= 255.0f ? 255 : scaled > 0.0f ? static_cast<std::uint8_t>(scaled) : 0;
}

TEST(SkyNoise, ChannelEncodingAgreesWithTheCurveEverywhere) {
    // A sweep over the whole 0..1 range, and every input within 64 floats
    // of each byte step, where a table could slip by one.
    const std::uint32_t one = std::bit_cast<std::uint32_t>(1.0f);
    std::uint32_t mismatches = 0;
    const auto check = [&](std::uint32_t bits) {
        const float v = std::bit_cast<float>(bits);
        // The count goes up only when the bytes differ, and only the first five are printed; the
        // rest still count towards the final check.
        if (noise::encode_srgb_byte(v) != encode_by_formula(v) && ++mismatches <= 5) {
            ADD_FAILURE() << "input " << v << " (bits " << bits << ")";
        }
    };
    // The bit patterns of non-negative floats rise in the same order as their values, so counting
    // from 0 to the bits of 1.0 walks the whole range. A stride of 211 gives about five million
    // inputs.
    for (std::uint32_t bits = 0; bits <= one; bits += 211) check(bits);
    for (int b = 1; b < 256; ++b) {
        // The first input of this byte, by bisection, then its neighbourhood.
        std::uint32_t lo = 0, hi = one;
        // The first input that encodes to at least b always lies in lo..hi. That holds at the
        // start because 1.0 gives 255, and the halving is valid because the curve never falls.
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (encode_by_formula(std::bit_cast<float>(mid)) >= b) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        // The test on lo keeps the unsigned subtraction from wrapping below zero, and the min
        // keeps the walk from going past 1.0.
        for (std::uint32_t near = lo > 64 ? lo - 64 : 0; near <= std::min(lo + 64, one); ++near) check(near);
    }
    // Values the sweep can't reach or may step over: negatives, infinities, the smallest denormal
    // and both neighbours of 1.
    for (float v : {-0.0f, -1e-30f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::denorm_min(), std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f)}) {
        check(std::bit_cast<std::uint32_t>(v));
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(SkyTextures, SizesAndFormat) {
    struct Case {
        const char* name;
        engine::Image image;
        std::uint32_t width, height;
    } cases[] = {
        {"glow", make_glow_texture(2.5f), 64, 64},
        {"ring", make_ring_texture(7, {0.9f, 0.8f, 0.65f}), 256, 4},
        {"planet", make_planet_texture(3, {0.1f, 0.2f, 0.3f}, {0.9f, 0.8f, 0.7f}, true), 512, 256},
        {"streak", make_streak_texture(), 16, 128},
        {"space", space_1234(), 1024, 512},
        {"cloud", cloud_10(), 1024, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.image.width, c.width);
        EXPECT_EQ(c.image.height, c.height);
        EXPECT_EQ(c.image.data.size(), std::size_t{c.width} * c.height * 4);
        EXPECT_EQ(c.image.format, engine::TextureFormat::Rgba8UnormSrgb);
        EXPECT_EQ(c.image.usage, engine::RenderAssetUsage::RenderWorld);
        EXPECT_TRUE(c.image.validate().ok());
    }
}

// Exact bytes pin the whole chain of noise, seeds and encoding. A deliberate change to the picture
// needs new numbers here, and show prints the ones now produced.
TEST(SkyTextures, SpaceBackgroundKnownPixels) {
    const engine::Image& a = space_1234();
    EXPECT_EQ(texel(a, 0, 300), (Texel{99, 72, 84, 255})) << show(texel(a, 0, 300));
    EXPECT_EQ(texel(a, 1, 300), (Texel{98, 71, 83, 255})) << show(texel(a, 1, 300));
    EXPECT_EQ(texel(a, 2, 300), (Texel{97, 71, 82, 255})) << show(texel(a, 2, 300));
    const engine::Image b = make_space_background(7);
    EXPECT_EQ(texel(b, 0, 0), (Texel{34, 31, 55, 255})) << show(texel(b, 0, 0));
}

TEST(SkyTextures, GlowIsAWhiteDiscFadingToTheRim) {
    for (float exponent : {2.2f, 2.5f}) {
        SCOPED_TRACE(exponent);
        const engine::Image g = make_glow_texture(exponent);
        // The centre texels stand sqrt(2)/64 from the middle: alpha (1 - sqrt(2)/64)^e.
        const Texel centre = texel(g, 32, 32);
        EXPECT_EQ(centre.r, 255);
        // sqrt(2)/64 is about 0.0221, so 0.9779 ^ 2.5 * 255 is about 241.1 and 0.9779 ^ 2.2 * 255
        // about 242.8; both are cut to whole bytes. Alpha is scaled directly, without the sRGB
        // curve.
        EXPECT_EQ(centre.a, exponent == 2.5f ? 241 : 242);
        EXPECT_EQ(texel(g, 0, 0).a, 0);   // corners lie outside the disc
        EXPECT_EQ(texel(g, 0, 32).a, 0);  // the rim
        EXPECT_EQ(texel(g, 31, 32), texel(g, 32, 32));  // symmetric
    }
    // Halfway out, at column 32 of row 16, the larger exponent has faded further: about 48 against
    // 59.
    EXPECT_LT(make_glow_texture(2.5f).data[(16 * 64 + 32) * 4 + 3], make_glow_texture(2.2f).data[(16 * 64 + 32) * 4 + 3]);
}

TEST(SkyTextures, RingRowsMatchAndFadeAtBothEnds) {
    const engine::Image ring = make_ring_texture(3 ^ 0x77u, {0.9f, 0.8f, 0.65f});
    // Row 0 is the reference for the other three, so the alpha checks below need to read only that
    // row.
    for (std::uint32_t row = 1; row < 4; ++row)
        for (std::uint32_t c = 0; c < 256; ++c) ASSERT_EQ(texel(ring, c, row), texel(ring, c, 0));
    EXPECT_EQ(texel(ring, 0, 0).a, 0);
    EXPECT_LE(texel(ring, 255, 0).a, 5);
    EXPECT_GT(texel(ring, 128, 0).a, 60);
}

TEST(SkyTextures, StreakIsBrightestAtTheTopCentre) {
    const engine::Image s = make_streak_texture();
    // Column 7 is 1/16 from the middle: (15/16)^2 of full at the top row.
    EXPECT_EQ(texel(s, 7, 0), (Texel{255, 255, 255, 224}));
    EXPECT_EQ(texel(s, 8, 0), texel(s, 7, 0));
    EXPECT_LT(texel(s, 7, 127).a, 2);
    // The same squared fall-off gives column 0 (1/16)^2 of full, which is cut to 0, and column 4
    // (9/16)^2, about 80.
    EXPECT_LT(texel(s, 0, 0).a, texel(s, 4, 0).a);
}

TEST(SkyTextures, CloudClearPixelsAreWhiteAndTransparent) {
    const engine::Image& c = cloud_10();
    // The top row has no fade-in height yet: everything there is clear.
    for (std::uint32_t x = 0; x < 1024; ++x) ASSERT_EQ(texel(c, x, 0), (Texel{255, 255, 255, 0}));
    std::size_t clouded = 0;
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 1024; ++x) {
            const Texel t = texel(c, x, y);
            // 0.95 * 255 is 242.25, cut to 242.
            ASSERT_LE(t.a, 242);  // at most 0.95 opaque
            clouded += t.a != 0;
            // Lit cloud is never darker than its shadowed floor.
            if (t.a != 0) {
                ASSERT_GE(t.r, 150);
            }
        }
    // Without this an entirely clear picture would pass the loop above.
    EXPECT_GT(clouded, 0u);
    // A thinner cover clouds less of the sky.
    const engine::Image thin = make_cloud_texture(10, {1.0f, 0.99f, 0.97f}, 0.2f);
    std::size_t thin_clouded = 0;
    // Starting at 3 and stepping by 4 visits the alpha bytes alone.
    for (std::size_t i = 3; i < thin.data.size(); i += 4) thin_clouded += thin.data[i] != 0;
    EXPECT_LT(thin_clouded, clouded);
}

// Columns 0 and width - 1 are neighbours round the sky: with the x noise
// wrapping they differ no more than neighbouring columns inside the picture.
TEST(SkyTextures, WrappingPicturesJoinAtTheirEdges) {
    struct Case {
        const char* name;
        engine::Image image;
    } cases[] = {
        {"space", space_1234()},
        {"rocky planet", make_planet_texture(40, {0.35f, 0.33f, 0.32f}, {0.8f, 0.78f, 0.75f}, false)},
        {"cloud", cloud_10()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Image& img = c.image;
        int seam = 0, inside = 0;
        for (std::uint32_t y = 0; y < img.height; ++y) {
            for (int ch = 0; ch < 4; ++ch) {
                const auto at = [&](std::uint32_t x) { return int(img.data[(std::size_t{y} * img.width + x) * 4 + ch]); };
                seam = std::max(seam, std::abs(at(0) - at(img.width - 1)));
                // Columns 0 and 1 stand for ordinary neighbours. Both maxima run over all rows and
                // channels, alpha included.
                inside = std::max(inside, std::abs(at(1) - at(0)));
            }
        }
        // The seam may be up to twice the inside step, and the floor of 2 allows a difference of 4
        // even where the first columns are almost equal. An inside step of 5 allows 10.
        EXPECT_LE(seam, std::max(inside, 2) * 2);
    }
}

TEST(SkyTextures, SameSeedSameBytesOtherSeedOtherBytes) {
    const glm::vec3 a{0.55f, 0.35f, 0.20f}, b{0.95f, 0.80f, 0.55f};
    EXPECT_EQ(make_planet_texture(3, a, b, true).data, make_planet_texture(3, a, b, true).data);
    // Each inequality changes one argument only, here the seed and next the flag, so a builder
    // that ignored either would fail.
    EXPECT_NE(make_planet_texture(3, a, b, true).data, make_planet_texture(34, a, b, true).data);
    EXPECT_NE(make_planet_texture(3, a, b, true).data, make_planet_texture(3, a, b, false).data);
    // The shared image was built by a separate call, so equal bytes also show that no state
    // carries over between calls.
    EXPECT_EQ(make_cloud_texture(10, {1.0f, 0.99f, 0.97f}, 0.52f).data, cloud_10().data);
    EXPECT_NE(make_cloud_texture(11, {1.0f, 0.99f, 0.97f}, 0.52f).data, cloud_10().data);
    EXPECT_EQ(make_ring_texture(0xFFFFFFFFu, {1, 1, 1}).data, make_ring_texture(0xFFFFFFFFu, {1, 1, 1}).data);
}

// Planet texels mix colour A towards B: every channel lies between the two.
TEST(SkyTextures, PlanetChannelsStayBetweenTheirColours) {
    const glm::vec3 a{0.35f, 0.33f, 0.32f}, b{0.80f, 0.78f, 0.75f};
    const engine::Image rocky = make_planet_texture(65, a, b, false);
    // Colour a can serve as the lower bound because each of its channels is below that of b, and
    // the encoding keeps that order. With other colours the bounds must be chosen channel by
    // channel.
    const std::uint8_t lo[3] = {noise::encode_srgb_byte(a.r), noise::encode_srgb_byte(a.g), noise::encode_srgb_byte(a.b)};
    const std::uint8_t hi[3] = {noise::encode_srgb_byte(b.r), noise::encode_srgb_byte(b.g), noise::encode_srgb_byte(b.b)};
    for (std::size_t i = 0; i < rocky.data.size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) {
            // ASSERT stops at the first bad texel; EXPECT could print a failure for each of 131072
            // texels.
            ASSERT_GE(rocky.data[i + ch], lo[ch]);
            ASSERT_LE(rocky.data[i + ch], hi[ch]);
        }
        ASSERT_EQ(rocky.data[i + 3], 255);
    }
}

}  // namespace
