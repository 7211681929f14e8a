#include "world/queries.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/fuzz.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar::world;
using support::floor_tri;
using support::push_floor_rect;
using support::push_wall;
using support::world_of;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Floors in (0..10) x (0..10) where (2.5, 2.5) has exact weights 0.5, 0.25, 0.25.
CollisionTri flat(float y, std::uint16_t tag) {
    return floor_tri({0, y, 0}, {10, y, 0}, {0, y, 10}, 0, tag);
}

TEST(FloorBelow, TiesAndThresholds) {
    struct Case {
        const char* name;
        std::vector<CollisionTri> tris;
        glm::vec2 at;
        float ceiling;
        std::uint8_t ground;  // class_none: nothing found
        float height;
        std::uint16_t tag;
    };
    const Case cases[] = {
        {"shared edge goes to the lower index",
         {floor_tri({0, 5, 0}, {10, 5, 0}, {0, 5, 10}, 0, 1), floor_tri({10, 5, 0}, {10, 5, 10}, {0, 5, 10}, 0, 2)},
         {5, 5}, 100, 0, 5, 1},
        {"shared edge, other order",
         {floor_tri({10, 5, 0}, {10, 5, 10}, {0, 5, 10}, 0, 2), floor_tri({0, 5, 0}, {10, 5, 0}, {0, 5, 10}, 0, 1)},
         {5, 5}, 100, 0, 5, 2},
        {"stacked 0.4 apart: the lower index even when lower", {flat(0, 1), flat(0.4f, 2)}, {2.5f, 2.5f}, 100, 0, 0, 1},
        {"stacked 0.6 apart, higher later: the higher", {flat(0, 1), flat(0.6f, 2)}, {2.5f, 2.5f}, 100, 0, 0.6f, 2},
        {"stacked 0.6 apart, higher first: the higher", {flat(0.6f, 1), flat(0, 2)}, {2.5f, 2.5f}, 100, 0, 0.6f, 1},
        {"ceiling hides the upper floor", {flat(0, 1), flat(20, 2)}, {2.5f, 2.5f}, 10, 0, 0, 1},
        {"floor exactly at the ceiling counts", {flat(5, 1)}, {2.5f, 2.5f}, 5, 0, 5, 1},
        {"floor 0.001 above the ceiling does not", {flat(5.001f, 1)}, {2.5f, 2.5f}, 5, class_none, 0, 0},
        {"a hair outside the edge counts", {flat(5, 1)}, {5.00002f, 5.0f}, 100, 0, 5, 1},
        {"clearly outside", {flat(5, 1)}, {5.1f, 5.1f}, 100, class_none, 0, 0},
        {"empty world", {}, {1, 1}, 100, class_none, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CollisionWorld w = world_of(c.tris);
        const FloorHit hit = floor_below(w, c.at.x, c.at.y, c.ceiling);
        EXPECT_EQ(hit.ground, c.ground);
        if (c.ground != class_none) {
            EXPECT_FLOAT_EQ(hit.height, c.height);
            EXPECT_EQ(hit.tag, c.tag);
        }
    }
}

TEST(FloorBelow, EdgesDecideAsTheDividedWeightsDo) {
    // Points a hair inside and outside every edge, of wide and of sliver
    // triangles at large coordinates: the floor is found exactly where the
    // rule's divided weights are all -1e-4 or more.
    auto rule_inside = [](glm::vec3 a, glm::vec3 b, glm::vec3 c, float x, float z) {
        const float d = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
        if (std::fabs(d) < 1e-6f) return false;
        const float wa = ((b.x - x) * (c.z - z) - (c.x - x) * (b.z - z)) / d;
        const float wb = ((c.x - x) * (a.z - z) - (a.x - x) * (c.z - z)) / d;
        const float wc = 1.0f - wa - wb;
        return !(wa < -1e-4f || wb < -1e-4f || wc < -1e-4f);
    };
    struct Tri {
        glm::vec3 a, b, c;
    };
    // Each well inside one cell, so the cell a point falls in never decides.
    const Tri tris[] = {
        {{2, 0, 2}, {2, 0, 60}, {60, 0, 2}},
        {{2, 0, 2}, {60, 0, 2}, {2, 0, 60}},  // the other winding
        {{1000.5f, 3, -1021}, {1000.7f, 3, -983}, {1020, 3, -1000.25f}},
        {{-60, 1, -60}, {-5, 1, -59.99f}, {-30, 1, -4}},
        {{3000.5f, 0, 3010}, {3000.51f, 0, 3060}, {3000.52f, 0, 3010}},  // a sliver
    };
    int inside = 0, outside = 0;
    for (const Tri& t : tris) {
        const CollisionWorld w = world_of({floor_tri(t.a, t.b, t.c)});
        const glm::vec3 corners[] = {t.a, t.b, t.c};
        for (int e = 0; e < 3; ++e) {
            const glm::vec3 p = corners[e], q = corners[(e + 1) % 3], r = corners[(e + 2) % 3];
            for (int k = 0; k <= 40; ++k) {
                // Along the edge, and across it from a bit inside to a bit outside.
                const float along = float(k) / 40.0f;
                // Outward by `across` of the way from the opposite corner: that corner's weight is about -across.
                for (const float across : {-2e-3f, -1e-4f, 0.0f, 1e-5f, 0.9e-4f, 0.99e-4f, 1e-4f, 1.01e-4f, 1.1e-4f, 2e-4f, 1e-3f}) {
                    const glm::vec3 m = p + (q - p) * along;
                    const glm::vec3 at = m + (m - r) * across;
                    const CollisionTri& st = w.triangles[0];  // as stored: wound to face up
                    const bool want = rule_inside(st.a, st.b, st.c, at.x, at.z);
                    (want ? inside : outside) += 1;
                    EXPECT_EQ(floor_below(w, at.x, at.z, 100.0f).found(), want)
                        << "edge " << e << " along " << along << " across " << across;
                }
            }
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(outside, 100);
}

TEST(FloorBelow, FullCellsAnswerAsEveryFloorOfTheCellWeighed) {
    // Cells crowded with floors of every shape (wide, small, slivers, some
    // reaching into the next cells), near the origin and far out: at random
    // points and at points a hair either side of the edges, the floor query
    // answers as the rule over the cell's whole list of floors does.
    support::fuzz::Rng rng(39);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng.next() >> 40) / static_cast<float>(1 << 24);
    };
    const glm::vec2 origins[] = {{0, 0}, {-192, 64}, {65536, -30720}};
    std::vector<CollisionTri> tris;
    for (const glm::vec2 o : origins) {
        for (int k = 0; k < 90; ++k) {
            const float span = k % 3 == 0 ? 150.0f : k % 3 == 1 ? 40.0f : 8.0f;
            const glm::vec3 a{o.x + uniform(-20, 84), uniform(-5, 5), o.y + uniform(-20, 84)};
            glm::vec3 b = a + glm::vec3{uniform(-span, span), uniform(-3, 3), uniform(-span, span)};
            glm::vec3 c = a + glm::vec3{uniform(-span, span), uniform(-3, 3), uniform(-span, span)};
            if (k % 7 == 0) c = a + (b - a) * 0.5f + glm::vec3{0.01f, 0.0f, -0.02f};  // a sliver
            if (k % 11 == 0) b = a + glm::vec3{0.001f, 0.0f, 0.002f};                 // a speck
            tris.push_back(floor_tri(a, b, c, 0, static_cast<std::uint16_t>(tris.size())));
        }
    }
    const CollisionWorld w = world_of(tris);

    const auto rule = [&](float x, float z, float ceiling) {
        FloorHit best;
        bool found = false;
        for (const std::uint32_t k : w.grid.cell_faces(cell_of(x), cell_of(z))) {
            const CollisionTri& t = w.triangles[w.grid.face(k).index];
            const float d = (t.b.x - t.a.x) * (t.c.z - t.a.z) - (t.c.x - t.a.x) * (t.b.z - t.a.z);
            const float wa = ((t.b.x - x) * (t.c.z - z) - (t.c.x - x) * (t.b.z - z)) / d;
            const float wb = ((t.c.x - x) * (t.a.z - z) - (t.a.x - x) * (t.c.z - z)) / d;
            const float wc = 1.0f - wa - wb;
            if (wa < -1e-4f || wb < -1e-4f || wc < -1e-4f) continue;
            const float h = wa * t.a.y + wb * t.b.y + wc * t.c.y;
            if (h > ceiling) continue;
            if (!found || h > best.height + 0.5f) {
                best = FloorHit{h, t.normal, t.tag, t.ground};
                found = true;
            }
        }
        return best;
    };
    std::size_t points = 0, found = 0, left_out = 0;
    const auto check = [&](float x, float z) {
        const float ceiling = uniform(-4, 6);
        const FloorHit want = rule(x, z, ceiling), got = floor_below(w, x, z, ceiling);
        ++points;
        found += want.found();
        left_out += w.grid.cell_faces(cell_of(x), cell_of(z)).size() - w.grid.floor_faces(x, z).size();
        ASSERT_EQ(got.found(), want.found()) << x << ", " << z;
        if (want.found()) {
            ASSERT_EQ(got.tag, want.tag) << x << ", " << z;
            ASSERT_EQ(got.height, want.height) << x << ", " << z;
        }
    };
    for (const glm::vec2 o : origins) {
        for (int k = 0; k < 20000; ++k) check(o.x + uniform(-64, 128), o.y + uniform(-64, 128));
    }
    for (const CollisionTri& t : w.triangles) {
        const glm::vec3 corners[] = {t.a, t.b, t.c};
        for (int e = 0; e < 3; ++e) {
            const glm::vec3 p = corners[e], q = corners[(e + 1) % 3], r = corners[(e + 2) % 3];
            for (int k = 0; k <= 8; ++k) {
                const glm::vec3 m = p + (q - p) * (float(k) / 8.0f);
                for (const float across : {-1e-4f, 0.0f, 0.99e-4f, 1e-4f, 1.01e-4f, 1e-3f, 1.1e-3f, 3e-3f}) {
                    const glm::vec3 at = m + (m - r) * across;
                    check(at.x, at.z);
                }
            }
        }
    }
    EXPECT_GT(found, points / 10);
    EXPECT_GT(left_out, points);  // the tiles leave floors out
}

TEST(FloorBelow, SkipsWhatIsNotFloor) {
    CollisionTri not_floor = flat(0, 1);
    not_floor.floor = false;
    CollisionTri facing_down = flat(0, 2);
    facing_down.normal = {0, -1, 0};
    CollisionTri nan_normal = flat(0, 3);
    nan_normal.normal = {0, nan, 0};
    // Vertical: no area seen from above.
    const CollisionTri vertical = floor_tri({0, 0, 0}, {10, 0, 0}, {10, 10, 0}, 0, 4);
    for (const CollisionTri& t : {not_floor, facing_down, nan_normal, vertical}) {
        SCOPED_TRACE(t.tag);
        EXPECT_FALSE(floor_below(world_of({t}), 2.5f, 2.5f, 100).found());
    }
}

TEST(FloorBelow, SlopedHeightAndHitFields) {
    const CollisionTri slope = floor_tri({0, 0, 0}, {10, 10, 0}, {0, 0, 10}, 2, 0x0305);
    const FloorHit hit = floor_below(world_of({slope}), 5.0f, 2.5f, 100);
    EXPECT_EQ(hit.ground, 2);
    EXPECT_EQ(hit.tag, 0x0305);
    EXPECT_NEAR(hit.height, 5.0f, 1e-5f);
    EXPECT_EQ(hit.normal, slope.normal);
}

TEST(FloorBelow, LooksOnlyAtTheCellOfThePoint) {
    // Spans x 0 .. 64 but lies only in cells 0 .. 0 when it stops short of 64.
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, 0, 0, 63.5f, 10, 0);
    const CollisionWorld w = world_of(tris);
    EXPECT_TRUE(floor_below(w, 63.5f, 5, 10).found());
    EXPECT_FALSE(floor_below(w, 64.0f, 5, 10).found());
    EXPECT_FALSE(floor_below(w, -0.5f, 5, 10).found());
}

