/*
 * Checks the generated ring of track pieces in its two variants: the textures, the path and its
 * sectors, the helices and jump ridges, the meshes and the collision. Expected values are worked
 * out here from angles, radii and heights. sky_circuit() and coast_pieces() each build their
 * course on first use, and the tests share the results read-only. sector_nodes() slices the path
 * by the sections' first nodes, and the helix and ridge tests measure those slices. The coast is
 * checked largely against the sky course, because its path is the same one at squashed heights.
 */
#include "games/mk64/track_pieces.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "support/course_digest.hpp"

namespace {

using namespace dunevar;
using glm::vec3;
using mk64::TrackPieceVariant;
using Rgba = std::array<std::uint8_t, 4>;

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// The static is built on the first call and kept for the whole run, so the tests share one build
// and none may depend on being the first to ask.
const world::Course& sky_circuit() {
    static const world::Course c = mk64::build_track_piece_course(TrackPieceVariant::SkyCircuit);
    return c;
}

const world::Course& coast_pieces() {
    static const world::Course c = mk64::build_track_piece_course(TrackPieceVariant::Coast);
    return c;
}

// Pixels lie row by row, four bytes each: in a texture 128 wide, x 0 of row 10 starts at byte (10
// * 128 + 0) * 4 = 5120. The caller must keep x and y inside the texture.
Rgba pixel(const world::DecodedTexture& t, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * t.width + x) * 4;
    return {t.pixels[at], t.pixels[at + 1], t.pixels[at + 2], t.pixels[at + 3]};
}

// The path nodes of sector i.
std::span<const vec3> sector_nodes(const world::Course& c, std::size_t i) {
    const std::size_t from = c.sections[i].first_node;
    // A section stores no end of its own: it runs up to the next section's first node, and the
    // last one up to the end of the path. The sections must be in path order, or the unsigned to -
    // from would wrap.
    const std::size_t to = i + 1 < c.sections.size() ? c.sections[i + 1].first_node : c.path.size();
    return std::span<const vec3>(c.path).subspan(from, to - from);
}

TEST(TrackPieceTextures, AreTheFourPictures) {
    const auto t = mk64::track_piece_textures();
    // An ASSERT, because the code below indexes textures 0 to 3 without looking at the count
    // again.
    ASSERT_EQ(t.size(), 4u);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{128, 64}, {128, 64}, {16, 16}, {64, 64}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t[i].width, sizes[i].first);
        EXPECT_EQ(t[i].height, sizes[i].second);
        EXPECT_EQ(t[i].pixels.size(), std::size_t{sizes[i].first} * sizes[i].second * 4);
    }
    struct Case {
        std::size_t texture;
        std::uint32_t x, y;
        Rgba expected;
    };
    // Several samples sit on both sides of a colour edge, so that a shift of one pixel shows: row
    // 40 of texture 0 changes between x 65 and 66, and row 9 of texture 1 between x 97 and 98.
    const Case cases[] = {
        {0, 0, 10, {255, 224, 87, 255}},   {0, 32, 10, {214, 72, 18, 255}},   {0, 40, 10, {255, 117, 25, 255}},
        {0, 40, 0, {214, 72, 18, 255}},    {0, 123, 30, {255, 224, 87, 255}}, {0, 122, 1, {214, 72, 18, 255}},
        {0, 65, 40, {214, 72, 18, 255}},   {0, 66, 40, {255, 117, 25, 255}},  {1, 4, 63, {231, 247, 255, 255}},
        {1, 97, 9, {17, 64, 134, 255}},    {1, 98, 9, {27, 126, 242, 255}},   {2, 1, 9, {36, 67, 103, 255}},
        {2, 9, 1, {36, 67, 103, 255}},     {2, 2, 2, {68, 117, 177, 255}},    {3, 0, 0, {233, 250, 255, 255}},
        {3, 40, 8, {233, 250, 255, 255}},  {3, 0, 9, {36, 113, 213, 255}},    {3, 63, 8, {36, 113, 213, 255}},
        {3, 31, 10, {36, 113, 213, 255}},  {3, 32, 1, {233, 250, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.texture << " at " << c.x << ", " << c.y);
        EXPECT_EQ(pixel(t[c.texture], c.x, c.y), c.expected);
    }
}

