/*
 * Builds small courses in memory, moves each into prepare_course_geometry and checks the
 * PreparedCourse that comes back: render chunks, surviving props, path distances, bounds and the
 * collision world. Most courses start from a level floor, so props have something to settle on,
 * and then get the meshes or props under test. Because the course is moved in, later checks read
 * it through the result, never through the local variable.
 */
#include "world/course_geometry.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/worlds.hpp"

namespace {

using namespace dunevar::world;
using support::push_floor_rect;

// Texture coordinates follow from the position, so a vertex can be traced through chunking: the
// one at x = 10 must come out with uv (5, 0).
CourseVertex vertex(glm::vec3 p, glm::vec4 colour = {1, 1, 1, 1}) {
    CourseVertex v;
    v.pos = p;
    v.r = colour.r;
    v.g = colour.g;
    v.b = colour.b;
    v.a = colour.a;
    v.u = p.x * 0.5f;
    v.v = p.z * 0.25f;
    return v;
}

// The floor spans -100 to 100 in x and z at height 0, so a prop at x = 500 has nothing under it.
Course floor_course() {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -100, -100, 100, 100, 0);
    return support::course_of(tris);
}

TEST(PrepareCourseGeometry, ChunksOfAtMost12288) {
    Course c = floor_course();
    CourseMesh big;
    big.texture = 3;
    big.list_id = 42;
    // One vertex more than a chunk holds. Each x equals the vertex's index, which shows that the
    // second chunk starts at vertex 12288.
    for (std::size_t i = 0; i < 12289; ++i) big.vertices.push_back(vertex({static_cast<float>(i), 0, 0}));
    CourseMesh empty;
    CourseMesh small;
    small.vertices.assign(3, vertex({1, 2, 3}));
    // The big mesh gives two chunks, the empty one none and the small one a single chunk, hence
    // three in mesh order.
    c.meshes = {big, empty, small};
    const PreparedCourse p = prepare_course_geometry(std::move(c));
    ASSERT_EQ(p.chunks.size(), 3u);
    EXPECT_EQ(p.chunks[0].vertex_count, 12288u);
    EXPECT_EQ(p.chunks[1].vertex_count, 1u);
    // Indices count from the start of the chunk, not of the mesh: vertex 12288 becomes index 0.
    EXPECT_EQ(p.chunks[1].mesh.indices, std::vector<std::uint32_t>{0});
    EXPECT_EQ(p.chunks[1].mesh.positions[0], glm::vec3(12288, 0, 0));
    EXPECT_EQ(p.chunks[1].list_id, 42u);
    EXPECT_EQ(p.chunks[1].material, big.key());
    EXPECT_EQ(p.chunks[2].vertex_count, 3u);
    const PreparedMesh& m = p.chunks[0].mesh;
    ASSERT_EQ(m.indices.size(), 12288u);
    EXPECT_EQ(m.indices[12287], 12287u);
    // All these vertices lie on one line, so their triangles have no area, yet the normal must
    // still be a usable unit vector.
    EXPECT_EQ(m.normals[100], glm::vec3(0, 1, 0));
    EXPECT_EQ(m.uvs[10], glm::vec2(5, 0));
    EXPECT_EQ(m.positions.size(), m.colours.size());
}