TEST(CellTriangles, CellsAroundTheBoundaries) {
    std::vector<CollisionTri> tris;
    tris.push_back(floor_tri({-1, 0, 0}, {1, 0, 0}, {0, 0, 1}));         // cells x -1 and 0
    tris.push_back(floor_tri({0, 0, 0}, {63.9f, 0, 0}, {0, 0, 1}));      // cell x 0 only
    tris.push_back(floor_tri({0, 0, 0}, {64, 0, 0}, {0, 0, 1}));         // cells x 0 and 1
    const CollisionWorld w = world_of(tris);
    struct Case {
        float x, r;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {-1, 0, {0}},
        {-0.001f, 0, {0}},
        {0, 0, {0, 1, 2}},
        {63.999f, 0, {0, 1, 2}},
        {64, 0, {2}},
        {128, 0, {}},
        {-32, 64, {0, 1, 2}},  // cells -2 .. 0, each index once
        {10, -20, {}},          // a negative radius touches no cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(cell_triangles(w, c.x, 0.5f, c.r), c.want);
    }
    EXPECT_TRUE(cell_triangles(world_of({}), 0, 0, 100).empty());
}

TEST(CellTriangles, WideSquaresMergeAscendingAndUnique) {
    std::vector<CollisionTri> tris;
    for (int i = 0; i < 10; ++i) {
        const float x = static_cast<float>(i * 50 - 250);
        push_floor_rect(tris, x, -200, x + 120, 200, 0);
    }
    const CollisionWorld w = world_of(tris);
    for (float r : {10.0f, 100.0f, 400.0f}) {  // a few cells, then more than the inline merge holds
        SCOPED_TRACE(r);
        const auto got = cell_triangles(w, 0, 0, r);
        ASSERT_FALSE(got.empty());
        for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]);
    }
    EXPECT_EQ(cell_triangles(w, 0, 0, 400).size(), tris.size());
}

