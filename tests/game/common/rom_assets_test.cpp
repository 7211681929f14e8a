// Cartridge textures and models turned into engine images, meshes and
// materials.
#include "game/common/rom_assets.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_settings.hpp"

namespace {

using dunevar::game::add_rom_texture_images;
using dunevar::game::build_mesh_from_vertices;
using dunevar::game::classic_textures_env;
using dunevar::game::lit_vertex_colors;
using dunevar::game::make_blob_texture;
using dunevar::game::make_rom_texture;
using dunevar::game::scale2x_rgba;
using dunevar::game::srgb_vertex_colors;
using dunevar::game::wrap_pair;
using dunevar::rom::DecodedTexture;
using engine::AddressMode;

using Rgba = std::array<std::uint8_t, 4>;

// Fills the texture row by row from the top, four bytes a texel, by asking the function for the
// colour at (x, y). The size is computed in size_t, so large sides don't overflow 32 bits.
DecodedTexture texture_of(std::uint32_t w, std::uint32_t h, const std::function<Rgba(std::uint32_t, std::uint32_t)>& at) {
    DecodedTexture t;
    t.width = w;
    t.height = h;
    t.pixels.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint8_t b : at(x, y)) t.pixels.push_back(b);
    return t;
}

Rgba grey(std::uint32_t v) {
    // Keeps the low byte; larger values would wrap, which is why the patterns below take the
    // remainder by 256 first.
    const auto g = static_cast<std::uint8_t>(v);
    return {g, g, g, 255};
}

// Every row one colour: (w - 1) / w of the texels match their right neighbour.
DecodedTexture striped_rows(std::uint32_t w, std::uint32_t h) {
    // Rows next to each other differ by 7 modulo 256, so they stay distinct while texels within a
    // row are equal.
    return texture_of(w, h, [](std::uint32_t, std::uint32_t y) { return grey(y * 7 % 256); });
}

// Two texel wide columns: every even texel matches its right neighbour, no odd one does.
DecodedTexture two_by_two_blocks(std::uint32_t w, std::uint32_t h) {
    // Blocks side by side differ by 17 modulo 256, so a block never runs into its right neighbour
    // and the share of matching texels is exactly one half.
    return texture_of(w, h, [](std::uint32_t x, std::uint32_t y) { return grey((x / 2 + y / 2 * 3) * 17 % 256); });
}

// Reads one texel as four bytes for comparison. The coordinates must lie inside the texture, as
// nothing checks them here.
Rgba texel(const DecodedTexture& t, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * t.width + x) * 4;
    return {t.pixels[i], t.pixels[i + 1], t.pixels[i + 2], t.pixels[i + 3]};
}

// The tests decide the switch themselves.
class RomTextures : public ::testing::Test {
protected:
    // Begins with the variable unset, because a value from the host's environment would stop the
    // upscaling that several tests expect.
    support::EnvOverride classic{classic_textures_env, std::nullopt};
};

// Upscaling needs the flag, a longer side of at most 128, and more than half of the texels equal
// to their right neighbour. It multiplies both sides by four, so 64 x 32 becomes 256 x 128.
TEST_F(RomTextures, UpscalesOnlySmallBlockyTextures) {
    struct Case {
        const char* name;
        DecodedTexture texture;
        bool upscale;
        std::uint32_t width, height;
    };
    // Cases differ from the upscaled one in a single condition where possible. The 129 x 8 stripes
    // are as blocky as the others and fail on size alone, 8 x 128 just passes, and a texture one
    // texel wide has no right neighbours to match.
    const Case cases[] = {
        {"blocks of two: ratio 0.5", two_by_two_blocks(64, 32), true, 64, 32},
        {"one colour per row", striped_rows(64, 32), true, 256, 128},
        {"longer side 129", striped_rows(129, 8), true, 129, 8},
        {"longer side 128", striped_rows(8, 128), true, 32, 512},
        {"flag off", striped_rows(64, 32), false, 64, 32},
        {"one texel wide", striped_rows(1, 16), true, 1, 16},
        {"empty", DecodedTexture{{}, 0, 0}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Image image = make_rom_texture(c.texture, wrap_pair(0, 0), c.upscale);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.format, engine::TextureFormat::Rgba8UnormSrgb);
        EXPECT_EQ(image.usage, engine::RenderAssetUsage::RenderWorld);
        if (c.width > 0) {
            // The data also holds the smaller mip levels, so the expected size covers the whole
            // chain.
            EXPECT_EQ(image.data.size(), image.expected_size());
        } else {
            EXPECT_TRUE(image.data.empty());
            // An image without texels still reports one level, not zero.
            EXPECT_EQ(image.mip_level_count, 1u);
        }
    }
}

