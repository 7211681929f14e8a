/*
 * Checks the interpreter that turns Nintendo 64 F3DEX display lists into models, by running small
 * hand-built lists and comparing the meshes, textures, bounds and normals that come out. A test
 * usually appends its data to a Segment first, because put() returns the segment 6 address that a
 * later command has to carry; run() then maps the finished bytes and executes the start addresses
 * in order. Machine state such as vertex slots, texture and lighting passes from one start to the
 * next, and so does the command budget. The last test feeds noise and damaged lists through the
 * same path and checks only structural rules and repeatability.
 */
#include "games/mk64/f3dex.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using support::F3dexList;
using support::N64Vertex;
using world::AlphaMode;
using world::DecodedModel;

constexpr std::uint32_t ia = rom::format_ia;

// Object data in segment 6: vertices, texels and lists appended in turn.
struct Segment {
    // Spans handed out by table() point into this vector, so it must neither grow nor be destroyed
    // while such a table is in use.
    std::vector<std::uint8_t> bytes;

    // Pads to a multiple of 8 before appending, so that each block starts on the boundary of an
    // 8-byte command. With 13 bytes present, three zeros are added and the data lands at
    // 0x06000010. The OR works as an addition only while the offset stays below 0x01000000.
    std::uint32_t put(std::span<const std::uint8_t> data) {
        while (bytes.size() % 8) bytes.push_back(0);
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return 0x06000000 | at;
    }
    std::uint32_t put(const F3dexList& list) { return put(list.bytes()); }
    // The address the next put() returns.
    std::uint32_t next() const { return 0x06000000 | static_cast<std::uint32_t>((bytes.size() + 7) / 8 * 8); }

    rom::SegmentTable table() const {
        // Only segment 6 is filled in, which is why the tests can use an address such as
        // 0x05000000 as an absent segment.
        rom::SegmentTable t;
        t.segments[6] = std::span<const std::uint8_t>(bytes);
        return t;
    }
};

// Builds the table anew on each call, so a test may go on appending between runs without leaving a
// stale span behind. The result is empty when no triangle command was reached, so callers check it
// before they read the model.
std::optional<DecodedModel> run(const Segment& seg, std::vector<std::uint32_t> starts,
                                const mk64::F3dexStartState& state = {}) {
    return mk64::run_f3dex_list(seg.table(), starts, state);
}

// Meshes hold three vertices for each triangle drawn, with shared slots repeated, so a total of 6
// means two triangles whichever meshes they went to.
std::size_t vertex_total(const DecodedModel& m) {
    std::size_t n = 0;
    for (const auto& mesh : m.meshes) n += mesh.vertices.size();
    return n;
}

// Three vertices of a floor triangle.
std::vector<std::uint8_t> floor_triangle() {
    // The order of the corners matters: the edges (0, 0, 10) and (10, 0, 0) have the cross product
    // (0, 100, 0), which gives the upward normal (0, 1, 0). Swapping two corners would turn it
    // downwards.
    return support::vertex_bytes({{0, 0, 0, 0, 0, 255, 255, 255, 255},
                                  {0, 0, 10, 0, 0, 255, 255, 255, 255},
                                  {10, 0, 0, 0, 0, 255, 255, 255, 255}});
}

TEST(F3dex, NothingWithoutATriangleCommand) {
    Segment seg;
    const std::uint32_t verts = seg.put(floor_triangle());
    const std::uint32_t empty = seg.put(F3dexList().end());
    const std::uint32_t loads = seg.put(F3dexList().vertices(verts, 3).end());
    const std::uint32_t draws = seg.put(F3dexList().texture(false).vertices(verts, 3).triangle(0, 1, 2).end());
    EXPECT_FALSE(run(seg, {empty}));
    // Loading vertices is not enough to produce a model; a triangle command has to be executed.
    EXPECT_FALSE(run(seg, {empty, loads}));
    EXPECT_FALSE(run(seg, {}));
    EXPECT_FALSE(run(seg, {0x05000000}));  // absent segment
    const auto model = run(seg, {empty, draws});
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0].vertices.size(), 3u);
    EXPECT_EQ(model->meshes[0].list_id, world::no_list_id);
    // The face normal is stored once for each of the three vertices, in a list parallel to the
    // mesh's vertex list.
    EXPECT_EQ(model->normals, std::vector<std::vector<glm::vec3>>{std::vector<glm::vec3>(3, glm::vec3(0, 1, 0))});
}

