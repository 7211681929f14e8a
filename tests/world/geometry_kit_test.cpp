/*
 * Checks the geometry helpers that build, sample, clip and cut meshes, using small shapes whose
 * results can be worked out by hand. Small builders make vertices, triangles and cut quads, and
 * each test passes them straight to one helper, so no state is shared and the tests may run in any
 * order. Where the cutting may split the remainder in more than one way, the tests compare the
 * area seen from above instead of exact pieces. Elsewhere they mostly compare exactly, so the
 * order of output vertices and the fallback values are part of what is pinned down.
 */
#include "world/geometry_kit.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace dunevar::world;

// Sets the position only; a test that cares about colour or texture coordinates assigns them
// afterwards.
CourseVertex at(float x, float y, float z) {
    CourseVertex v;
    v.pos = {x, y, z};
    return v;
}

Triangle tri(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    return {at(a.x, a.y, a.z), at(b.x, b.y, b.z), at(c.x, c.y, c.z)};
}

// Sums areas projected onto the ground, so slope does not count. The absolute value makes winding
// irrelevant and keeps pieces of opposite winding from cancelling out.
float area_xz(const std::vector<Triangle>& tris) {
    float sum = 0;
    for (const Triangle& t : tris) {
        const glm::vec3 a = t[0].pos, b = t[1].pos, c = t[2].pos;
        sum += std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z)) * 0.5f;
    }
    return sum;
}