TEST(PrepareCourseGeometry, ColoursToLinear) {
    // 0.04045 is the last input on the straight part of the sRGB curve, where the result is a
    // plain division and can be compared exactly. Above it the power curve applies, so 0.5 gets a
    // tolerance.
    EXPECT_EQ(srgb_to_linear(0.04045f), 0.04045f / 12.92f);
    EXPECT_EQ(srgb_to_linear(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(srgb_to_linear(1.0f), 1.0f);
    EXPECT_NEAR(srgb_to_linear(0.5f), 0.21404f, 1e-5f);

    Course c = floor_course();
    CourseMesh plain;
    plain.vertices.assign(3, vertex({0, 0, 0}, {0.5f, 0.04045f, 1.0f, 0.3f}));
    CourseMesh decal = plain;
    decal.decal = 1;
    c.meshes = {plain, decal};
    const PreparedCourse p = prepare_course_geometry(std::move(c));
    const glm::vec4 lin = p.chunks[0].mesh.colours[0];
    EXPECT_EQ(lin.r, srgb_to_linear(0.5f));
    EXPECT_EQ(lin.g, 0.04045f / 12.92f);
    EXPECT_EQ(lin.a, 0.3f);
    // A decal's vertex colour is replaced by white while its alpha is kept; the plain mesh with
    // the same vertices keeps its converted colour.
    EXPECT_EQ(p.chunks[1].mesh.colours[2], glm::vec4(1, 1, 1, 0.3f));
}

TEST(PrepareCourseGeometry, FlatWater) {
    // Each three vertices in turn make a triangle, so the corner lists below need no indices.
    auto mesh_of = [](std::vector<glm::vec3> corners, bool water) {
        CourseMesh m;
        m.water = water ? 1 : 0;
        for (glm::vec3 p : corners) m.vertices.push_back(vertex(p));
        return m;
    };
    // |n.y| = 0.8 exactly is not above 0.8: a 3-4-5 slope.
    const std::vector<glm::vec3> steep{{0, 0, 0}, {0, 0, 5}, {4, 3, 0}, {0, 0, 0}, {0, 0, 5}, {-4, 3, 0}};
    const std::vector<glm::vec3> flat_with_degenerates{
        {0, 0, 0}, {1, 0, 0}, {2, 0, 0},     // on a line
        {5, 5, 5}, {5, 5, 5}, {5, 5, 5},     // a point
        {0, 0, 0}, {0, 0, 10}, {10, 0, 0},   // level
        {9, 9, 9}};                          // a stray vertex that makes no triangle
    // Rises 1 over 10: the cross product of its edges is (-10, 100, 0), so n.y is about 0.995,
    // well above the 0.8 limit.
    const std::vector<glm::vec3> gentle{{0, 0, 0}, {0, 0, 10}, {10, 1, 0}};
    struct Case {
        const char* name;
        CourseMesh mesh;
        bool flat;
    };
    // Flat water needs the water flag and at least one triangle with area; skipping degenerates
    // must not let a mesh made only of them pass.
    const Case cases[] = {
        {"level water", mesh_of(gentle, true), true},
        {"degenerates are skipped", mesh_of(flat_with_degenerates, true), true},
        {"steep water", mesh_of(steep, true), false},
        {"only degenerates", mesh_of({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, true), false},
        {"level but not water", mesh_of(gentle, false), false},
        {"too few vertices", mesh_of({{0, 0, 0}, {1, 0, 0}}, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Course course = floor_course();
        course.meshes = {c.mesh};
        EXPECT_EQ(prepare_course_geometry(std::move(course)).chunks.at(0).flat_water, c.flat);
    }
}

TEST(PrepareCourseGeometry, PropsSettleOrGo) {
    Course c = floor_course();
    auto prop = [](glm::vec3 p, bool snap, float range) {
        PropPlacement pl;
        pl.position = p;
        pl.snap_to_floor = snap;
        pl.range = range;
        return pl;
    };
    // Range matters only when no floor is found. The search reaches 60 above the prop: from y =
    // -70 that is -10, still under the floor at 0.
    c.props = {
        prop({0, 50, 0}, true, 0),        // settles onto the floor
        prop({500, 50, 0}, true, 0),      // no floor, no range: stays marked
        prop({500, 50, 0}, true, 6000),   // no floor, a range: dropped
        prop({0, -70, 0}, true, 6000),    // floor above y + 60: dropped
        prop({10, 50, 10}, false, 6000),  // not asked to snap
    };
    const PreparedCourse p = prepare_course_geometry(std::move(c));
    const auto& props = p.course->props;
    // Survivors keep their order, so results 0, 1 and 2 are the first, second and last props
    // above.
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0].position, glm::vec3(0, 0, 0));
    // Settling clears the flag; one still set marks a prop whose floor was not found.
    EXPECT_FALSE(props[0].snap_to_floor);
    EXPECT_EQ(props[1].position, glm::vec3(500, 50, 0));
    EXPECT_TRUE(props[1].snap_to_floor);
    EXPECT_EQ(props[2].position, glm::vec3(10, 50, 10));
}

TEST(PrepareCourseGeometry, PathDistanceAndBounds) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -30, 10, 50, 70, -4);
    // Lifting one corner makes the heights run from -4 to 6, which puts the centre at y = 1.
    tris[1].c.y = 6;
    // The segments are 5, 12 and 13 long with height included, so the running totals come out
    // whole.
    Course c = support::course_of(tris, {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}, {0, 0, 0}});
    c.sections = {{"Only", 0}};
    c.fall_out = FallOutRule::constant(-9);
    const PreparedCourse p = prepare_course_geometry(std::move(c));
    // A loop, but the closing segment back to node 0 is not counted.
    EXPECT_EQ(p.path_distance, (std::vector<float>{0, 5, 17, 30}));
    EXPECT_EQ(p.centre, glm::vec3(10, 1, 40));
    // The radius is horizontal: half extents of 40 and 30 give exactly 50. Counting the half
    // height of 5 would give about 50.2.
    EXPECT_EQ(p.radius, 50.0f);
    // The course keeps its props and meshes, the world took sections and rule.
    EXPECT_TRUE(p.course->sections.empty());
    EXPECT_EQ(p.course->fall_out.kind(), FallOutRule::Kind::None);
    EXPECT_EQ(p.world->fall_out.constant_height(), -9.0f);
    EXPECT_EQ(p.world->sections.size(), 1u);
}

TEST(PrepareCourseGeometry, EmptyCourse) {
    const PreparedCourse p = prepare_course_geometry(Course{});
    // Even without nodes the distances hold a single zero.
    EXPECT_EQ(p.path_distance, std::vector<float>{0});
    EXPECT_TRUE(p.chunks.empty());
    EXPECT_EQ(p.centre, glm::vec3(0, 0, 0));
    // With no triangles to bound, the radius is infinite rather than zero, and both the world and
    // the course still exist.
    EXPECT_EQ(p.radius, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(p.world);
    ASSERT_TRUE(p.course);
}

}  // namespace