TEST(F3dex, FortyVertexLoadFillsTheThirtyTwoSlots) {
    std::vector<N64Vertex> forty;
    for (std::int16_t i = 0; i < 40; ++i) forty.push_back({i, std::int16_t(2 * i), std::int16_t(-i)});
    Segment seg;
    const std::uint32_t verts = seg.put(support::vertex_bytes(forty));
    // The load asks for 40 vertices but slots 0 to 31 are all there is. Slot 31 therefore holds
    // vertex 31 at (31, 62, -31), and a bound of 39 would show that the excess had been counted.
    const std::uint32_t list = seg.put(F3dexList().texture(false).vertices(verts, 40).triangle(31, 0, 1).end());
    const auto model = run(seg, {list});
    ASSERT_TRUE(model);
    // The bounds take every loaded vertex, used or not, and only those.
    EXPECT_EQ(model->bounds_min, glm::vec3(0, 0, -31));
    EXPECT_EQ(model->bounds_max, glm::vec3(31, 62, 0));
    EXPECT_EQ(model->meshes[0].vertices[0].pos, glm::vec3(31, 62, -31));
}

TEST(F3dex, VertexLoadsStopWhereTheVerticesEnd) {
    struct Case {
        const char* name;
        std::uint32_t first_slot;
        std::uint32_t count;
        std::uint32_t source_skip;  // bytes cut from the end of the vertex data
        float max_x;
    };
    // The vertices have x = 0, 1, 2 and 3, so the largest x tells how many were loaded. Starting
    // at slot 30 leaves room for slots 30 and 31, hence x stops at 1. Cutting one byte leaves 63
    // of 64 bytes, which is three whole 16-byte vertices, hence 2.
    const Case cases[] = {
        {"all four", 0, 4, 0, 3},
        {"from slot 30 only two fit", 30, 4, 0, 1},
        {"the last vertex runs off the segment", 0, 4, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Segment seg;
        // The list comes first and names a fixed address ahead of it, so that the vertex data can
        // be the very end of the segment. The triangle uses only slot 0 and is there because a
        // model needs a triangle command.
        const std::uint32_t list = seg.put(F3dexList().texture(false).vertices(0x06000040, c.count, c.first_slot)
                                               .triangle(0, 0, 0).end());
        ASSERT_EQ(list, 0x06000000u);
        auto verts = support::vertex_bytes({{0}, {1}, {2}, {3}});
        verts.resize(verts.size() - c.source_skip);
        // The list's four commands take 0x20 bytes; zero fill up to 0x40 puts the vertices at the
        // address the list already contains.
        seg.bytes.resize(0x40);
        seg.bytes.insert(seg.bytes.end(), verts.begin(), verts.end());
        const auto model = run(seg, {list});
        ASSERT_TRUE(model);
        EXPECT_EQ(model->bounds_max.x, c.max_x);
    }
}

TEST(F3dex, TrianglesWithSlotsPastTheBufferAreDropped) {
    // A command with two triangles is judged half by half: 0, 1, 2 is kept although its partner
    // names slot 32. Slot 127 in the single triangle is dropped too, so just three vertices
    // remain.
    Segment seg;
    const std::uint32_t verts = seg.put(floor_triangle());
    // Slot 32 is the index byte 0x40.
    const std::uint32_t list = seg.put(F3dexList()
                                           .texture(false)
                                           .vertices(verts, 3)
                                           .two_triangles(0, 1, 2, 32, 1, 2)
                                           .triangle(0, 1, 127)
                                           .end());
    const auto model = run(seg, {list});
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0].vertices.size(), 3u);
}

TEST(F3dex, ADroppedTriangleStillCreatesItsMesh) {
    Segment seg;
    const std::uint32_t list = seg.put(F3dexList().texture(false).triangle(0, 1, 40).end());
    const auto model = run(seg, {list});
    // A model with no vertices is still a model: what counts is that a triangle command ran, not
    // that it drew something. Code that uses the result has to cope with an empty mesh and its
    // equally empty normal list.
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_TRUE(model->meshes[0].vertices.empty());
    EXPECT_TRUE(model->normals[0].empty());
}