TEST_F(RomTextures, ClassicTexturesSwitchKeepsTheCartridgeSize) {
    for (const char* value : {"", "1"}) {
        SCOPED_TRACE(std::string("DUNEVAR_CLASSIC_TEXTURES=") + value);
        support::EnvOverride set(classic_textures_env, std::string(value));
        // These stripes grow to 256 x 128 when the switch is unset, and the flag is on, so the
        // switch alone keeps them small.
        const engine::Image image = make_rom_texture(striped_rows(64, 32), wrap_pair(0, 0), true);
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.height, 32u);
    }
}

TEST_F(RomTextures, UpscaledTextureIsScale2xTwice) {
    const DecodedTexture t = striped_rows(4, 4);
    const engine::Image image = make_rom_texture(t, wrap_pair(0, 0), true);
    const DecodedTexture twice = scale2x_rgba(scale2x_rgba(t));
    ASSERT_EQ(image.width, 16u);
    // Compares the 16 x 16 x 4 = 1024 bytes of the first level; the mip levels follow in the same
    // buffer and are left out.
    EXPECT_TRUE(std::equal(twice.pixels.begin(), twice.pixels.end(), image.data.begin()));
}

// Levels are made only when both sides are powers of two. The sides halve separately and stop at
// 1, so 32 x 16 has six levels with 512 + 128 + 32 + 8 + 2 + 1 = 683 texels, or 2732 bytes.
TEST_F(RomTextures, MipChainsHalveToOneTexel) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
        std::uint16_t anisotropy;
    };
    // Anisotropy goes with the power of two test and not with the number of levels: 1 x 1 has a
    // single level and still gets 8, while 24 x 16 and 0 x 0 get 1.
    const Case cases[] = {
        {"32 x 16", 32, 16, {{32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}, 8},
        {"24 x 16: one side not a power of two", 24, 16, {{24, 16}}, 1},
        {"1 x 1", 1, 1, {{1, 1}}, 8},
        {"4 x 1", 4, 1, {{4, 1}, {2, 1}, {1, 1}}, 8},
        {"0 x 0", 0, 0, {{0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Upscaling is off, so the first level has exactly the size given in the case.
        const engine::Image image = make_rom_texture(two_by_two_blocks(c.w, c.h), wrap_pair(0, 0), false);
        ASSERT_EQ(image.mip_level_count, c.levels.size());
        std::size_t bytes = 0;
        for (std::uint32_t l = 0; l < c.levels.size(); ++l) {
            // An extent is at least 1 even for an empty image, so the expected side is raised to 1
            // as well. The byte count keeps the zero, as no texels are stored.
            EXPECT_EQ(engine::mip_extent(image.width, l), std::max(c.levels[l].first, 1u));
            EXPECT_EQ(engine::mip_extent(image.height, l), std::max(c.levels[l].second, 1u));
            bytes += std::size_t{c.levels[l].first} * c.levels[l].second * 4;
        }
        EXPECT_EQ(image.data.size(), bytes);
        EXPECT_EQ(image.sampler.anisotropy_clamp, c.anisotropy);
    }
}

TEST_F(RomTextures, MipTexelsAreTheTruncatedMeanOfFour) {
    // 2 x 2 -> 1 x 1 averages all four; 4 x 1 -> 2 x 1 repeats its only row.
    const DecodedTexture square = texture_of(2, 2, [](std::uint32_t x, std::uint32_t y) {
        // Red sums to 3, green to 41, blue to 1019 and alpha to 7; a quarter of each, cut off, is
        // 0, 10, 254 and 1. Rounding to nearest would give 1, 10, 255 and 2.
        const Rgba v[2][2] = {{{0, 10, 255, 1}, {3, 10, 255, 2}}, {{0, 11, 255, 2}, {0, 10, 254, 2}}};
        return v[y][x];
    });
    engine::Image image = make_rom_texture(square, wrap_pair(0, 0), false);
    // Four texels of the first level and one of the second: 16 + 4 bytes, so the averaged texel
    // starts at byte 16.
    ASSERT_EQ(image.data.size(), 20u);
    EXPECT_EQ(std::vector<std::uint8_t>(image.data.begin() + 16, image.data.end()),
              (std::vector<std::uint8_t>{0, 10, 254, 1}));

    // The greys are 1, 11, 21 and 31. The chain has 4 + 2 + 1 texels, which puts the second level
    // at byte 16 and the last at byte 24. The last level is averaged from the already truncated
    // second one.
    const DecodedTexture row = texture_of(4, 1, [](std::uint32_t x, std::uint32_t) { return grey(x * 10 + 1); });
    image = make_rom_texture(row, wrap_pair(0, 0), false);
    ASSERT_EQ(image.data.size(), 28u);
    EXPECT_EQ(image.data[16], 6);   // (1 + 11 + 1 + 11) >> 2
    EXPECT_EQ(image.data[20], 26);  // (21 + 31 + 21 + 31) >> 2
    EXPECT_EQ(image.data[24], 16);  // (6 + 26 + 6 + 26) >> 2
}

// Each axis has its own mode: 0 repeats, 1 mirrors, 2 clamps. In 3 both bits are set and the clamp
// wins over the mirror.
TEST_F(RomTextures, WrapModesBecomeAddressModes) {
    struct Case {
        std::uint8_t s, t;
        AddressMode u, v;
    };
    const Case cases[] = {
        {0, 0, AddressMode::Repeat, AddressMode::Repeat},
        {1, 2, AddressMode::MirrorRepeat, AddressMode::ClampToEdge},
        {3, 1, AddressMode::ClampToEdge, AddressMode::MirrorRepeat},
        {2, 0, AddressMode::ClampToEdge, AddressMode::Repeat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.s} << " " << int{c.t});
        const engine::Sampler s = make_rom_texture(striped_rows(8, 8), wrap_pair(c.s, c.t), false).sampler;
        EXPECT_EQ(s.address_u, c.u);
        EXPECT_EQ(s.address_v, c.v);
        EXPECT_EQ(s.address_w, AddressMode::ClampToEdge);
        EXPECT_EQ(s.min_filter, engine::FilterMode::Linear);
        EXPECT_EQ(s.mip_filter, engine::FilterMode::Linear);
        EXPECT_EQ(s.lod_max, 32.0f);
    }
    // The pair is packed into one number with s in the low byte and t in the high byte.
    EXPECT_EQ(wrap_pair(1, 2), 0x0201);
}

// Each texel becomes four. A quarter takes the colour of the two neighbours it touches when those
// are equal and differ from the neighbours opposite them; otherwise it keeps the texel's own
// colour.
TEST(Scale2x, FollowsTheEdgeRules) {
    const Rgba w = grey(255), k = grey(0);
    struct Case {
        const char* name;
        DecodedTexture in;
        std::vector<std::vector<Rgba>> out;  // rows
    };
    // In the checkerboard the top left texel has black to its right and below, and clamps to its
    // own white above and to the left, so its bottom right quarter turns black. In the last case
    // the single black texel has white above and to the left, so its top left quarter turns white.
    const Case cases[] = {
        {"one texel", texture_of(1, 1, [&](auto, auto) { return Rgba{1, 2, 3, 4}; }),
         {{{1, 2, 3, 4}, {1, 2, 3, 4}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}}},
        // Outside texels clamp to the nearest inside, so at the corners of a
        // checkerboard two neighbours match and the diagonals smooth.
        {"checkerboard corners", texture_of(2, 2, [&](auto x, auto y) { return (x + y) % 2 ? k : w; }),
         {{w, w, k, k}, {w, k, w, k}, {k, w, k, w}, {k, k, w, w}}},
        {"a corner rounds off", texture_of(2, 2, [&](auto x, auto y) { return x + y == 2 ? k : w; }),
         {{w, w, w, w}, {w, w, w, w}, {w, w, w, k}, {w, w, k, k}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedTexture out = scale2x_rgba(c.in);
        // The size is asserted before the texels are read, since the loops below index both the
        // output and the expected rows by it.
        ASSERT_EQ(out.width, c.in.width * 2);
        ASSERT_EQ(out.height, c.in.height * 2);
        ASSERT_EQ(out.pixels.size(), std::size_t{out.width} * out.height * 4);
        for (std::uint32_t y = 0; y < out.height; ++y)
            for (std::uint32_t x = 0; x < out.width; ++x) EXPECT_EQ(texel(out, x, y), c.out[y][x]) << x << "," << y;
    }
}

// Inside the board a texel's four neighbours are equal to one another, so no pair differs from its
// opposite and nothing is smoothed. The loops skip the outer ring, where clamping changes that.
TEST(Scale2x, CheckerboardInteriorDoubles) {
    const DecodedTexture in = texture_of(6, 6, [](auto x, auto y) { return (x + y) % 2 ? grey(0) : grey(255); });
    const DecodedTexture out = scale2x_rgba(in);
    for (std::uint32_t y = 1; y < 5; ++y)
        for (std::uint32_t x = 1; x < 5; ++x)
            for (std::uint32_t q = 0; q < 4; ++q)
                EXPECT_EQ(texel(out, 2 * x + q % 2, 2 * y + q / 2), texel(in, x, y)) << x << "," << y;
}

TEST(Scale2x, ShortBufferReadsAsTransparent) {
    DecodedTexture t{{9, 9, 9, 9}, 2, 1};  // the second texel is missing
    const DecodedTexture out = scale2x_rgba(t);
    // The texel that is present keeps its colour, although its right neighbour is read from past
    // the end of the buffer.
    EXPECT_EQ(texel(out, 0, 0), (Rgba{9, 9, 9, 9}));
    // Output (3, 1) is the bottom right quarter of source texel (1, 0), the one without bytes.
    EXPECT_EQ(texel(out, 3, 1), (Rgba{0, 0, 0, 0}));
}

// The colour stays white even where the alpha is 0, so filtering across the edge doesn't darken
// it; the shape is in the alpha alone.
TEST(BlobTexture, WhiteDiscFadingToTheEdge) {
    const engine::Image blob = make_blob_texture(64);
    ASSERT_EQ(blob.width, 64u);
    ASSERT_EQ(blob.height, 64u);
    EXPECT_EQ(blob.mip_level_count, 1u);
    EXPECT_EQ(blob.sampler, engine::Sampler{});
    EXPECT_EQ(blob.format, engine::TextureFormat::Rgba8UnormSrgb);
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return blob.data[(std::size_t{y} * 64 + x) * 4 + 3]; };
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 0u}, {0u, 63u}, {63u, 63u}}) EXPECT_EQ(alpha(x, y), 0);
    // With an even size the centre lies between texels, so both texels next to it on the diagonal
    // are checked.
    EXPECT_EQ(alpha(31, 31), 255);
    EXPECT_EQ(alpha(32, 32), 255);
    for (std::uint32_t y = 0; y < 64; ++y) {
        for (std::uint32_t x = 0; x < 64; ++x) {
            // Distances go from texel centres, scaled so that the disc's edge has radius 1. Texel
            // 31 gives (31.5 / 64) * 2 - 1 = -0.0156, close to the middle, while a corner texel
            // has a radius of about 1.39.
            const float u = (x + 0.5f) / 64.0f * 2.0f - 1.0f, v = (y + 0.5f) / 64.0f * 2.0f - 1.0f;
            const float r = std::sqrt(u * u + v * v);
            const std::size_t i = (std::size_t{y} * 64 + x) * 4;
            ASSERT_EQ(blob.data[i], 255);
            ASSERT_EQ(blob.data[i + 1], 255);
            ASSERT_EQ(blob.data[i + 2], 255);
            // The alpha is full up to a radius of 0.78 and gone from 1 outwards. The thin ring
            // where 1 - r lies between 0.2 and 0.22 is left unchecked, so the exact point where
            // the fade reaches 255 is not pinned down.
            if (1.0f - r >= 0.22f) {
                ASSERT_EQ(alpha(x, y), 255) << x << "," << y;
            } else if (r >= 1.0f) {
                ASSERT_EQ(alpha(x, y), 0) << x << "," << y;
            } else if (1.0f - r < 0.2f) {
                ASSERT_LT(alpha(x, y), 255) << x << "," << y;
            }
        }
    }
}

