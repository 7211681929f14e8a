/*
 * Places the pieces of a track one after another along its layout and checks the meshes, collision
 * triangles and route that come out. A track is described in memory, write_exotica_track puts it
 * into a synthetic image, read_exotica_recipe finds its tables, and walk_exotica_layout follows
 * the entries, each piece starting where the exit and heading of the one before left off.
 * Distances go in as cartridge units and come out as course units, four to one. Other tests drive
 * the walk into its size limits and into damaged tables.
 */
#include "games/cruisn/layout_walk.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "support/cartridge.hpp"

namespace {

using namespace dunevar;
using cruisn::ExoticaLayout;
using support::ExoticaLayoutRow;
using support::ExoticaTrack;
using support::ExoticaTrackPiece;

// One default state is enough for pieces whose draw records name texture 0; an index of 1 would be
// refused.
const std::vector<rom::TextureState> one_state(1);

// One floor triangle with corners (0, 0, 0), (0, 0, 100), (100, 0, 0) and no route part.
ExoticaTrackPiece triangle_piece(glm::vec3 exit, float heading = 0.0f) {
    support::ExoticaPieceWriter w;
    // In this corner order the cross product of the two edges from the first corner points to +y,
    // so the triangle faces up and counts as a floor.
    w.triangle_part(support::exotica_plain_part,
                    {support::N64Vertex{0, 0, 0}, support::N64Vertex{0, 0, 100}, support::N64Vertex{100, 0, 0}});
    return {w.bytes(), exit, heading};
}

ExoticaTrack track_of(std::vector<ExoticaTrackPiece> pieces, std::vector<ExoticaLayoutRow> layout) {
    return {support::exotica_texture_block({}), std::move(pieces), std::move(layout)};
}

// Works on an image the test has already written and perhaps patched, and hands errors back, those
// of the recipe included, so that a test can compare them.
base::Result<ExoticaLayout> walk(const support::ImageBuilder& b, const support::ExoticaTrackAt& at,
                                 std::size_t course = 0) {
    auto recipe = cruisn::read_exotica_recipe(b.data(), static_cast<std::uint32_t>(at.recipe));
    if (!recipe.ok()) return recipe.take_error();
    return cruisn::walk_exotica_layout(b.data(), *recipe, one_state, course);
}

// For tracks that must succeed: builds its own image, and an error ends the test as an exception
// with its text.
ExoticaLayout walk(const ExoticaTrack& track) {
    support::ImageBuilder b(support::Game::Cruisn);
    const auto at = support::write_exotica_track(b, 0, track);
    auto layout = walk(b, at);
    if (!layout.ok()) throw std::runtime_error(layout.error().short_form());
    return std::move(layout).value();
}

// Leaves a little room for rounding in turned positions, which needn't land on whole numbers.
void expect_near(glm::vec3 got, glm::vec3 want) {
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
}

TEST(ExoticaLayoutWalk, EachUseOfAPieceIsPlacedWithItsOwnEntry) {
    // Every piece ends 400 ahead and turns the next a quarter toward +x.
    const ExoticaLayout layout = walk(track_of({triangle_piece({0, 0, 400}, 90.0f)}, {{0}, {0}, {0}}));
    ASSERT_EQ(layout.meshes.size(), 3u);
    ASSERT_EQ(layout.collision.size(), 3u);
    struct Want {
        glm::vec3 far_corner;  // where (0, 0, 100) lands, in course units
        glm::vec3 side_corner; // where (100, 0, 0) lands
    };
    // Worked through for the second entry: it starts at (0, 0, 400) and its forward direction is
    // +x, so the corner 100 ahead lands at (100, 0, 400), a quarter of which is (25, 0, 100). The
    // piece's own +x now points to -z, so the side corner lands at (0, 0, 300), or (0, 0, 75).
    const Want want[] = {
        {{0, 0, 25}, {25, 0, 0}},
        {{25, 0, 100}, {0, 0, 75}},       // at (0, 0, 400), facing +x
        {{100, 0, 75}, {75, 0, 100}},     // at (400, 0, 400), facing -z
    };
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const world::CourseMesh& mesh = layout.meshes[k];
        // The list id is the index of the layout entry, not of the piece, so three uses of one
        // piece can be told apart.
        EXPECT_EQ(mesh.list_id, k);
        ASSERT_EQ(mesh.vertices.size(), 3u);
        expect_near(mesh.vertices[1].pos, want[k].far_corner);
        expect_near(mesh.vertices[2].pos, want[k].side_corner);
        const world::CollisionTri& tri = layout.collision[k];
        expect_near(tri.b, want[k].far_corner);
        expect_near(tri.normal, {0, 1, 0});
        // The high byte holds the section, counted from 1, and the low byte is zero here: the
        // first entry gives 0x0100.
        EXPECT_EQ(tri.tag, (k + 1) * 256);
        EXPECT_TRUE(tri.floor);
    }
}