TEST(F3dex, SlotsStartZeroed) {
    Segment seg;
    const std::uint32_t list = seg.put(F3dexList().texture(false).triangle(5, 6, 7).end());
    const auto model = run(seg, {list});
    ASSERT_TRUE(model);
    // The zeroes include the alpha, so a slot that was never loaded does not default to opaque
    // white.
    const world::CourseVertex zero{0, 0, 0, 0, 0, 0, glm::vec3(0)};
    EXPECT_EQ(model->meshes[0].vertices, std::vector<world::CourseVertex>(3, zero));
    // Nothing was loaded: the bounds stay inverted.
    EXPECT_EQ(model->bounds_min, glm::vec3(std::numeric_limits<float>::max()));
    EXPECT_EQ(model->bounds_max, glm::vec3(-std::numeric_limits<float>::max()));
}

TEST(F3dex, CallsReturnJumpsDoNot) {
    Segment seg;
    const std::uint32_t verts = seg.put(floor_triangle());
    // The leaf has no setup of its own and draws from the slots its caller loaded, so it also
    // shows that a call and a jump keep the vertex buffer.
    const std::uint32_t leaf = seg.put(F3dexList().triangle(0, 1, 2).end());
    const std::uint32_t calls = seg.put(F3dexList().texture(false).vertices(verts, 3).call(leaf).triangle(0, 1, 2).end());
    const std::uint32_t jumps = seg.put(F3dexList().texture(false).vertices(verts, 3).jump(leaf).triangle(0, 1, 2).end());
    // A call into an absent segment, or past the end of its own, returns at once.
    const std::uint32_t absent = seg.put(F3dexList()
                                             .texture(false)
                                             .vertices(verts, 3)
                                             .call(0x05000000)
                                             .call(0x06FFFFF8)
                                             .triangle(0, 1, 2)
                                             .end());
    // The call draws once in the leaf and once after returning, 3 + 3 vertices. After the jump
    // there is no return address, so the leaf's end command finishes the start and the second
    // triangle is not reached. In the last list only the triangle after the two failed calls
    // counts.
    EXPECT_EQ(vertex_total(*run(seg, {calls})), 6u);
    EXPECT_EQ(vertex_total(*run(seg, {jumps})), 3u);
    EXPECT_EQ(vertex_total(*run(seg, {absent})), 3u);
}

TEST(F3dex, AListThatJumpsToItselfStopsAtTheBudget) {
    Segment seg;
    const std::uint32_t verts = seg.put(floor_triangle());
    const std::uint32_t setup = seg.put(F3dexList().texture(false).vertices(verts, 3).end());
    // The address has to be taken before put(), because the list contains its own address. Nothing
    // may be appended between the two calls.
    const std::uint32_t loop = seg.next();
    seg.put(F3dexList().triangle(0, 1, 2).jump(loop));
    // A later start would add a translucent mesh; the budget never reaches it.
    const std::uint32_t later = seg.put(F3dexList().render_mode(0x4000).triangle(0, 1, 2).end());
    const auto model = run(seg, {setup, loop, later});
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    // The set-up start costs 4 (the start and three fetches), the loop's start
    // 1; the remaining fetches alternate triangle and jump.
    const std::size_t fetched = mk64::f3dex_command_budget - 4 - 1;
    // The triangle comes first in the loop, so an odd number of fetches has one more triangle than
    // jumps, and adding 1 before halving rounds up. Seven fetches, for example, would give four
    // triangles and 12 vertices.
    EXPECT_EQ(model->meshes[0].vertices.size(), 3 * ((fetched + 1) / 2));
}

