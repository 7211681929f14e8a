/*
 * Decodes single track pieces and checks their meshes, collision triangles, route and errors. A
 * block has a header that points to a table of parts; parts point to draw records, and these to
 * runs of commands that load vertices into slots and draw triangles from them. ExoticaPieceWriter
 * lays this out, and some tests then overwrite single words of a good block. Tests that expect
 * success use decode, which throws on an error, while those that expect a refusal call
 * decode_exotica_piece and look at the result.
 */
#include "games/cruisn/piece.hpp"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using cruisn::decode_exotica_piece;
using cruisn::ExoticaPiece;
using support::ExoticaPieceWriter;
using support::F3dex2List;
using support::N64Vertex;

// With a single state, texture index 0 is the only valid one.
const std::vector<rom::TextureState> one_state(1);
// Lies straight ahead, so a piece without route parts gets a midpoint of (0, 0, 200).
constexpr glm::vec3 exit_point{0, 0, 400};

// The texture coordinates are zero and the colour is opaque white, so a loaded vertex differs from
// an empty slot, whose colour is zero too.
N64Vertex at(std::int16_t x, std::int16_t y, std::int16_t z) { return {x, y, z, 0, 0, 255, 255, 255, 255}; }

ExoticaPiece decode(const std::vector<std::uint8_t>& block, std::span<const rom::TextureState> states = one_state) {
    auto piece = decode_exotica_piece(block, states, exit_point);
    if (!piece.ok()) throw std::runtime_error(piece.error().short_form());
    return std::move(piece).value();
}