// A wall along z = 0 facing +z, x from -50 to 50.
std::vector<CollisionTri> wall(float y0, float y1, std::uint8_t ground = 7) {
    std::vector<CollisionTri> tris;
    push_wall(tris, {-50, 0}, {50, 0}, y0, y1, ground);
    return tris;
}

TEST(ProbeWalls, HeightWindowAndContact) {
    struct Case {
        const char* name;
        std::vector<CollisionTri> tris;
        glm::vec3 p;
        float radius;
        glm::vec3 push;
        std::uint8_t ground;
    };
    // Closest point is the corner (10, y, 0): 0.6 or 0.4 below the probe's mid-height 5.
    auto corner_wall = [](float y) {
        CollisionTri t;
        t.a = {10, y, 0};
        t.b = {10, 0, 0};
        t.c = {30, 100, 0};
        t.normal = {0, 0, 1};
        return std::vector<CollisionTri>{t};
    };
    const Case cases[] = {
        {"pushed out to the radius", wall(0, 20), {0, 0, 3}, 6, {0, 0, 3}, 7},
        {"out of reach", wall(0, 20), {0, 0, 7}, 6, {0, 0, 0}, class_none},
        {"top just below mid-height", wall(0, 4.99f), {0, 0, 3}, 6, {0, 0, 0}, class_none},
        {"top at mid-height", wall(0, 5), {0, 0, 3}, 6, {0, 0, 3}, 7},
        {"bottom above the top", wall(10.5f, 30), {0, 0, 3}, 6, {0, 0, 0}, class_none},
        {"closest point 0.6 below mid-height", corner_wall(4.4f), {0, 0, -3}, 12, {0, 0, 0}, class_none},
        {"closest point 0.4 below mid-height", corner_wall(4.6f), {0, 0, -3}, 12, {}, 0},
        {"centre on the wall plane: full radius along the normal", wall(0, 20), {0, 0, 0}, 6, {0, 0, 6}, 7},
        {"floors are not walls", {flat(3, 1)}, {2, 0, 2}, 6, {0, 0, 0}, class_none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WallHit hit = probe_walls(world_of(c.tris), c.p, c.radius, 10);
        EXPECT_EQ(hit.ground, c.ground);
        if (c.ground != class_none && c.push != glm::vec3{}) {
            EXPECT_NEAR(hit.push.x, c.push.x, 1e-5f);
            EXPECT_NEAR(hit.push.z, c.push.z, 1e-5f);
        }
        EXPECT_EQ(hit.push.y, 0.0f);
    }
}

TEST(ProbeWalls, PushesAddUpFromTheMovedCentre) {
    std::vector<CollisionTri> tris;
    push_wall(tris, {50, 0}, {-50, 0}, 0, 20, 1);   // z = 0, facing +z
    push_wall(tris, {0, -50}, {0, 50}, 0, 20, 2);   // x = 0, facing +x
    const WallHit hit = probe_walls(world_of(tris), {2, 0, 2}, 6, 10);
    EXPECT_NEAR(hit.push.x, 4.0f, 1e-5f);
    EXPECT_NEAR(hit.push.z, 4.0f, 1e-5f);
    EXPECT_EQ(hit.ground, 2);  // the last wall that pushed

    // A wall pushed out of once is not pushed again by its twin: the twin
    // measures from the moved centre, already a full radius away.
    std::vector<CollisionTri> twins = wall(0, 20, 1);
    const std::vector<CollisionTri> twin = wall(0, 20, 2);
    twins.insert(twins.end(), twin.begin(), twin.end());
    const WallHit once = probe_walls(world_of(twins), {0, 0, 2}, 6, 10);
    EXPECT_NEAR(once.push.z, 4.0f, 1e-5f);
    EXPECT_EQ(once.ground, 1);
}

TEST(SweepFloorSegment, WallsAboveTheLevel) {
    struct Case {
        const char* name;
        std::vector<CollisionTri> tris;
        glm::vec3 from, to;
        bool hit;
    };
    const Case cases[] = {
        {"crosses a high wall", wall(10, 30), {0, 15, -20}, {0, 15, 20}, true},
        {"wall reaching down to the level", wall(2, 30), {0, 15, -20}, {0, 15, 20}, false},
        {"stops short of the wall", wall(10, 30), {0, 15, -20}, {0, 15, -1}, false},
        {"passes under the wall", wall(20, 30), {0, 15, -20}, {0, 15, 20}, false},
        {"start equal to end", wall(10, 30), {0, 15, 0}, {0, 15, 0}, false},
        {"floors never block", {flat(15, 1)}, {2, 17, 2}, {2, 13, 2}, false},
        {"long segment finds a far wall", [] {
             std::vector<CollisionTri> t;
             push_wall(t, {550, 400}, {450, 400}, 10, 30);
             return t;
         }(), {500, 15, 0}, {500, 15, 800}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sweep_floor_segment(world_of(c.tris), c.from, c.to, 0, 4), c.hit);
    }
}

// Segments of any length end, and only their samples near the grid are
// looked at: one reaching 1e30 units would otherwise take 2^32 samples
// (and with a 32-bit counter never end).
TEST(SweepFloorSegment, SegmentsOfAnyLengthEnd) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        glm::vec3 from, to;
        bool hit;
    };
    const Case cases[] = {
        {"to 1e30 across the wall", {0, 15, -20}, {0, 15, 1e30f}, true},
        {"from far away across the wall", {0, 15, -1e12f}, {0, 15, 20}, true},
        {"2^32 samples, the counter's end", {0, 15, -1e18f}, {0, 15, 1e18f}, true},
        {"far past the grid", {1e20f, 15, -1e30f}, {1e20f, 15, 1e30f}, false},
        {"away from the wall", {0, 15, -20}, {0, 15, -1e30f}, false},
        {"infinite end", {0, 15, -20}, {0, 15, inf}, false},
        {"NaN start", {nan, 15, -20}, {0, 15, 20}, false},
    };
    const CollisionWorld w = world_of(wall(10, 30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sweep_floor_segment(w, c.from, c.to, 0, 4), c.hit);
    }
}