TEST(F3dex, StateCarriesOverBetweenStarts) {
    Segment seg;
    const std::uint32_t texels = seg.put(std::vector<std::uint8_t>(32 * 32 * 2, 0xFF));
    const std::uint32_t verts = seg.put(support::vertex_bytes({{0, 0, 0, 0, 0, 0, 127, 0, 255},
                                                                {0, 0, 10, 0, 0, 0, 127, 0, 255},
                                                                {10, 0, 0, 0, 0, 0, 127, 0, 255}}));
    // This start draws nothing; it only leaves lighting, image and tile settings behind for the
    // next one. No tile size is given, so the expected 32 x 32 texture rests on the default size.
    const std::uint32_t setup = seg.put(F3dexList()
                                            .lighting(true)
                                            .texture_image(texels, rom::format_rgba, rom::size_16bit)
                                            .tile(rom::format_rgba, rom::size_16bit, 0, 2, 1)
                                            .load_block()
                                            .end());
    const std::uint32_t draw = seg.put(F3dexList().vertices(verts, 3).triangle(0, 1, 2).end());
    const auto model = run(seg, {setup, draw});
    ASSERT_TRUE(model);
    ASSERT_EQ(model->textures.size(), 1u);
    // A 16-bit RGBA texel of 0xFFFF has its colour fields and its alpha bit set, so it expands
    // from two bytes to four bytes of 255.
    EXPECT_EQ(model->textures[0].pixels, std::vector<std::uint8_t>(32 * 32 * 4, 255));
    const world::CourseMesh& mesh = model->meshes.at(0);
    EXPECT_EQ(mesh.texture, 0u);
    EXPECT_EQ(mesh.wrap_s, rom::WrapMode::Clamp);
    EXPECT_EQ(mesh.wrap_t, rom::WrapMode::Mirror);
    EXPECT_EQ(mesh.alpha, AlphaMode::Opaque);
    // Lit: the normal (0, 127, 0) against the fixed light.
    const float g = 0.55f + 0.45f * ((0.85f * 127.0f) / 127.0f);
    EXPECT_EQ(mesh.vertices[0].r, g);
    EXPECT_EQ(mesh.vertices[0].a, 1.0f);
}