TEST(PushQuad, TwoTrianglesOneColour) {
    CourseMesh mesh;
    push_quad(mesh, {glm::vec3{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
              {glm::vec2{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0.1f, 0.2f, 0.3f, 0.4f});
    ASSERT_EQ(mesh.vertices.size(), 6u);
    // Both triangles fan out from corner 0 and share the diagonal 0 to 2, so the corners are
    // repeated rather than indexed.
    const int order[] = {0, 1, 2, 0, 2, 3};
    const glm::vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    const glm::vec2 uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        const CourseVertex& v = mesh.vertices[i];
        EXPECT_EQ(v.pos, corners[order[i]]);
        EXPECT_EQ(glm::vec2(v.u, v.v), uvs[order[i]]);
        EXPECT_EQ(glm::vec4(v.r, v.g, v.b, v.a), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    }
}

TEST(PushQuadCollision, FacesUpWhateverTheWinding) {
    std::vector<CollisionTri> tris;
    // The edges from corner 0 are (0, 0, 10) and (10, 0, 10); their cross product has y = 100, so
    // this quad already faces up and keeps its corner order.
    push_quad_collision(tris, {glm::vec3{0, 0, 0}, {0, 0, 10}, {10, 0, 10}, {10, 0, 0}});
    // Wound the other way round: its cross product points down.
    push_quad_collision(tris, {glm::vec3{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}});
    ASSERT_EQ(tris.size(), 4u);
    for (const CollisionTri& t : tris) {
        EXPECT_EQ(t.normal, glm::vec3(0, 1, 0));
        EXPECT_TRUE(t.floor);
        EXPECT_EQ(t.tag, 0);
        EXPECT_EQ(t.ground, class_road);
    }
    EXPECT_EQ(tris[0].b, glm::vec3(0, 0, 10));
    EXPECT_EQ(tris[0].c, glm::vec3(10, 0, 10));
    // The second quad's triangles had B and C swapped.
    EXPECT_EQ(tris[2].b, glm::vec3(10, 0, 10));
    EXPECT_EQ(tris[2].c, glm::vec3(10, 0, 0));
    EXPECT_EQ(tris[3].b, glm::vec3(0, 0, 10));
    EXPECT_EQ(tris[3].c, glm::vec3(10, 0, 10));

    std::vector<CollisionTri> line;
    // Collinear corners have no cross product to normalise. The triangles are still added, with
    // straight up as their normal.
    push_quad_collision(line, {glm::vec3{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    EXPECT_EQ(line[0].normal, glm::vec3(0, 1, 0));

    std::vector<CollisionTri> wall;  // vertical: horizontal normal, still floor
    // With a normal whose y is 0 there is no downward side to turn, so the winding stays as given.
    push_quad_collision(wall, {glm::vec3{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    EXPECT_EQ(wall[0].normal, glm::vec3(0, 0, 1));
    EXPECT_TRUE(wall[0].floor);
}

TEST(AppendBezierPoints, SampleCounts) {
    std::vector<glm::vec3> pts;
    // A curve of no length adds nothing, not even its end point.
    append_bezier_points(pts, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5});
    EXPECT_TRUE(pts.empty());
    // 36 units at 18 per step give two samples, at t = 0.5 and t = 1. The start is left out, so
    // chained curves do not repeat their joint.
    append_bezier_points(pts, {0, 0, 0}, {12, 0, 0}, {24, 0, 0}, {36, 0, 0});
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0], glm::vec3(18, 0, 0));
    EXPECT_EQ(pts[1], glm::vec3(36, 0, 0));
    // Appends to the points already there. The length comes from the control polygon, 100 + 100 +
    // 99.5, and not from the straight distance between the ends, which is about 100.
    append_bezier_points(pts, {36, 0, 0}, {36, 0, 100}, {136, 0, 100}, {136, 0, 0.5f});
    EXPECT_EQ(pts.size(), 2u + 17u);  // 299.5 / 18 rounds up to 17
    EXPECT_EQ(pts.back(), glm::vec3(136, 0, 0.5f));
}

TEST(TriangleNormal, UnitOrUp) {
    struct Case {
        const char* name;
        glm::vec3 a, b, c;
        glm::vec3 normal;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        {"counter-clockwise from above", {0, 0, 0}, {0, 0, 2}, {2, 0, 0}, {0, 1, 0}},
        {"clockwise from above", {0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, -1, 0}},  // not turned
        {"upright", {0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 0, 1}},
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 1, 0}},
        {"a point", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {0, 1, 0}},
        {"infinite", {0, 0, 0}, {inf, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike push_quad_collision, this keeps the sign that the winding gives. Up is returned
        // only when the cross product has no usable length, whether zero or not finite.
        EXPECT_EQ(triangle_normal(c.a, c.b, c.c), c.normal);
    }
}

TEST(UnitXz, DropsHeightOrFallsBack) {
    const glm::vec3 fallback{7, 8, 9};
    // Height is dropped before the length is taken: 3 and 4 give 5, hence 0.6 and 0.8.
    EXPECT_EQ(unit_xz({3, 100, 4}, fallback), glm::vec3(0.6f, 0.0f, 0.8f));
    // The fallback comes back untouched, neither flattened nor normalised, which is why it is
    // deliberately not a unit vector here.
    EXPECT_EQ(unit_xz({0, 100, 0}, fallback), fallback);
    EXPECT_EQ(unit_xz({NAN, 0, 1}, fallback), fallback);
    EXPECT_EQ(unit_xz({INFINITY, 0, 1}, fallback), fallback);
    EXPECT_EQ(unit_xz({-2, 0, 0}, fallback), glm::vec3(-1, 0, 0));
}

TEST(PathSideVector, ChordsAndFallback) {
    // Points 2 and 3 coincide. An inner point uses the chord between its two neighbours, so the
    // duplicate does no harm at index 3; an end point uses its single segment. A chord (dx, dz)
    // gives the side (-dz, dx), scaled to unit length.
    const std::vector<glm::vec3> pts{{0, 0, 0}, {10, 5, 0}, {20, 0, 0}, {20, 0, 0}, {20, 0, 10}};
    EXPECT_EQ(path_side_vector(pts, 0), glm::vec3(-0.0f, 0, 1));  // chord 0 -> 1
    EXPECT_EQ(path_side_vector(pts, 1), glm::vec3(-0.0f, 0, 1));
    EXPECT_EQ(path_side_vector(pts, 3), glm::vec3(-1, 0, 0));     // chord 2 -> 4, along +z
    EXPECT_EQ(path_side_vector(pts, 4), glm::vec3(-1, 0, 0));     // chord 3 -> 4
    // These points differ in height only, so the chord has no length on the ground and the fixed
    // +x side is used.
    const std::vector<glm::vec3> same{{1, 0, 1}, {1, 9, 1}};
    EXPECT_EQ(path_side_vector(same, 0), glm::vec3(1, 0, 0));
    EXPECT_EQ(path_side_vector(std::vector<glm::vec3>{{3, 0, 3}}, 0), glm::vec3(1, 0, 0));
}

TEST(ClipPolygonByLine, VertexOnTheLineBelongsToBoth) {
    // Line along +z through x = 0: left of it is -x.
    const Polygon p{at(0, 0, 0), at(-4, 0, 4), at(4, 0, 8)};
    // Edge 1 to 2 runs from x = -4 to x = 4 and crosses halfway, at z = 6. Edge 2 to 0 ends on the
    // line, so it must not add a second copy of vertex 0.
    const Polygon left = clip_polygon_by_line(p, {0, -10}, {0, 10}, true);
    const Polygon right = clip_polygon_by_line(p, {0, -10}, {0, 10}, false);
    // One crossing on edge 1 -> 2 only; vertex 0 appears once on each side.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].pos, glm::vec3(0, 0, 0));
    EXPECT_EQ(left[1].pos, glm::vec3(-4, 0, 4));
    EXPECT_EQ(left[2].pos, glm::vec3(0, 0, 6));
    ASSERT_EQ(right.size(), 3u);
    EXPECT_EQ(right[0].pos, glm::vec3(0, 0, 0));
    EXPECT_EQ(right[1].pos, glm::vec3(0, 0, 6));
    EXPECT_EQ(right[2].pos, glm::vec3(4, 0, 8));
    EXPECT_TRUE(clip_polygon_by_line({}, {0, 0}, {1, 0}, true).empty());

    // Only the on-line vertex on one side: it alone is kept, no crossing added.
    const Polygon touching{at(0, 0, 0), at(-4, 0, 4), at(-4, 0, -4)};
    EXPECT_EQ(clip_polygon_by_line(touching, {0, -10}, {0, 10}, false).size(), 1u);
}

TEST(ClipPolygonByLine, InterpolatesEveryAttribute) {
    // The edge crosses x = 0 at 2 / 8 = 0.25 of its way, so y is 2, r is 0.25 and u is 12.5.
    // Height plays no part in choosing the side but is interpolated with the rest.
    CourseVertex a = at(-2, 0, 0), b = at(6, 8, 0);
    a.r = 0;
    b.r = 1;
    a.u = 10;
    b.u = 20;
    const Polygon p{a, b, at(-2, 0, 5)};
    const Polygon left = clip_polygon_by_line(p, {0, -10}, {0, 10}, true);
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[1].pos, glm::vec3(0, 2, 0));
    EXPECT_EQ(left[1].r, 0.25f);
    EXPECT_EQ(left[1].u, 12.5f);
}

TEST(ClipPolygonByPlane, KeepsTheChosenSide) {
    const Polygon p{at(0, 0, 0), at(10, 0, 0), at(0, 0, 10)};
    // The second argument picks the axis (0 for x, 1 for y, 2 for z), the third the position along
    // it, and the last whether the greater side is kept.
    const Polygon above = clip_polygon_by_plane(p, 0, 5, true);
    ASSERT_EQ(above.size(), 3u);
    EXPECT_EQ(above[0].pos, glm::vec3(5, 0, 0));
    EXPECT_EQ(above[1].pos, glm::vec3(10, 0, 0));
    EXPECT_EQ(above[2].pos, glm::vec3(5, 0, 5));
    EXPECT_EQ(clip_polygon_by_plane(p, 2, 5, false).size(), 4u);
    EXPECT_TRUE(clip_polygon_by_plane(p, 1, 1, true).empty());
    EXPECT_EQ(clip_polygon_by_plane(p, 1, 0, true).size(), 3u);  // all on the plane: kept whole
}

CutQuad square(float x0, float z0, float x1, float z1, std::optional<float> min_height = std::nullopt) {
    // Counter-clockwise seen from above with x right and z up.
    return CutQuad::from_corners({glm::vec3{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}}, min_height);
}

TEST(SubtractQuadsFromTriangle, Cases) {
    // Covers 50 units seen from above and rises to 99.9, which lies between the two min_height
    // values tried below.
    const Triangle t = tri({0, 0, 0}, {10, 0, 0}, {0, 99.9f, 10});
    struct Case {
        const char* name;
        std::vector<CutQuad> quads;
        // A count of 0 skips the size check, leaving only the area to decide. With min_height 99
        // the whole triangle is cut although only its tip reaches that height, so the limit is
        // compared with the triangle's top and does not clip it.
        std::size_t count;  // triangles out; 0 with area < 0 means "unchanged"
        float area;
    };
    const Case cases[] = {
        {"no quads", {}, 1, 50},
        {"quad only touching the bounding box", {square(10, 0, 20, 10)}, 1, 50},
        {"min_height above the triangle", {square(-5, -5, 15, 15, 100.0f)}, 1, 50},
        {"min_height reached", {square(-5, -5, 15, 15, 99.0f)}, 0, 0},
        {"triangle inside the quad", {square(-5, -5, 15, 15)}, 0, 0},
        {"crossing the quad's left edge", {square(5, -5, 15, 15)}, 2, 37.5f},
        {"hole in the middle", {square(1, 1, 3, 3)}, 0, 46},
        {"two quads", {square(5, -5, 15, 15), square(-5, 5, 15, 15)}, 0, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = subtract_quads_from_triangle(t, c.quads);
        if (c.count > 0) {
            EXPECT_EQ(out.size(), c.count);
        }
        // For example, the quad from x = 5 removes a corner of 5 * 5 / 2 = 12.5 and leaves 37.5, a
        // four-sided rest made of two triangles. The second quad takes another 12.5 from z = 5 up,
        // leaving 25.
        EXPECT_NEAR(area_xz(out), c.area, 1e-3f);
        // An untouched triangle must come back with identical vertices, not merely the same area.
        if (c.count == 1 && c.area == 50) {
            EXPECT_EQ(out[0], t);
        }
    }
}

TEST(CutRectangleFromTriangle, OrderedPiecesOutside) {
    const Triangle inside = tri({-1, 0, -1}, {1, 0, -1}, {0, 0, 1});
    EXPECT_TRUE(cut_rectangle_from_triangle(inside, -10, 10, -10, 10).empty());

    const Triangle outside = tri({-30, 0, 0}, {-20, 0, 0}, {-25, 0, 5});
    // A triangle wholly beyond one side passes through as a single piece, without being split
    // along the other sides.
    const auto out = cut_rectangle_from_triangle(outside, -10, 10, -10, 10);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], outside);

    // Straddles x = 10: the part beyond xmax, nothing else survives.
    const Triangle across = tri({0, 0, 0}, {20, 0, 0}, {0, 0, 5});
    const auto cut = cut_rectangle_from_triangle(across, -10, 10, -10, 10);
    // The part beyond x = 10 is the triangle at half scale, so it keeps a quarter of the 50 units,
    // 12.5.
    EXPECT_NEAR(area_xz(cut), 50.0f - 37.5f, 1e-4f);
    for (const Triangle& piece : cut) {
        // The area alone would not show which part was kept, so each vertex is checked as well;
        // those on the cut itself sit at exactly 10.
        for (const CourseVertex& v : piece) EXPECT_GE(v.pos.x, 10.0f);
    }
}

}  // namespace
