// The Arwing's streams read into its model, the liveries' repainting texel
// by texel, and the packed aircraft the program carries.

#include "arwing/arwing.hpp"

#include <array>

#include <gtest/gtest.h>

#include "arwing/arwing_layout.hpp"
#include "packed/asset_art.hpp"

namespace {

using namespace dunevar;
using Texel = std::array<std::uint8_t, 4>;

// Paints a texture of a single texel, so the result cannot depend on any neighbour. The run test
// below uses it as its reference.
Texel painted(Texel in, std::size_t texture, std::uint8_t livery) {
    world::ModelTexture t{{in[0], in[1], in[2], in[3]}, 1, 1};
    arwing::paint_livery(t, texture, livery);
    return {t.pixels[0], t.pixels[1], t.pixels[2], t.pixels[3]};
}

// Each row gives a texel, the texture number and livery it is painted under, and the exact result.
// Blue trim turns the same red in both liveries and on both textures, while grey panels change on
// texture 1 and stay as they are on texture 0. The expected panel colours follow the texel's
// largest channel: (170, 190, 192) gives 192/200 of (36, 40, 48), which rounds to (35, 38, 46).
TEST(ArwingLivery, Texels) {
    struct Case {
        const char* name;
        Texel in;
        std::size_t texture;
        std::uint8_t livery;
        Texel out;
    };
    const Case cases[] = {
        {"blue trim, texture 0", {40, 60, 200, 255}, 0, 0, {200, 12, 20, 255}},
        {"blue trim, texture 1, blue and red", {40, 60, 200, 255}, 1, 1, {200, 12, 20, 255}},
        {"alpha kept", {40, 60, 200, 77}, 1, 0, {200, 12, 20, 77}},
        {"grey panel, red and black", {200, 200, 200, 255}, 1, 0, {36, 40, 48, 255}},
        {"grey panel, blue and red", {200, 200, 200, 255}, 1, 1, {24, 84, 190, 255}},
        {"grey on texture 0", {200, 200, 200, 255}, 0, 0, {200, 200, 200, 255}},
        {"dark and dim", {30, 30, 40, 255}, 1, 0, {30, 30, 40, 255}},
        {"bluish grey: the panel rule", {170, 190, 192, 255}, 1, 0, {35, 38, 46, 255}},
        {"bluish grey on texture 0", {170, 190, 192, 255}, 0, 0, {170, 190, 192, 255}},
        {"blue green: neither", {40, 195, 200, 255}, 1, 1, {40, 195, 200, 255}},
        {"white", {255, 255, 255, 255}, 1, 1, {31, 107, 242, 255}},
        {"stored colours", {40, 60, 200, 255}, 0, arwing::livery_stored, {40, 60, 200, 255}},
        {"stored panels", {200, 200, 200, 255}, 1, arwing::livery_stored, {200, 200, 200, 255}},
    };
    for (const Case& c : cases) {
        // The cases share one assertion, so the row's name is what tells a failure apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(painted(c.in, c.texture, c.livery), c.out);
    }
}

// Runs of one colour take the colour the first of them took.
TEST(ArwingLivery, EveryTexelOfARunAsOnItsOwn) {
    // The row mixes true repeats, neighbours that differ in alpha alone (the greys with alpha 1
    // and 255), and a blue that returns after other colours. A colour carried over from the
    // previous texel must therefore still leave each texel its own alpha.
    const std::vector<Texel> texels = {{40, 60, 200, 255}, {40, 60, 200, 255}, {200, 200, 200, 255},
                                       {40, 60, 200, 9},   {200, 200, 200, 1}, {200, 200, 200, 255},
                                       {30, 30, 40, 255},  {40, 60, 200, 255}};
    world::ModelTexture t{{}, static_cast<std::uint32_t>(texels.size()), 1};
    for (const Texel& x : texels) t.pixels.insert(t.pixels.end(), x.begin(), x.end());
    arwing::paint_livery(t, 1, arwing::livery_blue_red);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        SCOPED_TRACE(i);
        // Four bytes per texel, so texel i starts at byte 4 * i. Comparing with the texel painted
        // alone checks the runs without repeating the colour rules here.
        const Texel got{t.pixels[4 * i], t.pixels[4 * i + 1], t.pixels[4 * i + 2], t.pixels[4 * i + 3]};
        EXPECT_EQ(got, painted(texels[i], 1, arwing::livery_blue_red));
    }
}