TEST(F3dex, VertexColours) {
    struct Case {
        const char* name;
        bool lit;
        std::array<std::uint8_t, 4> bytes;
        std::array<float, 4> rgba;
    };
    const float up = 0.55f + 0.45f * ((0.85f * 127.0f) / 127.0f);
    // The dot product is 3 + 17 - 12.6 = 7.4 and the normal's length is about 37.4, so the result
    // is near 0.639. Dividing by the length means that a normal need not be 127 long.
    const float slanted = 0.55f + 0.45f * ((0.3f * 10.0f + 0.85f * 20.0f + 0.42f * -30.0f) /
                                           std::sqrt(10.0f * 10.0f + 20.0f * 20.0f + 30.0f * 30.0f));
    // With lighting on, the first three colour bytes are a signed normal: 0x81 is -127, which
    // points away from the light and is held at the ambient 0.55. A zero normal gets the same
    // value, so its zero length must not reach the division. The lit rows also expect alpha 1
    // whatever the fourth byte says, here 9.
    const Case cases[] = {
        {"unlit bytes", false, {255, 51, 0, 102}, {1.0f, 51 / 255.0f, 0.0f, 102 / 255.0f}},
        {"lit from above", true, {0, 127, 0, 9}, {up, up, up, 1.0f}},
        {"facing away", true, {0, 0x81, 0, 9}, {0.55f, 0.55f, 0.55f, 1.0f}},
        {"no normal", true, {0, 0, 0, 9}, {0.55f, 0.55f, 0.55f, 1.0f}},
        {"slanted", true, {10, 20, std::uint8_t(-30), 9}, {slanted, slanted, slanted, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Segment seg;
        const auto [r, g, b, a] = c.bytes;
        const std::uint32_t verts = seg.put(support::vertex_bytes({{1, 2, 3, 0, 0, r, g, b, a}}));
        const std::uint32_t list =
            seg.put(F3dexList().texture(false).lighting(c.lit).vertices(verts, 1).triangle(0, 0, 0).end());
        const auto model = run(seg, {list});
        ASSERT_TRUE(model);
        const world::CourseVertex& v = model->meshes[0].vertices[0];
        EXPECT_EQ((std::array<float, 4>{v.r, v.g, v.b, v.a}), c.rgba);
        EXPECT_EQ(v.pos, glm::vec3(1, 2, 3));
    }
}

TEST(F3dex, TextureCoordinates) {
    struct Case {
        const char* name;
        F3dexList setup;
        std::int16_t s, t;
        float u, v;
    };
    // Coordinates count 1/32 texel, so 1024 is 32 texels, or 1.0 across the default width of 32.
    // With an origin of (4, 2) and a size of 16 x 8, s gives (12 - 4) / 16 and t gives (6 - 2) /
    // 8, both 0.5. In the last row the size belongs to tile 1 and must be ignored: 16 / 32 is 0.5,
    // where using it would give 0.75. Coordinates are worked out even with texturing off.
    const Case cases[] = {
        {"scale 0xFFFF is 1, 0 is 1/65536", F3dexList().texture(false, 0xFFFF, 0), 1024, 1024, 1.0f,
         1024 * 0.03125f * (1.0f / 65536.0f) / 32.0f},
        {"scale 0x8000 is a half", F3dexList().texture(false, 0x8000, 0x8000), 1024, 512, 0.5f, 0.25f},
        {"tile origin and size", F3dexList().texture(false).tile_size(16, 8, 4, 2), 32 * 12, 32 * 6, 0.5f, 0.5f},
        {"tile size of another tile", F3dexList().texture(false).tile_size(16, 8, 4, 2, 1), 32 * 16, 0, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Segment seg;
        const std::uint32_t verts = seg.put(support::vertex_bytes({{0, 0, 0, c.s, c.t}}));
        // The builder calls append to the list they are called on, so the constant case is copied
        // first.
        F3dexList list = c.setup;
        const std::uint32_t at = seg.put(list.vertices(verts, 1).triangle(0, 0, 0).end());
        const auto model = run(seg, {at});
        ASSERT_TRUE(model);
        EXPECT_EQ(model->meshes[0].vertices[0].u, c.u);
        EXPECT_EQ(model->meshes[0].vertices[0].v, c.v);
    }
}

TEST(F3dex, AutomaticAlphaFromTheTexture) {
    struct Case {
        const char* name;
        std::uint8_t low_alpha;
        AlphaMode alpha;
    };
    // The two rows sit on either side of the threshold: a single texel with alpha below 128 is
    // enough to make the mesh a cutout, even when its neighbour is fully opaque.
    const Case cases[] = {{"one texel at 127", 127, AlphaMode::Cutout}, {"all at 128 or more", 128, AlphaMode::Opaque}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Segment seg;
        const std::uint32_t texels = seg.put(std::vector<std::uint8_t>{200, c.low_alpha, 200, 255});  // IA16, 2 x 1
        // No render mode is set, which leaves the choice of alpha to the texture. No vertices are
        // loaded either; the zeroed slots are enough to create the mesh and decode its texture.
        const std::uint32_t list = seg.put(F3dexList()
                                               .texture_image(texels, ia, rom::size_16bit)
                                               .tile(ia, rom::size_16bit)
                                               .load_block()
                                               .tile_size(2, 1)
                                               .triangle(0, 1, 2)
                                               .end());
        const auto model = run(seg, {list});
        ASSERT_TRUE(model);
        EXPECT_EQ(model->meshes[0].alpha, c.alpha);
        EXPECT_EQ(model->textures[0].pixels, (std::vector<std::uint8_t>{200, 200, 200, c.low_alpha, 200, 200, 200, 255}));
    }
}

TEST(F3dex, RenderModeChoosesTheAlphaUnlessTheStartFixesIt) {
    Segment seg;
    // Texturing is off, so the alpha can come only from the render mode or from the start state.
    const std::uint32_t list = seg.put(F3dexList()
                                           .texture(false)
                                           .render_mode(0)
                                           .triangle(0, 1, 2)
                                           .render_mode(0x4000)  // force blend
                                           .triangle(0, 1, 2)
                                           .render_mode(0x6000)  // coverage wins over blend
                                           .triangle(0, 1, 2)
                                           .raw(0xB900021D, 0x2000)  // another field: ignored
                                           .triangle(0, 1, 2)
                                           .render_mode(0)
                                           .triangle(0, 1, 2)
                                           .end());
    const auto automatic = run(seg, {list});
    ASSERT_TRUE(automatic);
    // Five triangles make three meshes because triangles are grouped by their state, not by where
    // they stand in the list. The last one returns to mode 0 and joins the first mesh, and the
    // fourth stays with the third since the mode did not change.
    ASSERT_EQ(automatic->meshes.size(), 3u);
    EXPECT_EQ(automatic->meshes[0].alpha, AlphaMode::Opaque);
    EXPECT_EQ(automatic->meshes[1].alpha, AlphaMode::Translucent);
    EXPECT_EQ(automatic->meshes[2].alpha, AlphaMode::Cutout);
    EXPECT_EQ(automatic->meshes[0].vertices.size(), 6u);
    EXPECT_EQ(automatic->meshes[2].vertices.size(), 6u);

    mk64::F3dexStartState fixed;
    fixed.alpha = static_cast<std::uint8_t>(AlphaMode::Cutout);
    // The same list now puts its five triangles into one mesh, because the fixed alpha overrides
    // the render modes that had kept them apart.
    const auto model = run(seg, {list}, fixed);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0].alpha, AlphaMode::Cutout);
}

TEST(F3dex, EachDistinctTextureDecodesOnce) {
    Segment seg;
    const std::uint32_t texels = seg.put(std::vector<std::uint8_t>(64, 0x11));
    // The palette number is part of what identifies a texture, even for a format that has no use
    // for a palette, so changing it leads to a second decode of the same texels.
    const std::uint32_t list = seg.put(F3dexList()
                                           .texture_image(texels, ia, rom::size_8bit)
                                           .tile(ia, rom::size_8bit)
                                           .tile_size(8, 8)
                                           .triangle(0, 1, 2)
                                           .triangle(0, 1, 2)
                                           .tile(ia, rom::size_8bit, 1)  // another palette: another texture
                                           .triangle(0, 1, 2)
                                           .texture(false)
                                           .triangle(0, 1, 2)
                                           .texture(true)
                                           .tile(ia, rom::size_8bit)
                                           .triangle(0, 1, 2)
                                           .end());
    const auto model = run(seg, {list});
    ASSERT_TRUE(model);
    ASSERT_EQ(model->textures.size(), 2u);
    // The first, second and last triangles share mesh 0 and make its 9 vertices: going back to the
    // earlier tile finds the existing texture and mesh again. The third triangle has texture 1,
    // and the untextured one has no texture at all instead of a special index.
    ASSERT_EQ(model->meshes.size(), 3u);
    EXPECT_EQ(model->meshes[0].texture, 0u);
    EXPECT_EQ(model->meshes[0].vertices.size(), 9u);
    EXPECT_EQ(model->meshes[1].texture, 1u);
    EXPECT_EQ(model->meshes[2].texture, std::nullopt);
}

TEST(F3dex, StartStateGivesTheInitialTexture) {
    // A colour-indexed frame as the spin animations start it: the TLUT in
    // another segment than the texels.
    Segment seg;
    const std::uint32_t list = seg.put(F3dexList().triangle(0, 1, 2).end());
    // Every texel is index 1, and a palette entry takes two bytes, so entry 1 is bytes 2 and 3.
    // Their value 0xF801 has full red, no green or blue, and the alpha bit set.
    std::vector<std::uint8_t> bank(32 * 32, 1);
    std::vector<std::uint8_t> palette(512, 0);
    palette[2] = 0xF8;
    palette[3] = 0x01;  // entry 1: opaque red
    // The two extra spans refer to local vectors, which have to outlive the run below.
    rom::SegmentTable table = seg.table();
    table.segments[3] = std::span<const std::uint8_t>(bank);
    table.segments[0xE] = std::span<const std::uint8_t>(palette);

    mk64::F3dexStartState start;
    start.has_tlut = 1;
    start.tlut = 0x0E000000;
    start.image = 0x03000000;
    start.format = rom::format_ci;
    start.size = rom::size_8bit;
    start.width = 32;
    start.height = 32;
    // One byte for each axis; the value 2 in both gives Clamp for s and t, as checked below.
    start.wrap = 0x0202;
    const std::vector<std::uint32_t> starts{list};
    const auto model = mk64::run_f3dex_list(table, starts, start);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->textures.size(), 1u);
    EXPECT_EQ(model->textures[0].width, 32u);
    EXPECT_EQ((std::vector<std::uint8_t>(model->textures[0].pixels.begin(), model->textures[0].pixels.begin() + 4)),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(model->meshes[0].wrap_s, rom::WrapMode::Clamp);
    EXPECT_EQ(model->meshes[0].wrap_t, rom::WrapMode::Clamp);
    EXPECT_EQ(model->meshes[0].alpha, AlphaMode::Opaque);

    // Without an initial texture: RGBA16 32 x 32 at address 0 (no segment 0: zeros, transparent).
    const auto plain = run(seg, {list});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->textures[0].width, 32u);
    EXPECT_EQ(plain->textures[0].height, 32u);
    EXPECT_EQ(plain->meshes[0].alpha, AlphaMode::Cutout);
    EXPECT_EQ(plain->meshes[0].wrap_s, rom::WrapMode::Repeat);
}