TEST(TrackPieceCourse, SkyCircuitRecord) {
    const world::Course& c = sky_circuit();
    EXPECT_EQ(c.name, "Derod Uvez Sky Circuit");
    EXPECT_EQ(c.textures, mk64::track_piece_textures());
    EXPECT_EQ(c.fall_out.constant_height(), -2400.0f);
    // A constant rule has to give the same height for a far-off point and a non-zero second
    // argument as it does anywhere else.
    EXPECT_EQ(c.fall_out({1e6f, 5e4f, -3}, 0x1234), -2400.0f);
    EXPECT_EQ(c.clear_colour, vec3(0.43f, 0.72f, 0.95f));
    EXPECT_EQ(c.sky_top, vec3(0.12f, 0.38f, 0.78f));
    EXPECT_EQ(c.sky_horizon, vec3(0.60f, 0.83f, 1.0f));
    EXPECT_EQ(c.sky_bottom, vec3(0.27f, 0.42f, 0.60f));
    EXPECT_EQ(c.laps, 1u);
    EXPECT_FALSE(c.point_to_point);
    EXPECT_TRUE(c.draw_lists.empty());
    EXPECT_TRUE(c.models.empty());
    EXPECT_TRUE(c.props.empty());
    EXPECT_TRUE(c.sky.empty());
    EXPECT_EQ(c.item_boxes.size() % 3, 0u);
    // 17 * 3 * 40 = 2040, so this asks for more than 120 boxes a sector on average.
    EXPECT_GT(c.item_boxes.size(), 17u * 3u * 40u);
    for (const world::CourseMesh& m : c.meshes) {
        ASSERT_EQ(m.list_id, world::no_list_id);
        // The vertices are plain triangle lists without indices, so a count that is not a multiple
        // of three would leave a broken triangle at the end.
        ASSERT_EQ(m.vertices.size() % 3, 0u);
    }
}

TEST(TrackPieceCourse, SeventeenSectorsInARing) {
    const world::Course& c = sky_circuit();
    ASSERT_EQ(c.sections.size(), 17u);
    // The sampled labels fit a cycle of four: indices 0 to 3 show one round, index 4 starts the
    // next, and index 16 is back at the first kind since 16 % 4 = 0.
    const std::pair<std::size_t, const char*> labels[] = {
        {0, "Sector 1 / Double spiral"}, {1, "Sector 2 / Drift bowls"},  {2, "Sector 3 / Jump ridge"},
        {3, "Sector 4 / Drift bowls"},   {4, "Sector 5 / Double spiral"}, {16, "Sector 17 / Double spiral"},
    };
    for (const auto& [i, label] : labels) EXPECT_EQ(c.sections[i].label, label);
    EXPECT_EQ(c.path.front(), vec3(58000, 1800, 0));
    // Each sector starts on the big circle at its own angle.
    for (std::size_t i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        const float a0 = static_cast<float>(i) * two_pi / 17.0f;
        const vec3 q0 = c.path[c.sections[i].first_node];
        // Near 58000 neighbouring floats are about 0.004 apart, so 0.01 leaves room for just a few
        // steps of rounding.
        EXPECT_NEAR(q0.x, 58000.0f * std::cos(a0), 0.01f);
        EXPECT_NEAR(q0.z, 58000.0f * std::sin(a0), 0.01f);
        EXPECT_EQ(q0.y, 1800.0f);
        if (i > 0) {
            // The arc of one sector is about 58000 * 0.37 = 21400 long, or some 1200 nodes at 18
            // apart. More than 5000 nodes means that the road really winds through its figures
            // instead of following the circle.
            EXPECT_GT(c.sections[i].first_node, c.sections[i - 1].first_node + 5000);
        }
    }
    // The nodes follow each other about 18 apart (a little more where a
    // ridge lifts them), the loop closing back to the first.
    for (std::size_t i = 0; i < c.path.size(); ++i) {
        const float gap = glm::length(c.path[(i + 1) % c.path.size()] - c.path[i]);
        // ASSERT stops at the first bad gap; with EXPECT a wrong spacing could report tens of
        // thousands of nodes.
        ASSERT_GT(gap, 14.0f) << i;
        ASSERT_LE(gap, 18.5f) << i;
    }
}

