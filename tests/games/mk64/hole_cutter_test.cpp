/*
 * Holds the ground index and the hole cutter to slow, direct answers. The index is compared with a
 * plain overlap test over every item, and the cutter with a subtraction of the whole hole list
 * from the same triangle. Holes come from a road line, one quad per segment, and some then get a
 * minimum height before a cutter is built from them. The random tests use fixed generator seeds,
 * so a failing round or triangle number can be run again.
 */
#include "games/mk64/hole_cutter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "games/mk64/ground_index.hpp"

namespace {

using namespace dunevar;
using mk64::GroundBox;
using mk64::GroundIndex;
using world::CutQuad;
using world::Triangle;

// The reference answer for the index. Both ranges are closed, so boxes that only touch, and boxes
// of no size lying on each other, overlap.
bool overlaps(const GroundBox& a, const GroundBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_z <= b.max_z && b.min_z <= a.max_z;
}

std::vector<std::uint32_t> near(const GroundIndex& index, const GroundBox& box) {
    // 99999 is above every index used here. Left in front of real results, it would break the
    // sorted order or the exact lists the tests expect.
    std::vector<std::uint32_t> out{99999};  // replaced, not appended to
    index.near(box, out);
    return out;
}

// The check runs one way: each overlapping item must be named, but an item named without
// overlapping is no failure. The index may therefore answer by whole cells, and callers still have
// to test what it returns.
TEST(GroundIndex, NamesEveryOverlappingItemOnceInOrder) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> at(-3000.0f, 3000.0f), size(0.0f, 400.0f);
    const auto random_box = [&] {
        // The corner is drawn first and the size added to it, so a maximum is never below its
        // minimum.
        const float x = at(rng), z = at(rng);
        return GroundBox{x, z, x + size(rng), z + size(rng)};
    };
    std::vector<GroundBox> items;
    for (int i = 0; i < 500; ++i) items.push_back(random_box());
    items.push_back(GroundBox{10.0f, 10.0f, 10.0f, 10.0f});  // a point
    // At 16 a box up to 400 wide spans some 25 cells a side, which puts the rule of naming an item
    // once under strain. At 10000 a cell is wider than the whole field of about 6400.
    for (const float cell : {16.0f, 128.0f, 10000.0f}) {
        SCOPED_TRACE(cell);
        const GroundIndex index(items, cell);
        for (int q = 0; q < 300; ++q) {
            // The first query is the very point stored as the last item, so index 500 must be
            // found although neither box has any area.
            const GroundBox box = q == 0 ? GroundBox{10.0f, 10.0f, 10.0f, 10.0f} : random_box();
            const std::vector<std::uint32_t> found = near(index, box);
            ASSERT_TRUE(std::is_sorted(found.begin(), found.end()));
            ASSERT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
            for (std::uint32_t i = 0; i < items.size(); ++i) {
                if (overlaps(items[i], box)) {
                    ASSERT_TRUE(std::binary_search(found.begin(), found.end(), i)) << i;
                }
            }
        }
    }
}

TEST(GroundIndex, EdgeCases) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Items a million units apart: the grid widens its cells instead of growing past 1024 a side.
    const std::vector<GroundBox> items{{0, 0, 1, 1}, {1e6f, 1e6f, 1e6f + 1, 1e6f + 1}, {nan, 0, 1, 1}, {-5, -5, inf, 5}};
    const GroundIndex index(items, 1.0f);
    using V = std::vector<std::uint32_t>;
    struct Case {
        const char* name;
        GroundBox box;
        V expected;
    };
    // Items 2 and 3 have a bound that is not finite, so no cell range fits them and they appear in
    // every answer. A query that is not finite gets every item for the same reason.
    const Case cases[] = {
        {"near the first", {0.5f, 0.5f, 0.6f, 0.6f}, {0, 2, 3}},
        {"near the far one", {1e6f, 1e6f, 1e6f, 1e6f}, {1, 2, 3}},
        {"outside every finite item", {-1e7f, -1e7f, -1e7f + 1, -1e7f + 1}, {2, 3}},
        {"a box that is not finite", {nan, 0, 0, 0}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(near(index, c.box), c.expected);
    }
    const GroundIndex empty(std::span<const GroundBox>{}, 32.0f);
    EXPECT_EQ(near(empty, {0, 0, 1, 1}), V{});
    // With no finite item there is no extent to lay a grid over, yet the item must still be named.
    const std::vector<GroundBox> odd{{nan, nan, nan, nan}};
    EXPECT_EQ(near(GroundIndex(odd, 32.0f), {0, 0, 1, 1}), V{0});
}