TEST(F3dex, TexelsPastTheCallBudgetDecodeAsOneMagentaTexel) {
    // 1024 x 1024 tiles, a new texture for each palette: the budget holds 4.
    Segment seg;
    F3dexList list;
    // The size is set once and stays in force while the loop changes only the palette, which is
    // what makes five distinct textures. No image address is needed, since the budget counts the
    // texels of the tile.
    list.tile_size(1024, 1024);
    for (std::uint32_t palette = 0; palette < 5; ++palette)
        list.tile(rom::format_rgba, rom::size_16bit, palette).triangle(0, 1, 2);
    const auto model = run(seg, {seg.put(list.end())});
    ASSERT_TRUE(model);
    ASSERT_EQ(model->textures.size(), 5u);
    // Ties the numbers here to the real limit: four textures of 1024 x 1024 use it up exactly, so
    // the fourth still decodes at full size and the fifth is refused. If the budget changes, this
    // line fails first and the loop needs adjusting.
    ASSERT_EQ(mk64::f3dex_texel_budget, 4u * 1024 * 1024);
    EXPECT_EQ(model->textures[3].width, 1024u);
    EXPECT_EQ(model->textures[4].width, 1u);
    EXPECT_EQ(model->textures[4].pixels, (std::vector<std::uint8_t>{255, 0, 255, 255}));
}