// How many turns of a helix the sector's nodes run around the centre at the
// given radius, between (and not at) the helix's end heights.
float helix_turns(std::span<const vec3> nodes, vec3 centre, float radius, float low, float high) {
    std::size_t count = 0;
    for (const vec3& p : nodes) {
        const float d = std::hypot(p.x - centre.x, p.z - centre.z);
        // Leaving out the outermost unit of height at both ends keeps level road that happens to
        // run on the same circle from being counted as part of the helix.
        count += std::fabs(d - radius) < 1.0f && p.y > low + 1.0f && p.y < high - 1.0f ? 1 : 0;
    }
    // Nodes are about 18 apart, so their number times 18 is the length of road, and dividing by
    // the circumference gives turns: at radius 1800 one turn is 11310 long, or about 628 nodes. On
    // a slope a node covers slightly less than 18 of the circle, so the estimate leans high.
    return static_cast<float>(count) * 18.0f / (two_pi * radius);
}

TEST(TrackPieceCourse, HelixTurnsFollowTheSectorNumber) {
    const world::Course& c = sky_circuit();
    struct Case {
        std::size_t sector;
        int first_turns, second_turns;
    };
    // These four sectors cover every pairing of one and two turns.
    for (const Case& k : {Case{0, 2, 2}, Case{1, 1, 1}, Case{5, 1, 2}, Case{4, 2, 1}}) {
        SCOPED_TRACE(k.sector);
        const float a0 = static_cast<float>(k.sector) * two_pi / 17.0f;
        const float delta = static_cast<float>(k.sector + 1) * two_pi / 17.0f - a0;
        // The first helix stands inside the 58000 circle, 28% of the way through the sector's
        // angle, and the second outside it at 70%. Their y stays 0 because helix_turns() ignores
        // the centre's height.
        const vec3 c1{30000.0f * std::cos(a0 + 0.28f * delta), 0.0f, 30000.0f * std::sin(a0 + 0.28f * delta)};
        const vec3 c2{74000.0f * std::cos(a0 + 0.7f * delta), 0.0f, 74000.0f * std::sin(a0 + 0.7f * delta)};
        // The radii cycle with periods of four and three: sector index 5 gets 1800 + 450 * 1 =
        // 2250 and 2300 + 400 * 2 = 3100.
        const float r1 = 1800.0f + 450.0f * static_cast<float>(k.sector % 4);
        const float r2 = 2300.0f + 400.0f * static_cast<float>(k.sector % 3);
        const auto nodes = sector_nodes(c, k.sector);
        const float first = helix_turns(nodes, c1, r1, 1200.0f, 5400.0f);
        const float second = helix_turns(nodes, c2, r2, 1800.0f, 6500.0f);
        // The accepted ranges are 0.9 to 1.2 for one turn and 1.8 to 2.4 for two. They do not
        // overlap, so a helix with the wrong number of turns cannot pass.
        EXPECT_GT(first, 0.9f * static_cast<float>(k.first_turns));
        EXPECT_LT(first, 1.2f * static_cast<float>(k.first_turns));
        EXPECT_GT(second, 0.9f * static_cast<float>(k.second_turns));
        EXPECT_LT(second, 1.2f * static_cast<float>(k.second_turns));
    }
}

TEST(TrackPieceCourse, EveryFourthSectorFromTheThirdCarriesAJumpRidge) {
    // The sector's end runs level at 1800 from before the ridge (which starts
    // 70 nodes before nine tenths of the sector); the ridge rises 160 above it.
    auto end_top = [](const world::Course& c, std::size_t i) {
        const auto nodes = sector_nodes(c, i);
        float top = -1e9f;
        // Starts ten nodes before the ridge, late enough to miss the high helices. The subtraction
        // is unsigned and would wrap for a sector of fewer than 89 nodes.
        for (std::size_t j = nodes.size() * 9 / 10 - 80; j < nodes.size(); ++j) top = std::max(top, nodes[j].y);
        return top;
    };
    for (std::size_t i : {2u, 6u, 10u, 14u}) EXPECT_NEAR(end_top(sky_circuit(), i), 1960.0f, 0.01f) << i;
    for (std::size_t i : {0u, 1u, 3u, 16u}) EXPECT_NEAR(end_top(sky_circuit(), i), 1800.0f, 0.01f) << i;
    // Squashed to the coast, the ridge is added first: its 160 becomes 32.
    EXPECT_NEAR(end_top(coast_pieces(), 2), 220.0f + 32.0f, 0.01f);
}