TEST(ExoticaLayoutWalk, TurnsAreAppliedInThePiecesOwnFrame) {
    // A quarter turn toward +x, then a piece that climbs: the climb stays
    // vertical and the chain runs on along +x.
    const ExoticaLayout layout = walk(track_of(
        {triangle_piece({0, 0, 400}, 90.0f), triangle_piece({0, 40, 400}, 0.0f)}, {{0}, {1}, {1}}));
    ASSERT_EQ(layout.meshes.size(), 3u);
    // The second entry starts at (0, 0, 400) facing +x, goes 400 ahead and climbs 40, so the third
    // starts at (400, 40, 400), a quarter of which is expected here. Turning about the wrong
    // origin or in the wrong order would move the climb or the chain off this point.
    expect_near(layout.meshes[2].vertices[0].pos, glm::vec3(100, 10, 100));
}

TEST(ExoticaLayoutWalk, RouteStopsAfterTheFinishEntry) {
    const ExoticaTrackPiece piece = triangle_piece({0, 0, 400});
    struct Case {
        const char* name;
        std::vector<ExoticaLayoutRow> layout;
        std::vector<glm::vec3> route;
        bool finished;
    };
    // A piece 400 long covers 100 course units and adds two points, its halfway point and its
    // exit. Finishing on the second entry therefore gives the start and four more, and three
    // entries without a finish give seven points. Only the flag value 0xFF finishes; 0xFE is an
    // ordinary entry. A second finish further on changes nothing.
    const Case cases[] = {
        {"finish on the second of four",
         {{0}, {0, support::exotica_finish}, {0}, {0, support::exotica_finish}},
         {{0, 0, 0}, {0, 0, 50}, {0, 0, 100}, {0, 0, 150}, {0, 0, 200}},
         true},
        {"no finish", {{0}, {0}, {0, 0xFE}}, {{0, 0, 0}, {0, 0, 50}, {0, 0, 100}, {0, 0, 150}, {0, 0, 200},
                                             {0, 0, 250}, {0, 0, 300}}, false},
        {"finish first", {{0, 0xFF}, {0}}, {{0, 0, 0}, {0, 0, 50}, {0, 0, 100}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExoticaLayout layout = walk(track_of({piece}, c.layout));
        EXPECT_EQ(layout.route, c.route);
        EXPECT_EQ(layout.finished, c.finished);
        EXPECT_EQ(layout.meshes.size(), c.layout.size());  // later entries are still placed
        EXPECT_EQ(layout.collision.size(), c.layout.size());
    }
}

TEST(ExoticaLayoutWalk, RoutePointsWithinOneUnitOfTheLastAreSkipped) {
    struct Case {
        const char* name;
        float exit_z;  // cartridge units; a quarter in course units
        std::vector<glm::vec3> route;
    };
    // An exit of 6 is 1.5 course units. The halfway point at 0.75 is too near the start and is
    // dropped, the exit at 1.5 is kept, and the next halfway point at 2.25 is again only 0.75 from
    // the last one kept. With an exit of 8 the halfway point is exactly 1.0 away and is dropped
    // too, so a point must be more than one unit off to stay.
    const Case cases[] = {
        {"halfway point 0.75 from the start", 6, {{0, 0, 0}, {0, 0, 1.5f}, {0, 0, 3}}},
        {"halfway point exactly 1.0 from the start", 8, {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}}},
        {"no exit: the next piece lies on this one", 0, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExoticaLayout layout =
            walk(track_of({triangle_piece({0, 0, c.exit_z})}, {{0}, {0, support::exotica_finish}}));
        EXPECT_EQ(layout.route, c.route);
        if (c.exit_z == 0) {
            // With no exit and no turn, both entries have the same place, so their vertices must
            // match exactly.
            EXPECT_EQ(layout.meshes[0].vertices, layout.meshes[1].vertices);
        }
    }
}

TEST(ExoticaLayoutWalk, TrackSectionsSaturateAt255) {
    // 257 entries reach two past the last section that a byte can count.
    std::vector<ExoticaLayoutRow> rows(257);
    const ExoticaLayout layout = walk(track_of({triangle_piece({0, 0, 400})}, rows));
    ASSERT_EQ(layout.collision.size(), 257u);
    // The section is the entry's index plus one, held at 255. Entry 254 reaches it, and without
    // the stop entry 255 would give 256 * 256, which is zero in a 16-bit tag. The list id has no
    // such stop and keeps counting.
    const std::pair<std::size_t, std::uint16_t> tags[] = {
        {0, 0x0100}, {252, 0xFD00}, {253, 0xFE00}, {254, 0xFF00}, {255, 0xFF00}, {256, 0xFF00}};
    for (const auto& [entry, tag] : tags) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(layout.collision[entry].tag, tag);
        EXPECT_EQ(layout.meshes[entry].list_id, entry);
    }
}

TEST(ExoticaLayoutWalk, RefusesATrackTooLargeToPlace) {
    // 20 draw records of 1,524 vertices each: 30,480 a piece, 9,144,000 over 300 entries.
    support::ExoticaPieceWriter w;
    const std::uint32_t v = w.vertices(std::array<support::N64Vertex, 3>{
        support::N64Vertex{0, 0, 0}, support::N64Vertex{0, 0, 100}, support::N64Vertex{100, 0, 0}});
    support::F3dex2List list;
    list.vertices(v, 3);
    // Each command draws the same triangle twice, for 6 vertices, so 254 of them give the 1,524 of
    // one record.
    for (int i = 0; i < 254; ++i) list.two_triangles(0, 1, 2, 0, 1, 2);
    const auto draw = w.draw(list);
    // All twenty records run the same stored list, so a small block unfolds into a large mesh.
    w.part(support::exotica_plain_part, std::vector(20, draw));
    const ExoticaTrack track = track_of({{w.bytes(), {0, 0, 400}, 0.0f}}, std::vector<ExoticaLayoutRow>(300));

    support::ImageBuilder b(support::Game::Cruisn);
    const auto at = support::write_exotica_track(b, 0, track);
    auto layout = walk(b, at);
    ASSERT_FALSE(layout.ok());
    // The number reported is that of all 300 entries, not the 8,412,480 reached at the 276th,
    // where the limit of 8,388,608 is first passed.
    EXPECT_EQ(layout.error().short_form(), "Exotica track too large: 9144000 vertices placed, at most 8388608");
}

TEST(ExoticaLayoutWalk, RefusesATrackTooLargeAsItsPiecesAreDecoded) {
    // Piece records that each name their own block of one triangle: the
    // limit is passed as the fourth is decoded, and the walk stops there,
    // before the entry naming a piece record outside the image.
    struct Case {
        const char* name;
        std::vector<ExoticaLayoutRow> layout;
        cruisn::ExoticaTrackLimits limits;
        const char* error;
    };
    // Each use of a piece adds 3 vertices and one mesh. With a limit of 10, three uses make 9 and
    // the fourth makes 12, which is refused. With a limit of 12 the same four fit, and the walk
    // goes on to entry 0xFFFF and reports that instead. So the error shows how far the walk got.
    const Case cases[] = {
        {"distinct pieces", {{0}, {1}, {2}, {3}, {0xFFFF}}, {.vertices = 10},
         "Exotica track too large: 12 vertices placed, at most 10"},
        {"repeats count before the next piece is decoded", {{0}, {0}, {0}, {1}, {0xFFFF}}, {.vertices = 10},
         "Exotica track too large: 12 vertices placed, at most 10"},
        {"within the limit, the walk reads on", {{0}, {1}, {2}, {3}, {0xFFFF}}, {.vertices = 12},
         "Exotica piece record 65535 lies outside the image"},
        {"meshes counted as well", {{0}, {1}, {2}, {3}, {0xFFFF}}, {.meshes = 3},
         "Exotica track too large: 4 meshes placed, at most 3"},
    };
    // Four equal pieces, but each has its own record and block, so each has to be decoded.
    const std::vector<ExoticaTrackPiece> pieces(4, triangle_piece({0, 0, 400}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::ImageBuilder b(support::Game::Cruisn);
        const auto at = support::write_exotica_track(b, 0, track_of(pieces, c.layout));
        auto recipe = cruisn::read_exotica_recipe(b.data(), static_cast<std::uint32_t>(at.recipe));
        ASSERT_TRUE(recipe.ok());
        // Called directly because the walk helper above has no parameter for limits.
        auto layout = cruisn::walk_exotica_layout(b.data(), *recipe, one_state, 0, c.limits);
        ASSERT_FALSE(layout.ok());
        EXPECT_EQ(layout.error().short_form(), c.error);
    }
}

TEST(ExoticaLayoutWalk, EmptyMeshesCountTowardTheTrackSize) {
    // 32 parts of 255 draw records that run no command, each naming its own
    // texture state: 8,160 meshes without a vertex, kept as the piece holds them.
    constexpr std::uint16_t parts = 32;
    constexpr std::uint16_t meshes = parts * 255;
    std::vector<rom::TextureState> states(meshes);
    // Equal states would share a mesh, so each state gets its own texture number to keep all 8,160
    // apart.
    for (std::uint16_t t = 0; t < meshes; ++t) states[t].texture = t;
    support::ExoticaPieceWriter w;
    std::vector<support::ExoticaPieceWriter::Draw> draws(255);
    for (std::uint16_t p = 0; p < parts; ++p) {
        // Numbers the states across parts without a gap, from 0 up to 255 * 31 + 254 = 8159, the
        // last index in the list.
        for (std::uint16_t d = 0; d < 255; ++d) draws[d].texture = static_cast<std::uint16_t>(255 * p + d);
        w.part(support::exotica_plain_part, draws);
    }
    support::ImageBuilder b(support::Game::Cruisn);
    const auto at = support::write_exotica_track(
        b, 0, track_of({{w.bytes(), {0, 0, 400}, 0.0f}}, std::vector<ExoticaLayoutRow>(33)));

    struct Case {
        std::uint32_t entries;
        const char* error;  // nullptr: placed
    };
    // The mesh limit is 262,144. 32 entries of 8,160 meshes stay below it and one more entry goes
    // over, while the vertex count stays at zero in both cases.
    const Case cases[] = {
        {32, nullptr},  // 261,120 meshes
        {33, "Exotica track too large: 269280 meshes placed, at most 262144"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // The word at recipe + 4 is the number of layout entries. The table holds 33 rows, so for
        // 32 the last one is simply not read.
        b.u32(at.recipe + 4, c.entries);
        auto recipe = cruisn::read_exotica_recipe(b.data(), static_cast<std::uint32_t>(at.recipe));
        ASSERT_TRUE(recipe.ok());
        auto layout = cruisn::walk_exotica_layout(b.data(), *recipe, states, 0);
        if (c.error) {
            ASSERT_FALSE(layout.ok());
            EXPECT_EQ(layout.error().short_form(), c.error);
        } else {
            ASSERT_TRUE(layout.ok()) << layout.error().short_form();
            ASSERT_EQ(layout->meshes.size(), std::size_t{c.entries} * meshes);
            EXPECT_TRUE(layout->meshes.back().vertices.empty());
            // The last mesh belongs to the last entry, so empty meshes carry their entry's index
            // like others.
            EXPECT_EQ(layout->meshes.back().list_id, c.entries - 1);
        }
    }
}

TEST(ExoticaLayoutWalk, ErrorsOfPiecesAndTables) {
    // Thirteen pieces make index 12 valid, so the error has to come from the piece's contents and
    // not from the lookup.
    std::vector<ExoticaTrackPiece> pieces(13, triangle_piece({0, 0, 400}));
    pieces[12].block.resize(10);  // too short to be a piece
    const auto track = track_of(pieces, {{0}, {12}});

    struct Case {
        const char* name;
        std::size_t course;
        std::function<void(support::ImageBuilder&, const support::ExoticaTrackAt&)> patch;
        const char* error;
    };
    // The course number only chooses the name in the message: 5 gives Las Vegas and 3 gives Hong
    // Kong for the same broken piece. Errors found before a piece is decoded, such as a bad block
    // range, come back without a course or piece number.
    const Case cases[] = {
        {"piece decoding error, with the course and piece", 5, nullptr, "Exotica Las Vegas piece 12: short Exotica piece"},
        {"the same piece on another course", 3, nullptr, "Exotica Hong Kong piece 12: short Exotica piece"},
        {"piece block error, as it is", 0,
         [](support::ImageBuilder& b, const support::ExoticaTrackAt& at) {
             // Changes the second word of piece record 0 to 4 bytes past the start of its block,
             // which makes the range unusable.
             b.u32(at.piece_table + 4, static_cast<std::uint32_t>(at.piece_blocks[0] + 4));
         },
         "bad Exotica block range"},
        {"piece index beyond the image", 0,
         [](support::ImageBuilder& b, const support::ExoticaTrackAt& at) { b.u16(at.layout_table, 0xFFFF); },
         "Exotica piece record 65535 lies outside the image"},
        {"more entries than the image holds", 0,
         [](support::ImageBuilder& b, const support::ExoticaTrackAt& at) {
             // Claims 16,777,216 entries for a table written with two.
             b.u32(at.recipe + 4, 0x01000000).u16(at.layout_table + 16, 0);
         },
         "Exotica layout entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::ImageBuilder b(support::Game::Cruisn);
        const auto at = support::write_exotica_track(b, 0, track);
        // A null patch makes an empty std::function, which tests false and must not be called.
        if (c.patch) c.patch(b, at);
        auto layout = walk(b, at, c.course);
        ASSERT_FALSE(layout.ok());
        // Compares only as many characters as the case gives, so a case may spell out just the
        // start of a message.
        EXPECT_EQ(layout.error().short_form().substr(0, std::string(c.error).size()), c.error);
    }
}

}  // namespace