// Writes n records of eight floats, 32 bytes each: position (k, 2k, -k), normal (0, 1, 0), then uv
// (k / 2, 0.25). Values that grow with k show up a record read from the wrong offset; record 2 has
// position (2, 4, -2) and uv (1, 0.25). The extra bytes stand for an unfinished record.
std::vector<std::uint8_t> vertex_stream(std::size_t n, std::size_t extra_bytes) {
    packed::LeWriter w;
    for (std::size_t i = 0; i < n; ++i) {
        const float k = static_cast<float>(i);
        for (float f : {k, 2 * k, -k, 0.0f, 1.0f, 0.0f, 0.5f * k, 0.25f}) w.f32(f);
    }
    for (std::size_t i = 0; i < extra_bytes; ++i) w.u8(0xEE);
    return w.take();
}

// Each index takes four bytes, so up to three extra bytes make an incomplete word at the end.
std::vector<std::uint8_t> index_stream(std::vector<std::uint32_t> indices, std::size_t extra_bytes) {
    packed::LeWriter w;
    for (std::uint32_t i : indices) w.u32(i);
    for (std::size_t i = 0; i < extra_bytes; ++i) w.u8(0);
    return w.take();
}

// A full-size texture filled with one byte value, so that the two textures can be told apart by
// content.
std::vector<std::uint8_t> texture(std::uint8_t v) {
    return std::vector<std::uint8_t>(arwing::texture_bytes, v);
}

TEST(ArwingModel, ReadsTheStreams) {
    // The tails are the longest that still fall short of a whole item: 31 bytes against a 32-byte
    // record, and 3 against a 4-byte index. The second part has no tail and its own counts and
    // index order, so mixed-up streams would show.
    const auto m = arwing::assemble_arwing_model(vertex_stream(3, 31), index_stream({0, 1, 2}, 3), vertex_stream(4, 0),
                                                 index_stream({3, 2, 1, 0, 1, 2}, 0), texture(1), texture(2));
    ASSERT_TRUE(m.ok()) << m.error().short_form();
    ASSERT_EQ(m->parts.size(), 2u);
    EXPECT_EQ(m->size, 1.1264935f);
    EXPECT_TRUE(m->wheels.empty());
    for (std::size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        const world::ModelPart& p = m->parts[n];
        EXPECT_EQ(p.texture, std::optional<std::uint64_t>{n});
        EXPECT_FALSE(p.wheel);
        EXPECT_EQ(p.roughness, 0.5f);
        EXPECT_EQ(p.metallic, 0.25f);
        EXPECT_EQ(p.reflectance, 0.4f);
        EXPECT_EQ(p.emissive, glm::vec3(0.0f));
        for (const world::ModelVertex& v : p.vertices) EXPECT_EQ(v.color, glm::vec4(1.0f));
    }
    // Part records and index words that are not whole are left out.
    EXPECT_EQ(m->parts[0].vertices.size(), 3u);
    EXPECT_EQ(m->parts[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(m->parts[1].vertices[2].position, glm::vec3(2, 4, -2));
    EXPECT_EQ(m->parts[1].vertices[2].uv, glm::vec2(1, 0.25f));
    EXPECT_EQ(m->parts[1].normals[3], glm::vec3(0, 1, 0));
    ASSERT_EQ(m->textures.size(), 2u);
    EXPECT_EQ(m->textures[1].width, 1024u);
    // The second texture was filled with 2, so this also proves that the order of the textures is
    // kept.
    EXPECT_EQ(m->textures[1].pixels, texture(2));

    // With three vertices the valid indices are 0 to 2, so 3 is the first value out of range. Both
    // textures are full size, leaving the index as the reason for failure.
    const auto past = arwing::assemble_arwing_model(vertex_stream(3, 0), index_stream({0, 3, 1}, 0), vertex_stream(1, 0),
                                                    {}, texture(1), texture(2));
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().short_form(), "Arwing part 0 index 3 of 3 vertices");
    // Empty index streams pass the index check, so the failure comes from the short texture: 4
    // bytes instead of 1024 x 1024 texels of 4 bytes, which is 4194304.
    const auto small = arwing::assemble_arwing_model(vertex_stream(3, 0), {}, {}, {}, texture(1), {1, 2, 3, 4});
    ASSERT_FALSE(small.ok());
    EXPECT_EQ(small.error().short_form(), "Arwing texture 1 of 4 bytes, need 4194304");
}

// Compares red, green and blue alone; the fourth value of the wanted texel is ignored, so texels
// of any alpha count. The loop bound skips an incomplete texel at the end.
std::size_t count_texels(const world::ModelTexture& t, Texel rgb_a) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < t.pixels.size(); i += 4) {
        n += t.pixels[i] == rgb_a[0] && t.pixels[i + 1] == rgb_a[1] && t.pixels[i + 2] == rgb_a[2];
    }
    return n;
}