TEST_F(RomTextures, SkyImagesAreClampedAndNeverUpscaled) {
    engine::Assets<engine::Image> images;
    // The 16 x 16 stripes are small and blocky enough for upscaling elsewhere, so a width that
    // stays 16 shows that sky textures skip that step.
    const std::vector<DecodedTexture> textures{striped_rows(16, 16), two_by_two_blocks(8, 4)};
    const auto handles = add_rom_texture_images(textures, images);
    // One handle per texture, in the order of the input.
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(images.size(), 2u);
    const engine::Image* first = images.get(handles[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 16u);
    EXPECT_EQ(first->sampler.address_u, AddressMode::ClampToEdge);
    EXPECT_EQ(first->sampler.address_v, AddressMode::ClampToEdge);
    EXPECT_EQ(images.get(handles[1])->width, 8u);
}

TEST_F(RomTextures, SkyImagesWithoutTexelsDrawNothing) {
    engine::Assets<engine::Image> images;
    DecodedTexture short_rows = striped_rows(4, 4);
    // Six bytes are one whole texel and the first half of the second.
    short_rows.pixels.resize(6);
    const std::vector<DecodedTexture> textures{DecodedTexture{{}, 0, 4}, DecodedTexture{{}, 4, 0}, short_rows};
    const auto handles = add_rom_texture_images(textures, images);
    // Textures without texels keep their place in the list, so an index into the textures also
    // fits the handles.
    ASSERT_EQ(handles.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A texture with a side of zero becomes a single transparent texel, which passes
        // validation and draws nothing.
        const engine::Image& clear = *images.get(handles[i]);
        EXPECT_EQ(clear.width, 1u);
        EXPECT_EQ(clear.height, 1u);
        EXPECT_TRUE(clear.validate().ok());
        EXPECT_EQ(clear.data, std::vector<std::uint8_t>(4, 0));
    }
    // A short buffer keeps its size, the missing texels transparent black.
    const engine::Image& padded = *images.get(handles[2]);
    EXPECT_EQ(padded.width, 4u);
    EXPECT_TRUE(padded.validate().ok());
    // Bytes 6 to 63 are the missing part of the 4 x 4 x 4 = 64 byte first level, which makes 58
    // zeros.
    EXPECT_EQ(std::vector<std::uint8_t>(padded.data.begin() + 6, padded.data.begin() + 64),
              std::vector<std::uint8_t>(58, 0));
}

TEST(VertexColors, SrgbDecodesColourAndKeepsAlpha) {
    struct Case {
        float in, out;
    };
    // The sRGB curve is a straight line up to 0.04045 and a power curve above it. The cases take
    // both ends, the border, where the value is divided by 12.92, and a point on the curve.
    const Case cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.04045f, 0.04045f / 12.92f}, {0.5f, 0.21404114f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        dunevar::world::CourseVertex v;
        v.r = v.g = v.b = c.in;
        v.a = 0.3f;
        const auto out = srgb_vertex_colors(std::span(&v, 1));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].r, c.out, 1e-6f);
        EXPECT_NEAR(out[0].b, c.out, 1e-6f);
        // Alpha is compared exactly because it is passed through without the curve.
        EXPECT_EQ(out[0].a, 0.3f);
    }
}