void put_u32(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t v) {
    // Stores the highest byte first, as the block's words are big-endian: 24 becomes 00 00 00 18.
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t get_u32(const std::vector<std::uint8_t>& block, std::size_t at) {
    // The casts come before the shifts because a byte would otherwise be promoted to a signed int,
    // and a value of 0x80 or more shifted by 24 doesn't fit in one.
    return std::uint32_t(block[at]) << 24 | std::uint32_t(block[at + 1]) << 16 | std::uint32_t(block[at + 2]) << 8 |
           block[at + 3];
}

// A piece of one part running `list` (vertices appended first, at the offset it gets).
std::vector<std::uint8_t> one_list_piece(std::span<const N64Vertex> vertices,
                                         const std::function<F3dex2List(std::uint32_t)>& list,
                                         std::uint32_t flags = support::exotica_plain_part, std::uint16_t texture = 0) {
    ExoticaPieceWriter w;
    const std::uint32_t v = w.vertices(vertices);
    // The list has to name the vertices' offset, which is known only after they are appended, so
    // the caller passes a function that builds the list from it.
    w.part(flags, {w.draw(list(v), texture)});
    return w.bytes();
}

const std::array<N64Vertex, 3> flat_triangle{at(0, 0, 0), at(0, 0, 100), at(100, 0, 0)};

TEST(ExoticaPiece, EmptyPieceHasTheDefaultRoute) {
    std::vector<std::uint8_t> block(24, 0);
    // The header is 24 bytes, with the part count in its first word and the table's offset in its
    // second. An offset equal to the block's size is fine as long as the count is zero.
    put_u32(block, 4, 24);  // a table of no parts, right at the end
    const ExoticaPiece piece = decode(block);
    EXPECT_TRUE(piece.meshes.empty());
    EXPECT_TRUE(piece.collision.empty());
    EXPECT_EQ(piece.route, (std::vector<glm::vec3>{{0, 0, 0}, {0, 0, 200}, {0, 0, 400}}));
}

TEST(ExoticaPiece, PartCountCappedBeforeTheTableSize) {
    // Parts without draw records, in a block big enough for the table.
    const auto block_of = [](std::uint32_t parts, std::size_t room) {
        // A part record is 64 bytes. The room is given apart from the count, so a count can be
        // wrong for reasons other than a short block.
        std::vector<std::uint8_t> block(24 + 64 * room, 0);
        put_u32(block, 0, parts);
        put_u32(block, 4, 24);
        return block;
    };
    EXPECT_TRUE(decode_exotica_piece(block_of(4095, 4095), one_state, exit_point).ok());
    // The block has room for 4,097 parts, so 4,096 is refused by the cap and not for lack of
    // space. 0x04000000 records of 64 bytes come to exactly 4 GiB, which is zero in 32 bits; a
    // table size worked out in that width would seem to fit.
    for (const std::uint32_t parts : {4096u, 0x04000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(parts);
        auto piece = decode_exotica_piece(block_of(parts, 4097), one_state, exit_point);
        ASSERT_FALSE(piece.ok());
        EXPECT_EQ(piece.error().short_form(), "bad Exotica part table");
    }
}

TEST(ExoticaPiece, EveryBadTableAndCommandIsRefused) {
    const std::array<N64Vertex, 3> three{at(0, 0, 0), at(0, 0, 100), at(100, 0, 0)};
    const auto fine = [&](std::uint32_t v) { return F3dex2List().vertices(v, 3).triangle(0, 1, 2); };
    // Overwrites one word of a good piece, so the error can come only from that word.
    const auto patched = [&](std::size_t at_offset, std::uint32_t value) {
        auto block = one_list_piece(three, fine);
        put_u32(block, at_offset, value);
        return block;
    };
    const auto base = one_list_piece(three, fine);
    // Follows the block's own pointers: the header's second word gives the part table, the word at
    // 32 in the part gives its draw records, and the word at 4 in a record gives its commands. The
    // first of these is the vertex load, whose second word, at run + 4, is the vertex offset.
    const std::size_t table = get_u32(base, 4);
    const std::size_t records = get_u32(base, table + 32);
    const std::size_t run = get_u32(base, records + 4);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        const char* error;
    };
    // Several cases miss by a single byte. A table at size - 63 leaves 63 bytes for a 64-byte
    // part, records at size - 7 leave 7 bytes for 8, and vertices at size - 47 leave 47 bytes for
    // three of 16. The offsets near 4 GiB would wrap to small ones if their ends were summed in 32
    // bits. There are 64 slots, so an end slot may be 64 but a triangle may name 63 at most.
    const Case cases[] = {
        {"block of 23 bytes", std::vector<std::uint8_t>(23, 0), "short Exotica piece"},
        {"part table past the end", patched(4, static_cast<std::uint32_t>(base.size() - 63)), "bad Exotica part table"},
        {"part table offset near 4 GiB", patched(4, 0xFFFFFFF0), "bad Exotica part table"},
        {"draw records past the end", patched(table + 32, static_cast<std::uint32_t>(base.size() - 7)),
         "bad Exotica draw record"},
        {"texture index not below the state count",
         one_list_piece(three, fine, support::exotica_plain_part, 1), "Exotica texture index"},
        {"command run past the end", patched(records + 4, static_cast<std::uint32_t>(base.size() - 8)),
         "bad Exotica command run"},
        {"end slot 65",
         one_list_piece(three, [](std::uint32_t v) { return F3dex2List().vertices_raw(v, 1, 65); }),
         "bad Exotica vertices"},
        {"more vertices than the end slot",
         one_list_piece(three, [](std::uint32_t v) { return F3dex2List().vertices_raw(v, 3, 2); }),
         "bad Exotica vertices"},
        {"vertices one byte past the end", patched(run + 4, static_cast<std::uint32_t>(base.size() - 47)),
         "bad Exotica vertices"},
        {"vertices from near 4 GiB",
         one_list_piece(three, [](std::uint32_t) { return F3dex2List().vertices(0xFFFFFFF8, 1); }),
         "bad Exotica vertices"},
        {"triangle naming slot 64",
         one_list_piece(three, [&](std::uint32_t v) { return fine(v).triangle(0, 1, 64); }), "bad Exotica triangle"},
        {"second triangle of a pair naming slot 127",
         one_list_piece(three, [&](std::uint32_t v) { return fine(v).two_triangles(0, 1, 2, 127, 0, 1); }),
         "bad Exotica triangle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto piece = decode_exotica_piece(c.block, one_state, exit_point);
        ASSERT_FALSE(piece.ok());
        EXPECT_EQ(piece.error().short_form(), c.error);
    }
}

TEST(ExoticaPiece, CommandsRunWithinABudget) {
    // Every draw record runs the same 255 commands the decoder passes over.
    const auto piece_of = [](std::size_t parts) {
        ExoticaPieceWriter w;
        F3dex2List idle;
        for (int i = 0; i < 255; ++i) idle.raw(0xE7000000, 0);
        // The list is stored once and each record points to it, so the budget has to count
        // commands as they run, not as they are stored.
        const ExoticaPieceWriter::Draw run = w.draw(idle);
        const std::vector<ExoticaPieceWriter::Draw> draws(255, run);
        for (std::size_t p = 0; p < parts; ++p) w.part(0, draws);
        return w.bytes();
    };
    // 16 parts of 255 records with 255 commands each stay just below the limit of 1,048,576, and a
    // 17th part goes over it.
    EXPECT_TRUE(decode_exotica_piece(piece_of(16), one_state, exit_point).ok());  // 1,040,400 commands
    auto over = decode_exotica_piece(piece_of(17), one_state, exit_point);        // 1,105,425
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().short_form(), "Exotica piece runs more than 1048576 commands");
}

TEST(ExoticaPiece, SlotsFillUpToSixtyFourAndStartEmptyInEveryPart) {
    std::vector<N64Vertex> many;
    // The position tells the slot: vertex i lies at (i, 2i, 7), so slot 63 must show up as (63,
    // 126, 7).
    for (std::int16_t i = 0; i < 64; ++i) many.push_back(at(i, static_cast<std::int16_t>(2 * i), 7));
    ExoticaPieceWriter w;
    const std::uint32_t v = w.vertices(many);
    // Loading 64 vertices that end at slot 64 is the largest load there is, and slot 63 is the
    // last one a triangle can use.
    w.part(0, {w.draw(F3dex2List().vertices_raw(v, 64, 64).triangle(0, 1, 63).triangle(0, 1, 2))});
    // A part of its own: the slots loaded above are gone.
    w.part(0, {w.draw(F3dex2List().triangle(5, 6, 7))});
    const ExoticaPiece piece = decode(w.bytes());
    // Both parts draw with the same texture state, so their three triangles end up in one mesh of
    // 9 vertices, with those of the second part last.
    ASSERT_EQ(piece.meshes.size(), 1u);
    const auto& vertices = piece.meshes[0].vertices;
    ASSERT_EQ(vertices.size(), 9u);
    EXPECT_EQ(vertices[2].pos, glm::vec3(63, 126, 7));
    EXPECT_EQ(vertices[2].r, 1.0f);
    const world::CourseVertex zero{0, 0, 0, 0, 0, 0, glm::vec3{0.0f}};
    // Slots not loaded in this part read as zero in every field, colour included. The triangle is
    // still drawn and is no error.
    for (std::size_t i = 6; i < 9; ++i) EXPECT_EQ(vertices[i], zero);
}

TEST(ExoticaPiece, VerticesTakeColourAndRemappedCoordinates) {
    rom::TextureState state;
    state.texture = 0;
    state.scale_s = 2.0f;
    state.origin_s = 1.0f;
    state.size_s = 8.0f;
    state.scale_t = 0.5f;
    state.size_t = 16.0f;
    const std::vector<rom::TextureState> states{state};
    // Every field of the first vertex has its own value, so swapped fields would show. The colour
    // bytes are divided by 255: 51 gives 0.2 and 102, the alpha, gives 0.4.
    const std::array<N64Vertex, 3> v{N64Vertex{-5, 6, 7, 64, 128, 255, 0, 51, 102}, at(0, 0, 0), at(1, 0, 0)};
    const auto block =
        one_list_piece(v, [](std::uint32_t o) { return F3dex2List().vertices(o, 3, 10).triangle(10, 11, 12); });
    // The vertices were loaded from slot 10 on, so the triangle finds them only if the load keeps
    // its first slot.
    const ExoticaPiece piece = decode(block, states);
    ASSERT_EQ(piece.meshes.size(), 1u);
    const world::CourseVertex& first = piece.meshes[0].vertices[0];
    EXPECT_EQ(first.pos, glm::vec3(-5, 6, 7));
    EXPECT_EQ(first.r, 1.0f);
    EXPECT_EQ(first.g, 0.0f);
    EXPECT_EQ(first.b, 0.2f);
    EXPECT_EQ(first.a, 0.4f);
    EXPECT_EQ(first.u, 0.125f);  // 64 / 32 / 2 = 1; (1 * 2 - 1) / 8
    EXPECT_EQ(first.v, 0.0625f); // 128 / 32 / 2 = 2; (2 * 0.5 - 0) / 16
    EXPECT_EQ(piece.meshes[0].texture, 0u);
    EXPECT_EQ(piece.meshes[0].alpha, world::AlphaMode::Cutout);
}

TEST(ExoticaPiece, QuadCommandMakesThePairOfTriangles) {
    const std::array<N64Vertex, 4> quad{at(0, 0, 0), at(0, 0, 100), at(100, 0, 100), at(100, 0, 0)};
    // Each corner takes a byte that holds twice its slot number, hence the shifts of 17, 9 and 1.
    // The first word names slots 0, 1, 2 and the second 0, 2, 3, which together cover the square.
    const std::uint32_t a = 0 << 17 | 1 << 9 | 2 << 1;
    const std::uint32_t b = 0 << 17 | 2 << 9 | 3 << 1;
    // Puts the same two words under either opcode, so the results can differ only in how the
    // opcode is handled.
    const auto with = [&](std::uint32_t opcode) {
        return decode(one_list_piece(quad, [&](std::uint32_t v) {
            return F3dex2List().vertices(v, 4).raw(opcode << 24 | a, b);
        }));
    };
    const ExoticaPiece pair = with(0x06);
    const ExoticaPiece quad_piece = with(0x07);
    ASSERT_EQ(pair.meshes.size(), 1u);
    EXPECT_EQ(pair.meshes[0].vertices.size(), 6u);
    EXPECT_EQ(pair.meshes, quad_piece.meshes);
    EXPECT_EQ(pair.collision, quad_piece.collision);
    EXPECT_EQ(pair.collision.size(), 2u);
}

TEST(ExoticaPiece, MeshesGroupByMaterial) {
    rom::TextureState clamped;
    clamped.wrap_s = rom::WrapMode::Clamp;
    rom::TextureState textured;
    textured.texture = 3;
    // States 0 and 3 are equal, so their triangles share a mesh.
    const std::vector<rom::TextureState> states{rom::TextureState{}, clamped, textured, rom::TextureState{}};

    ExoticaPieceWriter w;
    // The first part draws with state 0 and so creates the first mesh.
    w.triangle_part(0, flat_triangle, 0);
    const std::uint32_t v = w.vertices(flat_triangle);
    // The second record loads nothing and uses the slots filled by the first, since slots last
    // until the end of the part. Its state 3 equals state 0, so the triangle goes back to the
    // first mesh even though another mesh was started in between.
    w.part(0, {w.draw(F3dex2List().vertices(v, 3).triangle(0, 1, 2), 1),
               w.draw(F3dex2List().triangle(0, 1, 2), 3),
               w.draw(F3dex2List().vertices(v, 3), 2)});  // no triangle: an empty mesh all the same
    const ExoticaPiece piece = decode(w.bytes(), states);

    // Four states are used but only three differ, and the meshes stand in the order in which their
    // states were first drawn.
    ASSERT_EQ(piece.meshes.size(), 3u);
    EXPECT_EQ(piece.meshes[0].texture, std::nullopt);
    EXPECT_EQ(piece.meshes[0].vertices.size(), 6u);
    EXPECT_EQ(piece.meshes[1].wrap_s, rom::WrapMode::Clamp);
    EXPECT_EQ(piece.meshes[1].vertices.size(), 3u);
    EXPECT_EQ(piece.meshes[2].texture, 3u);
    EXPECT_TRUE(piece.meshes[2].vertices.empty());
}

// cross((459, -37, 0), (-6, 2, -1)) = (37, 459, 696), whose unit normal has
// y = 0.55 exactly in single precision.
const std::array<N64Vertex, 3> steep_triangle{at(0, 0, 0), at(459, -37, 0), at(-6, 2, -1)};
// The flat triangle with its last two corners swapped, so the cross product points to -y.
const std::array<N64Vertex, 3> clockwise_floor{at(0, 0, 0), at(100, 0, 0), at(0, 0, 100)};
// The cross product of its edges points to +x, so the normal has no upward part at all.
const std::array<N64Vertex, 3> upright_wall{at(0, 0, 0), at(0, 100, 0), at(0, 0, 100)};
// All three corners lie on one line, so the cross product is zero and there is no normal to scale
// to length one.
const std::array<N64Vertex, 3> sliver{at(0, 0, 0), at(1000, 0, 0), at(2000, 0, 0)};

TEST(ExoticaPiece, TrianglesBecomeFloorsWallsOrNothing) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::array<N64Vertex, 3> corners;
        bool kept;
        bool floor;
        std::uint8_t ground;
        glm::vec3 normal;
    };
    const glm::vec3 up{0, 1, 0};
    // A floor needs a normal whose y is above 0.55; the steep triangle has exactly 0.55 and
    // doesn't qualify. What isn't a floor is kept only in a wall part, and the flags are judged as
    // a whole: 0x20000 and 0x120001 each differ from a wall part's and keep nothing upright. A
    // floor facing down is turned up, except in a floor-only part, which drops it. Off-road parts
    // give ground 1, but with bit 3 set the ground is 0.
    const Case cases[] = {
        {"floor", 0, flat_triangle, true, true, 0, up},
        {"floor given clockwise is turned up", 0, clockwise_floor, true, true, 0, up},
        {"steep triangle in a plain part", 0, steep_triangle, false, false, 0, {}},
        {"steep triangle in a wall part", support::exotica_wall_part, steep_triangle, true, false, 0,
         glm::vec3(37, 459, 696) / std::sqrt(696466.0f)},
        {"upright wall in a plain part", 0, upright_wall, false, false, 0, {}},
        {"upright wall in a wall part", support::exotica_wall_part, upright_wall, true, false, 0, {1, 0, 0}},
        {"wall flags without bit 0", 0x20000, upright_wall, false, false, 0, {}},
        {"wall flags with high bits", 0x120001, upright_wall, false, false, 0, {}},
        {"floor-only part keeps floors facing up", support::exotica_floor_only_part, flat_triangle, true, true, 0,
         up},
        {"floor-only part drops floors facing down", support::exotica_floor_only_part, clockwise_floor, false,
         false, 0, {}},
        {"high flag bits make a part floor-only", 0x40000, clockwise_floor, false, false, 0, {}},
        {"off-road part", support::exotica_offroad_part, flat_triangle, true, true, 1, up},
        {"off-road flags with bit 3 are road", 0x30008, flat_triangle, true, true, 0, up},
        {"degenerate sliver", 0, sliver, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExoticaPieceWriter w;
        w.triangle_part(c.flags, c.corners);
        const ExoticaPiece piece = decode(w.bytes());
        ASSERT_EQ(piece.collision.size(), c.kept ? 1u : 0u);
        // A dropped triangle leaves no collision entry, so there is nothing further to compare.
        if (!c.kept) continue;
        const world::CollisionTri& tri = piece.collision[0];
        // The corners keep the order they were given in, even for the clockwise floor whose normal
        // was turned round.
        EXPECT_EQ(tri.a, glm::vec3(c.corners[0].x, c.corners[0].y, c.corners[0].z));
        EXPECT_EQ(tri.b, glm::vec3(c.corners[1].x, c.corners[1].y, c.corners[1].z));
        EXPECT_EQ(tri.floor, c.floor);
        EXPECT_EQ(tri.ground, c.ground);
        // The piece doesn't know where it will be used, so the tag stays 0 here; the layout walk
        // fills in the section.
        EXPECT_EQ(tri.tag, 0);
        EXPECT_NEAR(tri.normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(tri.normal.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(tri.normal.z, c.normal.z, 1e-6f);
        EXPECT_EQ(piece.meshes[0].vertices.size(), 3u);  // drawn whatever collides
    }
}

TEST(ExoticaPiece, RoutePartsAreTheirDistinctPositions) {
    // Each quad repeats two of its corners; counted twice, the corner they
    // share would pull the portal off the middle of the shared edge.
    ExoticaPieceWriter w;
    // The two quads share the edge at z = 100. The mean of its corners (0, 0, 100) and (100, 0,
    // 100) is the portal (50, 0, 100) expected in the route.
    w.quad_part(support::exotica_route_part, {at(0, 0, 0), at(100, 0, 0), at(100, 0, 100), at(0, 0, 100)});
    w.quad_part(support::exotica_route_part, {at(0, 0, 100), at(100, 0, 100), at(100, 0, 200), at(0, 0, 200)});
    // Neither drawn nor a route node: a route part without triangles.
    const std::uint32_t v = w.vertices(flat_triangle);
    w.part(support::exotica_route_part, {w.draw(F3dex2List().vertices(v, 3))});
    // Calls the decoder directly because this route needs an exit of its own, at the far end of
    // the second quad.
    const auto piece = decode_exotica_piece(w.bytes(), one_state, {50, 0, 200});
    ASSERT_TRUE(piece.ok());
    EXPECT_EQ(piece->route, (std::vector<glm::vec3>{{0, 0, 0}, {50, 0, 100}, {50, 0, 200}}));
    // Route parts still collide: two quads of two triangles each, and nothing from the part that
    // draws none.
    EXPECT_EQ(piece->collision.size(), 4u);
}

}  // namespace