// A huge radius looks at the cells the grid has, not at every cell it names.
TEST(CellTriangles, HugeSquaresStepOverTheGridOnly) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -500000, 0, -499990, 10, 0);
    push_floor_rect(tris, 500000, 0, 500010, 10, 0);
    const CollisionWorld w = world_of(tris);
    EXPECT_EQ(cell_triangles(w, 0, 0, 1e30f), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(cell_triangles(w, 0, 0, 499000), std::vector<std::uint32_t>{});
    EXPECT_EQ(probe_walls(w, {0, 0, 0}, 1e30f, 10).ground, class_none);
}

// Ten nodes around a circle of radius 100, counter-clockwise seen from above.
std::vector<glm::vec3> ring(std::size_t n) {
    std::vector<glm::vec3> out;
    for (std::size_t i = 0; i < n; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
        out.push_back({100 * std::cos(a), 3, 100 * std::sin(a)});
    }
    return out;
}

TEST(NearestPathNode, WindowOfEightSegments) {
    EXPECT_FALSE(nearest_path_node(world_of({}, ring(7)), {100, 0, 0}, 0));
    EXPECT_FALSE(nearest_path_node(world_of({}, {}), {0, 0, 0}, 0));

    const auto nodes = ring(10);
    const CollisionWorld loop = world_of({}, nodes);
    // Segments 7..9 and 0..4 are tested from hint 0.
    const glm::vec3 mid7 = (nodes[7] + nodes[8]) * 0.5f;
    auto p = nearest_path_node(loop, mid7, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->node, 7u);
    EXPECT_NEAR(p->point.x, mid7.x, 1e-3f);
    EXPECT_EQ(p->point.y, 0.0f);
    // Segment 5 -> 6 is outside: the nearest tested point is the end of segment 4.
    const glm::vec3 mid5 = (nodes[5] + nodes[6]) * 0.5f;
    p = nearest_path_node(loop, mid5, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->node, 4u);
    EXPECT_NEAR(p->point.x, nodes[5].x, 1e-3f);
    EXPECT_NEAR(p->point.z, nodes[5].z, 1e-3f);
    // Direction toward the node three ahead, wrapping: 9 -> 2.
    p = nearest_path_node(loop, (nodes[9] + nodes[0]) * 0.5f, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->node, 9u);
    const glm::vec3 d = nodes[2] - nodes[9];
    EXPECT_NEAR(p->direction.x, d.x / std::sqrt(d.x * d.x + d.z * d.z), 1e-5f);
    EXPECT_EQ(p->direction.y, 0.0f);
    // Hints far beyond the path wrap like any other.
    EXPECT_EQ(nearest_path_node(loop, mid7, 10)->node, 7u);
}