// The brightness is 0.38 plus 0.82 times the cosine between normal and light, with negative
// cosines counted as 0. The light has length 1, so a normal along it gives 1.2, which is not cut
// off at 1; the normal facing away and the zero normal both give 0.38.
TEST(VertexColors, LitFromALightDirection) {
    const glm::vec3 light{0.34912828f, 0.84788299f, 0.39900374f};
    const std::vector<glm::vec3> normals{light, -light, glm::vec3(0.0f), glm::vec3(0, 1, 0)};
    const auto out = lit_vertex_colors(normals, light);
    // For the upward normal the cosine is the light's y: 0.848 * 0.82 + 0.38, about 1.075.
    const float expected[] = {1.2f, 0.38f, 0.38f, 0.84788299f * 0.82f + 0.38f};
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[i].r, expected[i], 1e-5f);
        EXPECT_EQ(out[i].r, out[i].g);
        EXPECT_EQ(out[i].r, out[i].b);
        EXPECT_EQ(out[i].a, 1.0f);
    }
}

// ---- build_mesh_from_vertices ----

using dunevar::world::AlphaMode;
using dunevar::world::CourseMesh;
using dunevar::world::DecodedModel;
using dunevar::world::WrapMode;

// Makes a part whose vertices can be told apart by number: vertex i lies at x = i with u = 0.25 *
// i. The colour is the same throughout, with an alpha that differs from 1. With zero triangles the
// part has no vertices.
CourseMesh part(std::optional<std::uint64_t> texture, WrapMode s, WrapMode t, AlphaMode alpha, std::size_t triangles) {
    CourseMesh m;
    m.texture = texture;
    m.wrap_s = s;
    m.wrap_t = t;
    m.alpha = alpha;
    for (std::size_t i = 0; i < triangles * 3; ++i) {
        dunevar::world::CourseVertex v;
        v.pos = glm::vec3(float(i), 2.0f, -1.0f);
        v.u = 0.25f * float(i);
        v.v = 0.5f;
        v.r = 0.5f;
        v.g = 1.0f;
        v.b = 0.0f;
        v.a = 0.75f;
        m.vertices.push_back(v);
    }
    return m;
}