TEST(F3dex, SurvivesRandomAndMutatedLists) {
    Segment valid;
    const std::uint32_t verts = valid.put(support::vertex_bytes({{0}, {1, 1, 1, 32, 32}, {2, 0, 5}, {3, 3, 3}}));
    const std::uint32_t texels = valid.put(std::vector<std::uint8_t>(128, 0x5A));
    const std::uint32_t leaf = valid.put(F3dexList().two_triangles(0, 1, 2, 1, 2, 3).end());
    // Touches many command kinds in one list, so that a changed byte can land in a load, a
    // palette, a call or a jump. It ends in a jump, and the leaf's end command finishes it.
    const std::uint32_t main = valid.put(F3dexList()
                  .texture_image(texels, rom::format_ci, rom::size_4bit)
                  .load_tlut()
                  .tile(rom::format_ci, rom::size_4bit, 2, 1, 2)
                  .load_block()
                  .tile_size(16, 16)
                  .lighting(true)
                  .vertices(verts, 4)
                  .call(leaf)
                  .render_mode(0x2000)
                  .triangle(3, 2, 1)
                  .jump(leaf));

    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    // Adding or removing a call to rng() changes the rounds that follow.
    std::mt19937 rng(77);
    std::vector<std::uint8_t> other = support::noise(512, 9);
    for (int round = 0; round < 3000; ++round) {
        Segment seg;
        if (round % 2 == 0) {
            // Sizes run from 8 to 1031 bytes, so the start addresses below can fall inside the
            // noise or beyond its end.
            seg.bytes = support::noise(8 + rng() % 1024, static_cast<std::uint32_t>(round + 1));
        } else {
            seg.bytes = valid.bytes;
            // Odd rounds get 2, 4 or 6 writes, since an odd round leaves 1, 3 or 5 modulo 6. So
            // few changes keep much of the list intact and let damage reach the later commands.
            for (int m = 0; m < 1 + round % 6; ++m)
                seg.bytes[rng() % seg.bytes.size()] = static_cast<std::uint8_t>(rng());
        }
        rom::SegmentTable table = seg.table();
        table.segments[3] = std::span<const std::uint8_t>(other);
        // The first start is the real entry point in the mutated copies, the second may be
        // misaligned or past the end, and the third can name any segment and offset.
        const std::vector<std::uint32_t> starts{main, 0x06000000 | static_cast<std::uint32_t>(rng() % 1024),
                                                static_cast<std::uint32_t>(rng())};
        mk64::F3dexStartState start;
        if (round % 3 == 0) start.wrap = 0x0101;
        const auto model = mk64::run_f3dex_list(table, starts, start);
        // Having no model is a valid outcome here, as random bytes need not contain a triangle
        // command that is reached.
        if (!model) continue;
        // These rules hold for whatever input produced the model: one normal list for each mesh,
        // one normal for each vertex, and whole triangles only, even when some were dropped.
        ASSERT_EQ(model->normals.size(), model->meshes.size());
        for (std::size_t i = 0; i < model->meshes.size(); ++i) {
            ASSERT_EQ(model->meshes[i].vertices.size() % 3, 0u);
            ASSERT_EQ(model->normals[i].size(), model->meshes[i].vertices.size());
        }
        // Decoding repeats byte for byte.
        ASSERT_EQ(mk64::run_f3dex_list(table, starts, start), model);
    }
}

}  // namespace