TEST(TrackPieceCourse, TheCoastVariantIsTheRingSquashedToSeaLevel) {
    const world::Course& sky = sky_circuit();
    const world::Course& coast = coast_pieces();
    EXPECT_EQ(coast.name, "Derod Uvez Pacific Coast");
    EXPECT_EQ(coast.sections, sky.sections);
    ASSERT_EQ(coast.path.size(), sky.path.size());
    EXPECT_EQ(coast.path.front(), vec3(58000, 220, 0));
    for (std::size_t i = 0; i < sky.path.size(); ++i) {
        ASSERT_EQ(coast.path[i].x, sky.path[i].x);
        ASSERT_EQ(coast.path[i].z, sky.path[i].z);
        // The comparison is exact, so the arithmetic here has to round as the builder's does; even
        // an algebraically equal rewrite on one side may fail.
        ASSERT_EQ(coast.path[i].y, (sky.path[i].y - 1200.0f) * 0.2f + 100.0f) << i;
    }
    // 1200 becomes 100, 6500 becomes 1160.
    float low = 1e9f, high = -1e9f;
    for (const vec3& p : coast.path) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    EXPECT_NEAR(low, 100.0f, 0.01f);
    EXPECT_NEAR(high, 1160.0f, 0.01f);
    // No decorations by the sea: only the roads, with 9-unit walls, and the start line.
    for (const world::CourseMesh& m : coast.meshes) EXPECT_TRUE(m.texture || &m == &coast.meshes.back());
    // Relies on the order in which the collision is built: index 2 must be a wall triangle whose
    // edge from b to c spans the wall's height.
    const world::CollisionTri& wall = coast.collision[2];
    EXPECT_FALSE(wall.floor);
    EXPECT_FLOAT_EQ(wall.c.y - wall.b.y, 9.0f);
    EXPECT_FLOAT_EQ(sky.collision[2].c.y - sky.collision[2].b.y, 23.0f);
    // The sky has gems: untextured meshes besides the start line.
    std::size_t untextured = 0;
    for (const world::CourseMesh& m : sky.meshes) untextured += m.texture ? 0 : 1;
    // The start line is one of these, so more than 17 leaves at least 17 gems.
    EXPECT_GT(untextured, 17u);
}

TEST(TrackPieceCourse, TheStartLineIsChequered) {
    const world::Course& c = sky_circuit();
    // The start line is found by its place, so it must stay the last mesh added.
    const world::CourseMesh& line = c.meshes.back();
    EXPECT_EQ(line.key(), world::MaterialKey{});
    ASSERT_EQ(line.vertices.size(), 24u * 6u);
    const vec3 p = c.path[0];
    float lo = 1e9f, hi = -1e9f;
    // Six vertices make one quad, and quads alternate light and dark in list order; the first
    // vertex of each stands for its quad.
    for (std::size_t u = 0; u < 24; ++u) {
        const world::CourseVertex& v = line.vertices[6 * u];
        EXPECT_EQ(v.r, u % 2 == 0 ? 1.0f : 0.04f);
        EXPECT_EQ(v.b, u % 2 == 0 ? 1.0f : 0.08f);
    }
    for (const world::CourseVertex& v : line.vertices) {
        EXPECT_FLOAT_EQ(v.pos.y, p.y + 0.35f);
        EXPECT_EQ(v.u, 0.0f);
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.x);
    }
    // Across the road (x here, the road heads along +z) 160 wide, centred on the node.
    EXPECT_NEAR(lo, p.x - 80.0f, 0.1f);
    EXPECT_NEAR(hi, p.x + 80.0f, 0.1f);
}

TEST(TrackPieceCourse, RepeatsToTheByte) {
    // A fresh build is needed here: calling sky_circuit() twice would compare the cached course
    // with itself.
    const world::Course again = mk64::build_track_piece_course(TrackPieceVariant::SkyCircuit);
    EXPECT_EQ(support::course_digest(again), support::course_digest(sky_circuit()));
    EXPECT_EQ(again, sky_circuit());
}

}  // namespace