// Holds the three stores a build writes to; the handles it returns are looked up in these same
// stores.
struct Stores {
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    engine::Assets<engine::Image> images;
};

// A part with vertices becomes one mesh with one material. Images are shared within a model when
// both the texture and the wrap modes agree, since the wrap modes are part of the image's sampler.
TEST_F(RomTextures, ModelPartsBecomeMeshesAndUnlitMaterials) {
    DecodedModel model;
    model.textures = {striped_rows(8, 8), two_by_two_blocks(4, 4)};
    model.meshes = {
        part(0, WrapMode::Repeat, WrapMode::Repeat, AlphaMode::Opaque, 1),
        part(std::nullopt, WrapMode::Repeat, WrapMode::Repeat, AlphaMode::Opaque, 0),  // empty: skipped
        part(0, WrapMode::Repeat, WrapMode::Repeat, AlphaMode::Cutout, 2),             // shares the image
        part(0, WrapMode::Mirror, WrapMode::Clamp, AlphaMode::Translucent, 1),         // its own image
        part(std::nullopt, WrapMode::Repeat, WrapMode::Repeat, AlphaMode::Opaque, 1),
    };
    Stores st;
    const auto built = build_mesh_from_vertices(model, st.meshes, st.materials, st.images);
    // The empty part is dropped, so results after it move up by one: built[1] is the cutout part,
    // built[2] the translucent one and built[3] the one without a texture.
    ASSERT_EQ(built.size(), 4u);
    // One image for texture 0 repeating and one for texture 0 mirrored and clamped. Texture 1 is
    // used by no part and gets no image.
    EXPECT_EQ(st.images.size(), 2u);

    const engine::StandardMaterial* m[4];
    for (std::size_t i = 0; i < 4; ++i) m[i] = st.materials.get(built[i].material);
    EXPECT_EQ(m[0]->base_color_texture, m[1]->base_color_texture);
    EXPECT_FALSE(m[0]->base_color_texture == m[2]->base_color_texture);
    EXPECT_TRUE(m[3]->base_color_texture.is_null());
    EXPECT_EQ(m[0]->alpha_mode, engine::AlphaMode::opaque());
    EXPECT_EQ(m[1]->alpha_mode, engine::AlphaMode::mask(0.5f));
    EXPECT_EQ(m[2]->alpha_mode, engine::AlphaMode::blend());
    for (const engine::StandardMaterial* mat : m) {
        EXPECT_TRUE(mat->unlit);
        EXPECT_TRUE(mat->double_sided);
        EXPECT_FALSE(mat->cull_mode.has_value());
        EXPECT_FALSE(mat->fog_enabled);
        // White leaves the vertex colours and the texture as they are.
        EXPECT_EQ(mat->base_color.to_linear(), glm::vec4(1.0f));
    }
    // The 8 x 8 striped texture is blocky: upscaled; the mirrored copy too.
    const engine::Image* striped = st.images.get(m[0]->base_color_texture);
    // Seven of eight texels in a row match their right neighbour, so 8 grows to 32.
    EXPECT_EQ(striped->width, 32u);
    const engine::Image* mirrored = st.images.get(m[2]->base_color_texture);
    EXPECT_EQ(mirrored->sampler.address_u, AddressMode::MirrorRepeat);
    EXPECT_EQ(mirrored->sampler.address_v, AddressMode::ClampToEdge);

    const engine::Mesh* mesh = st.meshes.get(built[1].mesh);
    ASSERT_EQ(mesh->vertex_count(), 6u);
    EXPECT_EQ(mesh->usage, engine::RenderAssetUsage::RenderWorld);
    // Vertices are not merged; the indices simply count up, three to a triangle.
    EXPECT_EQ(*mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // Vertex 4 carries x = 4 and u = 0.25 * 4 = 1, which shows that the order of the vertices is
    // kept.
    EXPECT_EQ(mesh->positions[4], glm::vec3(4.0f, 2.0f, -1.0f));
    EXPECT_EQ(mesh->uvs[4], glm::vec2(1.0f, 0.5f));
    // The normals are a fixed upward vector and are not computed from the triangles; the materials
    // are unlit.
    for (const glm::vec3& n : mesh->normals) EXPECT_EQ(n, glm::vec3(0, 1, 0));
    // Red goes through the sRGB curve from 0.5 to 0.214, while alpha arrives unchanged.
    EXPECT_NEAR(mesh->colors[0].r, 0.21404114f, 1e-6f);
    EXPECT_EQ(mesh->colors[0].g, 1.0f);
    EXPECT_EQ(mesh->colors[0].a, 0.75f);
    EXPECT_TRUE(mesh->validate().ok());
}

// Sharing ends with the call: two builds of one model put two images into the same store.
TEST_F(RomTextures, ModelsNeverShareImagesAndEmptyModelsBuildNothing) {
    DecodedModel model;
    model.textures = {striped_rows(8, 8)};
    model.meshes = {part(0, WrapMode::Repeat, WrapMode::Repeat, AlphaMode::Opaque, 1)};
    Stores st;
    const auto a = build_mesh_from_vertices(model, st.meshes, st.materials, st.images);
    const auto b = build_mesh_from_vertices(model, st.meshes, st.materials, st.images);
    EXPECT_EQ(st.images.size(), 2u);
    EXPECT_FALSE(st.materials.get(a[0].material)->base_color_texture ==
                 st.materials.get(b[0].material)->base_color_texture);

    DecodedModel empty;
    // A model whose parts are all empty gives the same result as one with no parts.
    empty.meshes = {part(std::nullopt, WrapMode::Repeat, WrapMode::Repeat, AlphaMode::Opaque, 0)};
    EXPECT_TRUE(build_mesh_from_vertices(empty, st.meshes, st.materials, st.images).empty());
    EXPECT_TRUE(build_mesh_from_vertices(DecodedModel{}, st.meshes, st.materials, st.images).empty());
}

// An index of 3 into an empty texture list is treated like no texture at all: the mesh is still
// built and no image is added.
TEST_F(RomTextures, TextureIndexPastTheListDrawsUntextured) {
    DecodedModel model;
    model.meshes = {part(3, WrapMode::Repeat, WrapMode::Repeat, AlphaMode::Opaque, 1)};
    Stores st;
    const auto built = build_mesh_from_vertices(model, st.meshes, st.materials, st.images);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_TRUE(st.materials.get(built[0].material)->base_color_texture.is_null());
    EXPECT_EQ(st.images.size(), 0u);
}

}  // namespace