TEST(NearestPathNode, OpenPathClampsAndNeedsADirection) {
    const auto line = support::straight_path({0, 0, 0}, {10, 0, 0}, 12);
    const CollisionWorld open = world_of({}, line, true);
    // Before the start: every start clamps to 0, the earliest wins.
    auto p = nearest_path_node(open, {-5, 0, 1}, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->node, 0u);
    EXPECT_EQ(p->point, glm::vec3(0, 0, 0));
    // Past the end the zero-length last segment ties with the one before,
    // which keeps it; from a hint beyond the end only the last node is left,
    // and its direction (to itself) has no length.
    p = nearest_path_node(open, {200, 0, 0}, 11);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->node, 10u);
    EXPECT_FALSE(nearest_path_node(open, {200, 0, 0}, 14));
    EXPECT_FALSE(nearest_path_node(open, {200, 0, 0}, std::numeric_limits<std::size_t>::max()));
    p = nearest_path_node(open, {95, 0, 3}, 9);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->node, 9u);
    EXPECT_EQ(p->direction, glm::vec3(1, 0, 0));
}

TEST(NearestPathPointInWindow, WindowsTiesAndHeight) {
    const auto line = support::straight_path({0, 0, 0}, {10, 0, 0}, 20);
    const CollisionWorld open = world_of({}, line, true);
    // Hint 2, back 5, ahead 3: indices 0, 0, 0, 0, 1 .. 5.
    EXPECT_EQ(nearest_path_point_in_window(open, {-50, 0, 0}, 2, 5, 3), 0u);
    EXPECT_EQ(nearest_path_point_in_window(open, {90, 0, 0}, 2, 5, 3), 5u);
    EXPECT_EQ(nearest_path_point_in_window(open, {1000, 0, 0}, 25, 2, 2), 19u);

    // On a loop the window wraps: 8, 9, 0, 1, 2; on a tie the first tested wins.
    const std::vector<glm::vec3> nodes{{0, 0, 0},     {10, 0, -10},  {20, 0, -10}, {100, 0, 30}, {100, 0, 40},
                                       {100, 0, 50},  {100, 0, 60},  {100, 0, 70}, {20, 0, 10},  {10, 0, 10}};
    const CollisionWorld loop = world_of({}, nodes);
    EXPECT_EQ(nearest_path_point_in_window(loop, {10, 0, 0}, 0, 2, 2), 9u);  // 9, 0 and 1 tie
    EXPECT_EQ(nearest_path_point_in_window(loop, {30, 0, -12}, 0, 2, 2), 2u);
    EXPECT_EQ(nearest_path_point_in_window(loop, {100, 0, 50}, 0, 2, 2), 8u);  // 5 is outside

    // Height differences count four times.
    const CollisionWorld steps = world_of({}, {{0, 0, 0}, {3, 2, 0}}, true);
    EXPECT_EQ(nearest_path_point_in_window(steps, {0, 1.9f, 0}, 0, 0, 1), 1u);
    // Nothing better than infinity: the hint's node.
    EXPECT_EQ(nearest_path_point_in_window(steps, {nan, 0, 0}, 3, 1, 1), 1u);
    EXPECT_EQ(nearest_path_point_in_window(world_of({}), {0, 0, 0}, 3, 1, 1), 0u);
}