TEST(ArwingModel, ThePackedAircraft) {
    const world::VehicleModel m = arwing::unpack_arwing_model();
    ASSERT_EQ(m.parts.size(), 2u);
    EXPECT_EQ(m.size, 1.1264935f);
    // The limits start far outside the model, so the first vertex replaces both.
    float min_z = 1e9f, max_z = -1e9f;
    for (const world::ModelPart& p : m.parts) {
        ASSERT_EQ(p.normals.size(), p.vertices.size());
        ASSERT_FALSE(p.indices.empty());
        for (std::uint32_t i : p.indices) ASSERT_LT(i, p.vertices.size());
        for (const world::ModelVertex& v : p.vertices) {
            min_z = std::min(min_z, v.position.z);
            max_z = std::max(max_z, v.position.z);
        }
    }
    // Nose to tail, the hull is exactly its length.
    EXPECT_EQ(max_z - min_z, m.size);
    // Together with the length above, this puts the hull's middle at z = 0, running from -size / 2
    // to size / 2. Both comparisons are exact, so rescaling or shifting the packed vertices can
    // break them.
    EXPECT_EQ(max_z, m.size / 2);

    // Blue trim on both textures and light grey panels on the wings', so
    // both liveries show.
    const Texel blue{40, 60, 200, 255};
    const Texel panel{200, 200, 200, 255};
    // These minimums give the livery counts below their meaning: without any blue or panel texels,
    // those would compare zero with zero.
    EXPECT_GT(count_texels(m.textures[0], blue), 10000u);
    EXPECT_GT(count_texels(m.textures[1], blue), 10000u);
    EXPECT_GT(count_texels(m.textures[1], panel), 100000u);

    struct Livery {
        std::uint8_t livery;
        Texel panel;
    };
    for (const Livery& l : {Livery{arwing::livery_red_black, {36, 40, 48, 255}},
                            Livery{arwing::livery_blue_red, {24, 84, 190, 255}}}) {
        SCOPED_TRACE(static_cast<int>(l.livery));
        const world::CarEntry e = arwing::build_arwing_entry("X", "Y", {0.1f, 0.2f, 0.3f}, l.livery);
        for (const world::ModelTexture& t : e.model->textures) EXPECT_EQ(count_texels(t, blue), 0u);
        // Repainting must turn every blue texel into red and add no other red, so the count after
        // painting equals the blue count of the unpainted model. The panels are checked the same
        // way, and the parts must come through unchanged.
        EXPECT_EQ(count_texels(e.model->textures[0], {200, 12, 20, 255}), count_texels(m.textures[0], blue));
        EXPECT_EQ(count_texels(e.model->textures[1], l.panel), count_texels(m.textures[1], panel));
        EXPECT_EQ(e.model->parts, m.parts);
    }
}

TEST(ArwingEntry, Fields) {
    const world::CarEntry e = arwing::build_arwing_entry("ARWING", "Star Fox Arwing II", {0.3f, 0.55f, 1.0f},
                                                         arwing::livery_stored);
    // The entry takes the id, name and colour it is given.
    EXPECT_EQ(e.id, "ARWING");
    EXPECT_EQ(e.display_name, "Star Fox Arwing II");
    EXPECT_EQ(e.color, glm::vec3(0.3f, 0.55f, 1.0f));
    EXPECT_TRUE(e.flying);
    ASSERT_TRUE(e.model);
    // Stored colours: the model as unpacked, a fresh one every time.
    EXPECT_EQ(*e.model, arwing::unpack_arwing_model());
    EXPECT_NE(arwing::build_arwing_entry("ARWING", "A", {}, arwing::livery_stored).model, e.model);

    // An entry made from a model unpacked once is the entry built afresh.
    const world::CarEntry painted = arwing::arwing_entry(arwing::unpack_arwing_model(), "ARWING_BLUE_RED", "B",
                                                         {0.08f, 0.35f, 0.95f}, arwing::livery_blue_red);
    // Both sides are dereferenced, because the two routes build separate models and only their
    // contents can match.
    EXPECT_EQ(*painted.model,
              *arwing::build_arwing_entry("ARWING_BLUE_RED", "B", {0.08f, 0.35f, 0.95f}, arwing::livery_blue_red).model);
    EXPECT_EQ(painted.id, "ARWING_BLUE_RED");
}

}  // namespace
