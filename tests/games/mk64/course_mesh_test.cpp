/*
 * Builds short display lists over five fixed vertices and a synthetic segment 5, runs them through
 * the mesh builder and checks the meshes and decoded textures that come out. Most tests go through
 * draw(), which decodes a packed list and draws it from given addresses under given ids. Two tests
 * instead hand single commands to prime_course_textures with a walk state they own, so they can
 * set slots, image and tile size directly. The expected values depend on the exact bytes of
 * segment5() and the coordinates in vertices(), so changing either shifts results in several
 * tests.
 */
#include "games/mk64/course_mesh.hpp"

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using mk64::CommandKind;
using mk64::DisplayCommand;
using world::AlphaMode;
using world::MaterialKey;
using world::WrapMode;

// Segment-5 textures, 32 x 32 RGBA5551 each (block k at 2048 k).
constexpr std::uint8_t cutout_block = 0;  // alpha alternates 0 and 255
constexpr std::uint8_t clear_block = 1;   // alpha 0 everywhere
constexpr std::uint8_t opaque_block = 2;  // alpha 255 everywhere
constexpr std::uint8_t beach_block = 7;   // image offset 0x3800

// Texels are big-endian 16-bit values with alpha in the lowest bit, so the odd byte of each pair
// decides alpha. Block 0 gets 0x0000 and 0x0001 in turn, block 1 gets 0xF800 and block 2 gets
// 0x07C1. The size of 0x4800 bytes holds nine blocks, so block 7 exists but stays zero.
std::vector<std::uint8_t> segment5() {
    std::vector<std::uint8_t> s(0x4800, 0);
    for (std::size_t i = 0; i < 1024; ++i) {
        s[2 * i + 1] = i % 2;                           // cutout
        s[0x800 + 2 * i] = 0xF8;                        // red, transparent
        s[0x1000 + 2 * i] = 0x07, s[0x1000 + 2 * i + 1] = 0xC1;  // green, opaque
    }
    return s;
}

// Vertices: a floor triangle (0, 1, 2) and a wall triangle (0, 3, 4).
std::vector<world::RomVertex> vertices() {
    const auto v = [](float x, float y, float z, float s, float t) {
        return world::RomVertex{0.2f, 0.4f, 0.6f, 0.8f, s, t, glm::vec3{x, y, z}, 0};
    };
    // Vertices 0 to 2 share y = 0, which makes the floor. Vertices 0, 3 and 4 share z = 0 and
    // stand upright, which makes the wall. The texture coordinates differ between vertices so that
    // a swapped vertex or axis shows up in the results.
    return {v(0, 0, 0, 0, 0), v(0, 0, 10, 0, 1024), v(10, 0, 0, 2048, 0), v(10, 0, 0, 64, 64), v(0, 10, 0, 0, 32)};
}

struct Drawn {
    std::vector<world::CourseMesh> meshes;
    std::vector<rom::DecodedTexture> textures;
};

// Draws the packed lists at the given addresses with the given ids.
Drawn draw(const support::PackedList& packed, std::vector<std::pair<std::uint32_t, std::uint32_t>> drawn,
           const mk64::ListSelection& selection = {}, std::uint64_t course = 0) {
    const mk64::DisplayList lists = mk64::decode_display_list(packed.finish());
    const std::vector<world::RomVertex> v = vertices();
    const std::vector<std::uint8_t> seg5 = segment5();
    mk64::CourseMeshBuilder builder(v, seg5, selection, course, false);
    // The address must be that of a command in the decoded lists, because the lookup result is
    // dereferenced without a check.
    for (const auto& [address, id] : drawn) builder.draw_list(lists, {*mk64::command_index_of(lists, address), id});
    // Braced initialisers run from left to right, so the textures are read after the meshes have
    // been taken. take_meshes() must therefore leave the textures in place.
    return {std::move(builder).take_meshes(), builder.textures()};
}