TEST(NearestPathPoint, TwoWindowsInOnePassMatchEachAlone) {
    // Each window's answer is the one its own search gives: on open paths
    // (windows running off either end), on loops shorter than a window, with
    // ties and a point that is not a number.
    std::vector<glm::vec3> zigzag;
    for (int i = 0; i < 40; ++i) zigzag.push_back({10.0f * float(i), float(i % 3), i % 2 == 0 ? 0.0f : 6.0f});
    const std::vector<glm::vec3> short_loop{{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}, {-5, 0, 5}};
    const CollisionWorld worlds[] = {world_of({}, zigzag, true), world_of({}, zigzag), world_of({}, short_loop),
                                     world_of({}, short_loop, true)};
    const glm::vec3 points[] = {{0, 0, 0}, {95, 1, 3}, {400, 0, 0}, {-50, 0, 0}, {5, 0, 5}, {nan, 0, 0}};
    const std::size_t hints[] = {0, 3, 9, 20, 38, 39, 45, std::numeric_limits<std::size_t>::max()};
    for (const CollisionWorld& w : worlds) {
        for (const glm::vec3 p : points) {
            for (const std::size_t hint : hints) {
                SCOPED_TRACE(testing::Message() << w.nodes.size() << (w.point_to_point ? " open" : " loop") << " hint "
                                                << hint << " x " << p.x);
                const auto both = nearest_path_points_in_windows(w, p, hint, 10, 20, 6, 12);
                EXPECT_EQ(both.outer, nearest_path_point_in_window(w, p, hint, 10, 20));
                EXPECT_EQ(both.inner, nearest_path_point_in_window(w, p, hint, 6, 12));
            }
        }
    }
}