TEST(RoadCutQuads, OneQuadPerSegmentAcrossTheLine) {
    const std::vector<glm::vec3> line{{0, 5, 0}, {100, 5, 0}, {200, 10, 0}};
    const std::vector<CutQuad> quads = mk64::road_cut_quads(line, 145.0f);
    ASSERT_EQ(quads.size(), 2u);
    // The side of a line along +x is +z.
    EXPECT_EQ(quads[0].corners, (world::QuadCorners{glm::vec3{0, 5, -145}, glm::vec3{100, 5, -145},
                                                   glm::vec3{100, 5, 145}, glm::vec3{0, 5, 145}}));
    EXPECT_FALSE(quads[0].min_height.has_value());
    // The bounds take their heights from the line, here 5 to 10, and their width from the half
    // width, 145 to either side.
    EXPECT_EQ(quads[1].bounds_min, glm::vec3(100, 5, -145));
    EXPECT_EQ(quads[1].bounds_max, glm::vec3(200, 10, 145));
    EXPECT_TRUE(mk64::road_cut_quads(std::vector<glm::vec3>{{0, 0, 0}}, 145.0f).empty());
}

// Shade and texture coordinates differ from corner to corner, so pieces of a cut triangle carry
// interpolated values, not constants.
world::CourseVertex vertex(glm::vec3 p, float shade) {
    world::CourseVertex v;
    v.r = shade;
    v.u = p.x / 64.0f;
    v.v = p.z / 64.0f;
    v.pos = p;
    return v;
}

// The cutter gives exactly what subtracting every hole gives, for triangles
// far from the holes, touching their bounds, crossing and inside them.
TEST(HoleCutter, CutsLikeSubtractingEveryHole) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-1500.0f, 1500.0f), spread(-300.0f, 300.0f), height(-50.0f, 50.0f);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // Holes along a wandering road, half of them cutting only high geometry.
        std::vector<glm::vec3> line{{at(rng), 0.0f, at(rng)}};
        // Each step goes 60 forward and at most 90 sideways. Quads 290 across therefore overlap
        // around the bends, and one triangle can meet several holes.
        for (int j = 0; j < 40; ++j) line.push_back(line.back() + glm::vec3{spread(rng) * 0.3f, height(rng) * 0.2f, 60.0f});
        std::vector<CutQuad> holes = mk64::road_cut_quads(line, 145.0f);
        for (std::size_t h = 0; h < holes.size(); h += 2) holes[h].min_height = holes[h].bounds_min.y - 12.0f;
        mk64::HoleCutter cutter(holes);
        for (int t = 0; t < 400; ++t) {
            // Even rounds centre the triangle on a point of the road, where cuts are likely. Odd
            // ones put it anywhere in the field.
            const glm::vec3 centre = t % 2 == 0 ? line[static_cast<std::size_t>(t) % line.size()] : glm::vec3{at(rng), 0.0f, at(rng)};
            const Triangle tri{vertex(centre + glm::vec3{spread(rng), height(rng), spread(rng)}, 0.1f),
                               vertex(centre + glm::vec3{spread(rng), height(rng), spread(rng)}, 0.5f),
                               vertex(centre + glm::vec3{spread(rng), height(rng), spread(rng)}, 0.9f)};
            std::vector<Triangle> got;
            cutter.cut(tri, got);
            // The lists must agree in order as well as content, so the cutter has to apply its
            // holes in the order they were given.
            ASSERT_EQ(got, world::subtract_quads_from_triangle(tri, holes)) << t;
            // Clear of holes means whole; near one may still come out whole.
            if (cutter.clear_of(tri[0].pos, tri[1].pos, tri[2].pos)) {
                EXPECT_EQ(got, std::vector<Triangle>{tri});
            }
        }
    }
}

TEST(HoleCutter, EdgeCases) {
    const std::vector<glm::vec3> line{{0, 0, 0}, {100, 0, 0}};
    std::vector<CutQuad> holes = mk64::road_cut_quads(line, 50.0f);
    // The single hole covers x 0 to 100 and z -50 to 50. The first two cases reach 99.9 and 100,
    // just below its height and exactly on it.
    holes[0].min_height = 100.0f;
    mk64::HoleCutter cutter(holes);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Triangle tri;
    };
    const Case cases[] = {
        {"under a hole that cuts only high geometry", {vertex({10, 99.9f, -10}, 0), vertex({10, 99.9f, 10}, 0), vertex({40, 0, 0}, 0)}},
        {"reaching its height", {vertex({10, 100, -10}, 0), vertex({10, 100, 10}, 0), vertex({40, 0, 0}, 0)}},
        {"touching its bounds' edge", {vertex({100, 200, 0}, 0), vertex({150, 200, 10}, 0), vertex({150, 200, -10}, 0)}},
        {"not finite", {vertex({nan, 200, 0}, 0), vertex({50, 200, 10}, 0), vertex({50, 200, -10}, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Triangle> got;
        cutter.cut(c.tri, got);
        EXPECT_EQ(got, world::subtract_quads_from_triangle(c.tri, holes));
    }
    // No holes at all: every triangle comes back whole.
    mk64::HoleCutter none({});
    std::vector<Triangle> got;
    none.cut(cases[1].tri, got);
    EXPECT_EQ(got, std::vector<Triangle>{cases[1].tri});
}

}  // namespace