// Fields not set here keep their defaults, so a case names just the settings in which it differs
// from a plain material.
MaterialKey key(std::optional<std::uint64_t> texture, AlphaMode alpha) {
    MaterialKey k;
    k.texture = texture;
    k.alpha = alpha;
    return k;
}

TEST(CourseMesh, MaterialsFromTheListSettings) {
    struct Case {
        const char* name;
        std::function<void(support::PackedList&)> setup;  // before the floor and wall triangles
        std::vector<MaterialKey> keys;                       // meshes in order of first use
    };
    // Returns a setup step that turns texturing on and selects one block. The inner lambda holds
    // the block by value because it outlives the call that made it.
    const auto tex = [](std::uint8_t block) {
        return [block](support::PackedList& p) {
            p.texture_switch(true).texture_image(0x20, block).texture_tile(0x1A);
        };
    };
    MaterialKey overlay = key(std::nullopt, AlphaMode::Opaque);
    overlay.overlay = 1;
    MaterialKey decal = key(0, AlphaMode::Opaque);
    decal.decal = 1;
    MaterialKey wrapped = key(0, AlphaMode::Opaque);
    wrapped.wrap_s = WrapMode::Mirror;
    wrapped.wrap_t = WrapMode::Clamp;
    MaterialKey translucent_overlay = key(0, AlphaMode::Translucent);
    translucent_overlay.overlay = 1;
    // Combine and render settings act separately. Render 3 with the untextured combine gives an
    // opaque overlay, while render 4 gives a translucent one. A render setting can also override
    // what the texture suggests: render 1 makes the opaque block a cutout on the floor as well,
    // and render 2 makes the cutout block translucent on both triangles.
    const Case cases[] = {
        {"texturing off", [](support::PackedList& p) { p.texture_image(0x20, opaque_block); },
         {key(std::nullopt, AlphaMode::Opaque)}},
        {"untextured combine with texturing on",
         [&](support::PackedList& p) { tex(opaque_block)(p); p.combine(2).render(3); }, {overlay}},
        {"a cutout texture: walls alpha tested, floors opaque", tex(cutout_block),
         {key(0, AlphaMode::Opaque), key(0, AlphaMode::Cutout)}},
        {"alpha 0 everywhere is no cutout texture", tex(clear_block), {key(0, AlphaMode::Opaque)}},
        {"cutout render", [&](support::PackedList& p) { tex(opaque_block)(p); p.render(1); },
         {key(0, AlphaMode::Cutout)}},
        {"translucent render", [&](support::PackedList& p) { tex(cutout_block)(p); p.render(2); },
         {key(0, AlphaMode::Translucent)}},
        {"overlay render", [&](support::PackedList& p) { tex(opaque_block)(p); p.render(4); }, {translucent_overlay}},
        {"decal combine", [&](support::PackedList& p) { tex(opaque_block)(p); p.combine(3); }, {decal}},
        {"addressing bits", [](support::PackedList& p) {
             p.texture_switch(true).texture_image(0x20, opaque_block).texture_tile(0x1A, 1, 3);
         }, {wrapped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::PackedList p;
        c.setup(p);
        // The floor comes first in the command, so in the case that splits by slope its opaque key
        // is expected before the wall's cutout key.
        p.vertices(0, 5).two_triangles(0, 1, 2, 0, 3, 4).end();
        const Drawn d = draw(p, {{0x07000000, 3}});
        // Must stop the test on a mismatch, since the loop below indexes the expected keys by mesh
        // number.
        ASSERT_EQ(d.meshes.size(), c.keys.size());
        std::size_t vertex_count = 0;
        for (std::size_t m = 0; m < d.meshes.size(); ++m) {
            EXPECT_EQ(d.meshes[m].key(), c.keys[m]) << m;
            EXPECT_EQ(d.meshes[m].list_id, 3u);
            vertex_count += d.meshes[m].vertices.size();
        }
        // Two triangles give six vertices whether they share one mesh or are split into two of
        // three, so this catches a triangle lost or added while sorting by material.
        EXPECT_EQ(vertex_count, 6u);
    }
}

TEST(CourseMesh, VerticesAndTexturesOfOneTriangle) {
    support::PackedList p;
    // The block is the opaque RGBA one, but image byte 0x23 has it read as intensity and alpha,
    // and tile byte 0x1B makes it 64 texels wide. Both differ from the settings used in the other
    // tests.
    p.texture_switch(true).texture_image(0x23, opaque_block).texture_tile(0x1B).vertices(0, 5).triangle(0, 3, 4).end();
    const Drawn d = draw(p, {{0x07000000, world::no_list_id}});
    ASSERT_EQ(d.meshes.size(), 1u);
    ASSERT_EQ(d.textures.size(), 1u);
    // An IA texture read from the green RGBA bytes: intensity 0x07, alpha 0xC1.
    EXPECT_EQ(d.textures[0].width, 64u);
    EXPECT_EQ(d.textures[0].height, 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.textures[0].pixels.begin(), d.textures[0].pixels.begin() + 4),
              (std::vector<std::uint8_t>{7, 7, 7, 0xC1}));
    const auto& out = d.meshes[0].vertices;
    ASSERT_EQ(out.size(), 3u);
    // Colour as loaded; s / 32 / tile width, t / 32 / tile height.
    EXPECT_EQ(out[1], (world::CourseVertex{0.2f, 0.4f, 0.6f, 0.8f, 64.0f / 32 / 64, 64.0f / 32 / 32, {10, 0, 0}}));
    EXPECT_EQ(out[2].pos, glm::vec3(0, 10, 0));
    EXPECT_EQ(out[2].v, 32.0f / 32 / 32);
}

// A triangle counts once per list id, whichever list it comes from and whichever corner it starts
// at. The same triangle under another id is kept again.
TEST(CourseMesh, RepeatedTrianglesAndTexturesCountOnce) {
    support::PackedList p;
    p.texture_switch(true).texture_image(0x20, opaque_block).texture_tile(0x1A).vertices(0, 5).triangle(0, 1, 2);
    p.triangle(2, 0, 1).end();  // the same three vertices in another order
    const std::uint32_t second = p.address();
    // The second list repeats the floor, starting from yet another corner, and then adds the wall
    // with a different tile size. Under id 1 just the wall is new; under id 2 both triangles are.
    p.texture_switch(true).texture_image(0x20, opaque_block).texture_tile(0x1A).vertices(0, 5).triangle(1, 2, 0);
    p.texture_tile(0x1C).triangle(0, 3, 4).end();
    // Drawn twice with the same id, and once more with another.
    const Drawn d = draw(p, {{0x07000000, 1}, {0x07000000, 1}, {second, 1}, {second, 2}});
    std::size_t list1 = 0, list2 = 0;
    // Sums vertices over meshes because the floor and wall use different textures and so do not
    // share a mesh.
    for (const auto& m : d.meshes) (m.list_id == 1 ? list1 : list2) += m.vertices.size();
    EXPECT_EQ(list1, 6u);  // the floor once, the wall once
    EXPECT_EQ(list2, 6u);
    // One decode per image and tile size.
    EXPECT_EQ(d.textures.size(), 2u);
}

// This list sets no texture state of its own, so the texture, size and wrapping in the result can
// come just from the primed entry.
TEST(CourseMesh, PrimedListsStartTextured) {
    support::PackedList p;
    p.vertices(0, 5).triangle(0, 1, 2).end();
    mk64::ListSelection selection;
    // The key is the index of the list's first command. The values switch texturing on and select
    // the image at 0x1000 in format 0 at 32 x 64; the last two are the wrap settings, where 2
    // clamps s and 1 mirrors t. At that height the image runs from the green block into zero
    // bytes, so its alpha is mixed, yet the floor stays opaque as in the cutout case above.
    selection.primed[0] = {1, 0x1000, 0, 32, 64, 0, 2, 1};
    const Drawn d = draw(p, {{0x07000000, 0}}, selection);
    ASSERT_EQ(d.meshes.size(), 1u);
    MaterialKey expected = key(0, AlphaMode::Opaque);
    expected.wrap_s = WrapMode::Clamp;
    expected.wrap_t = WrapMode::Mirror;
    EXPECT_EQ(d.meshes[0].key(), expected);
    EXPECT_EQ(d.textures[0].height, 64u);
    // Vertex 1 has t = 1024, so v is 1024 / 32 / 64 = 0.5. A height of 32 would have given 1.
    EXPECT_EQ(d.meshes[0].vertices[1].v, 1024.0f / 32 / 64);
}

TEST(CourseMesh, ScrollWaterAndMarkedLists) {
    struct Case {
        const char* name;
        std::uint64_t course;
        std::uint8_t block;
        std::optional<std::int16_t> value;
        bool marked;
        bool textured;
        std::int16_t scroll, scroll_alt;
        std::uint8_t water;
    };
    const Case cases[] = {
        {"plain", 0, opaque_block, std::nullopt, false, true, 0, 0, 0},
        {"a scroll value makes water", 0, opaque_block, 15, false, true, 15, 0, 1},
        {"a marked value scrolls twice and is no water", 0, opaque_block, -150, true, true, -150, -20, 0},
        {"the beach's sea texture", 6, beach_block, std::nullopt, false, true, 0, 0, 1},
        {"the same image elsewhere", 5, beach_block, std::nullopt, false, true, 0, 0, 0},
        {"untextured triangles take no flags", 6, beach_block, 15, true, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::PackedList p;
        p.texture_switch(c.textured).texture_image(0x20, c.block).texture_tile(0x1A).vertices(0, 5).triangle(0, 1, 2).end();
        mk64::ListSelection selection;
        // Values and marks are keyed by command index. Switch, image, tile and vertex load take 0
        // to 3, so the triangle is 4; a command inserted before it would move the index.
        const std::size_t triangle = 4;
        if (c.value) selection.values[triangle] = *c.value;
        if (c.marked) selection.marked.insert(triangle);
        const Drawn d = draw(p, {{0x07000000, 0}}, selection, c.course);
        ASSERT_EQ(d.meshes.size(), 1u);
        EXPECT_EQ(d.meshes[0].scroll, c.scroll);
        EXPECT_EQ(d.meshes[0].scroll_alt, c.scroll_alt);
        EXPECT_EQ(d.meshes[0].water, c.water);
    }
}

TEST(CourseMesh, SlotsPastTheTableAndUnsetSlotsDropTriangles) {
    const std::vector<world::RomVertex> v = vertices();
    const std::vector<std::uint8_t> seg5 = segment5();
    const mk64::ListSelection selection;
    mk64::CourseMeshBuilder builder(v, seg5, selection, 0, false);
    mk64::CourseWalkState walk;
    DisplayCommand load;
    load.kind = CommandKind::Vertices;
    load.w4 = 0;
    load.w8 = 8;
    load.w12 = 60;  // slots 60 to 67: 64 to 67 are ignored
    // Slot 60 + k receives vertex k, so slots 60 to 63 hold vertices 0 to 3. The load asks for
    // eight although the array has five, and the surplus falls on slots beyond the table.
    builder.prime_course_textures(walk, 0, load);
    EXPECT_EQ(walk.slots[63], 3u);
    DisplayCommand tri;
    tri.kind = CommandKind::TwoTriangles;
    tri.b1 = 60, tri.b2 = 61, tri.b3 = 64;                  // names slot 64: dropped
    // The second triangle is packed with its first slot in the lowest byte. Slots 60, 61 and 62
    // hold vertices 0, 1 and 2, so this is the floor. It must survive although the first half of
    // the same command is dropped.
    tri.w4 = 60 | 61 << 8 | 62 << 16;                      // kept
    builder.prime_course_textures(walk, 1, tri);
    tri.kind = CommandKind::Triangle;
    tri.b1 = 0, tri.b2 = 1, tri.b3 = 2;                     // unset slots: dropped
    builder.prime_course_textures(walk, 2, tri);
    tri.b1 = 60, tri.b2 = 61, tri.b3 = 63;                  // vertex 5 is past the array: dropped
    load.w4 = 2;
    load.w8 = 4;
    // Reloads from vertex 2, still at slot 60, so slots 60 to 63 now name vertices 2, 3, 4 and 5.
    // The load has to run before the triangle that uses slot 63.
    builder.prime_course_textures(walk, 3, load);
    builder.prime_course_textures(walk, 4, tri);
    ASSERT_EQ(builder.meshes().size(), 1u);
    EXPECT_EQ(builder.meshes()[0].vertices.size(), 3u);
}

TEST(CourseMesh, DecodeCourseTexture) {
    // Each 5-bit channel v becomes v * 255 / 31, rounded down. The last byte 0x12 pairs with a
    // missing byte read as 0, giving 0x1200 with red 2, green 8 and blue 0, hence 16, 65 and 0.
    // Repeating the high bits would give 66 for green, so these numbers pin the formula.
    const std::vector<std::uint8_t> seg5 = {0x80, 0x40, 0xF8, 0x01, 0x08, 0x42, 0x12};
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::uint32_t format, width, height;
        std::vector<std::uint8_t> pixels;
    };
    const Case cases[] = {
        {"intensity and alpha", 0, 3, 2, 1, {0x80, 0x80, 0x80, 0x40, 0xF8, 0xF8, 0xF8, 0x01}},
        {"RGBA5551", 2, 0, 2, 1, {255, 0, 0, 255, 8, 8, 8, 0}},
        {"bytes past the image read 0", 6, 0, 2, 1, {16, 65, 0, 0, 0, 0, 0, 0}},
        {"no size is one texel", 2, 0, 0, 0, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rom::DecodedTexture t = mk64::decode_course_texture(seg5, c.offset, c.format, c.width, c.height);
        EXPECT_EQ(t.pixels, c.pixels);
        // With a width and height of 0 the pixel list has four bytes, so the reported size must be
        // 1 x 1 and not the size asked for.
        EXPECT_EQ(t.width * t.height * 4, c.pixels.size());
    }
}

TEST(CourseMesh, TexelBudgetBoundsWhatDamagedTileSizesCost) {
    const std::vector<world::RomVertex> v = vertices();
    const mk64::ListSelection selection;
    mk64::CourseMeshBuilder builder(v, {}, selection, 0, false);
    mk64::CourseWalkState walk;
    walk.texturing = 1;
    walk.width = walk.height = 1024;
    DisplayCommand load;
    load.kind = CommandKind::Vertices;
    load.w8 = 3;
    builder.prime_course_textures(walk, 0, load);
    DisplayCommand tri;
    tri.kind = CommandKind::Triangle;
    tri.b1 = 0, tri.b2 = 1, tri.b3 = 2;
    // Each round uses a new image offset, so each needs its own decode of 1024 x 1024 texels.
    // Sixteen of them still fit in the budget; the seventeenth gets a single magenta texel. At
    // four bytes a texel, the sixteen full textures hold 64 MiB while the test runs.
    for (std::uint32_t k = 0; k < 17; ++k) {
        walk.image = 0x800 * k;
        builder.prime_course_textures(walk, 1, tri);
    }
    ASSERT_EQ(builder.textures().size(), 17u);
    EXPECT_EQ(builder.textures()[15].width, 1024u);
    EXPECT_EQ(builder.textures()[16].width, 1u);
    EXPECT_EQ(builder.textures()[16].pixels, std::vector<std::uint8_t>(rom::magenta.begin(), rom::magenta.end()));
}

}  // namespace