TEST(PathIndex, ClampAndWrap) {
    const CollisionWorld loop = world_of({}, support::straight_path({}, {1, 0, 0}, 5));
    const CollisionWorld open = world_of({}, support::straight_path({}, {1, 0, 0}, 5), true);
    const CollisionWorld empty = world_of({});
    EXPECT_EQ(clamp_path_index(open, 7), 4u);
    EXPECT_EQ(clamp_path_index(loop, 7), 2u);
    EXPECT_EQ(clamp_path_index(empty, 7), 0u);
    EXPECT_EQ(wrap_path_index(loop, 0, -1), 4u);
    EXPECT_EQ(wrap_path_index(open, 0, -1), 0u);
    EXPECT_EQ(wrap_path_index(open, 3, 10), 4u);
    EXPECT_EQ(wrap_path_index(loop, 3, 10), 3u);
    EXPECT_EQ(wrap_path_index(loop, -7, 0), 3u);
    EXPECT_EQ(wrap_path_index(empty, 5, 5), 0u);
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(wrap_path_index(open, hi, hi), 4u);
    EXPECT_EQ(wrap_path_index(open, lo, lo), 0u);
    EXPECT_EQ(wrap_path_index(loop, hi, 1), static_cast<std::size_t>((hi % 5 + 1) % 5));
}

TEST(FallOutHeight, AsksTheCourseRule) {
    dunevar::world::Course c = support::course_of({});
    c.fall_out = FallOutRule::constant(-60);
    const CollisionWorld w = build_collision_world(c);
    EXPECT_EQ(fall_out_height(w, {1, 2, 3}, 0x0102), -60.0f);
    EXPECT_EQ(fall_out_height(world_of({}), {1, 2, 3}, 0), no_fall_out_height);
}

TEST(DropOntoFloor, KeepsOrderAndMissingFloors) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, 0, 0, 50, 50, 0);
    const CollisionWorld w = world_of(tris);
    const std::vector<glm::vec3> in{{10, 5, 10}, {10, -5, 10}, {10, -20, 10}, {100, 5, 100}};
    const std::vector<glm::vec3> want{{10, 0, 10}, {10, 0, 10}, {10, -20, 10}, {100, 5, 100}};
    EXPECT_EQ(drop_onto_floor(w, in), want);
}

}  // namespace
