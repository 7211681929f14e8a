/*
 * Checks the cull that removes course triangles hanging low over drivable road when the road's own
 * section does not draw them. flat_course supplies a level floor with a path along it, and roof
 * supplies one triangle placed over a single probe. The first two tests run only the probe
 * collection, through probes_of. The later ones hand whole courses to the cull, which edits them
 * in place, and then check what was removed and what had to stay.
 */
#include "games/mk64/overhead_cull.hpp"

#include <gtest/gtest.h>

#include "world/collision_world.hpp"
#include "world/geometry_kit.hpp"

namespace {

using namespace dunevar;
using mk64::OverheadProbe;
using world::Course;
using world::CourseMesh;

// Four path nodes along +x over one flat floor from x -100 to 400, z -100 to 100.
Course flat_course(std::uint16_t tag = 0x0101, std::uint8_t ground = world::class_road) {
    Course c;
    c.path = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}};
    // The quad reaches 100 to either side of the path and 100 past its ends, so even the outermost
    // probes, 36 from a node, land on floor.
    world::push_quad_collision(c.collision, {glm::vec3{-100, 0, -100}, glm::vec3{-100, 0, 100}, glm::vec3{400, 0, 100},
                                             glm::vec3{400, 0, -100}});
    // Both triangles get the same tag, whose high byte is the section: 0x0101 is section 1, 0x0301
    // section 3. Every probe of one course therefore reports the same section.
    for (world::CollisionTri& t : c.collision) {
        t.tag = tag;
        t.ground = ground;
    }
    c.fall_out = world::FallOutRule::constant(-123.0f);
    return c;
}

// A flat triangle at height h over the floor sample beside node 1 at offset 0, and no other.
CourseMesh roof(float h, std::uint32_t list_id = 0) {
    CourseMesh m;
    m.list_id = list_id;
    // At z 0 the triangle spans x 97.5 to 102.5, so it covers the probe at (100, 0), while the
    // neighbouring probes at z 12 and -12 miss it.
    for (const glm::vec3 p : {glm::vec3{95, h, -5}, glm::vec3{105, h, -5}, glm::vec3{100, h, 5}}) {
        world::CourseVertex v;
        v.pos = p;
        m.vertices.push_back(v);
    }
    return m;
}

std::vector<OverheadProbe> probes_of(Course c) {
    const world::CollisionWorld w = world::build_collision_world(c);
    return mk64::collect_overhead_probes(w, 0, 3);
}

TEST(OverheadCull, ProbesBesideEveryNode) {
    const std::vector<OverheadProbe> probes = probes_of(flat_course(0x0301));
    ASSERT_EQ(probes.size(), 4u * 7u);
    // Beside node 0 the side is +z; the last node heads back to node 0, so its side is -z.
    const float offsets[] = {-36, -24, -12, 0, 12, 24, 36};
    for (std::size_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(probes[k], (OverheadProbe{0.0f, 0.0f, offsets[k], 0.0f, 3}));
        // Probes come node by node, seven each, so the last node's start at 3 * 7 = 21.
        EXPECT_EQ(probes[21 + k], (OverheadProbe{300.0f, 0.0f, -offsets[k], 0.0f, 3}));
    }
}

TEST(OverheadCull, ProbesOnlyOnSectionedDrivableFloor) {
    struct Case {
        const char* name;
        std::uint16_t tag;
        std::uint8_t ground;
        std::size_t probes;
    };
    // The uniform floor makes the count all or nothing: 4 * 7 = 28 or 0. Rows sharing tag 0x0105
    // differ only in ground class, so that alone decides them; sections 0 and 255 mean no section.
    const Case cases[] = {
        {"road of section 1", 0x0105, world::class_road, 28},
        {"snow", 0x0105, world::class_snow, 28},
        {"boost ground", 0x0105, world::class_boost, 28},
        {"off-road", 0x0105, world::class_offroad, 0},
        {"out of bounds", 0x0105, world::class_out_of_bounds, 0},
        {"no section", 0x0005, world::class_road, 0},
        {"section 255", 0xFF05, world::class_road, 0},
        {"section 254", 0xFE05, world::class_road, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probes_of(flat_course(c.tag, c.ground)).size(), c.probes);
    }
    // A floor more than 40 above the node is out of the probes' reach.
    Course high = flat_course();
    for (world::CollisionTri& t : high.collision) t.a.y = t.b.y = t.c.y = 40.5f;
    EXPECT_TRUE(probes_of(high).empty());
}

TEST(OverheadCull, DropsWhatHangsLowOverRoadThatDoesNotDrawIt) {
    const std::vector<std::vector<std::uint32_t>> unlisted(4);
    std::vector<std::vector<std::uint32_t>> listed(4);
    // Section 1 owns entries 0 to 3, and a single entry naming the mesh is enough to keep it. Id 0
    // stands second, so the entry has to be searched past its first id.
    listed[2] = {7, 0};  // one quadrant of section 1 draws mesh 0
    struct Case {
        const char* name;
        float height;
        std::vector<std::vector<std::uint32_t>> draw_lists;
        std::uint16_t section_tag;
        std::uint32_t list_id;
        bool dropped;
    };
    // Floor and node both lie at height 0, so each height is the gap to both. The limits are
    // uneven: exactly 0.75 stays, exactly 40 goes.
    const Case cases[] = {
        {"0.75 above the floor stays", 0.75f, unlisted, 0x0101, 0, false},
        {"just above that goes", 0.76f, unlisted, 0x0101, 0, true},
        {"40 above the node goes", 40.0f, unlisted, 0x0101, 0, true},
        {"40.01 above stays", 40.01f, unlisted, 0x0101, 0, false},
        {"drawn from that section", 10.0f, listed, 0x0101, 0, false},
        {"drawn there under another id", 10.0f, listed, 0x0101, 3, true},
        {"a section past the draw lists", 10.0f, unlisted, 0x0901, 0, true},
        {"a mesh of no list", 10.0f, unlisted, 0x0101, world::no_list_id, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Course course = flat_course(c.section_tag);
        course.draw_lists = c.draw_lists;
        // The second mesh hangs at the same height but belongs to no list, so it must survive in
        // every case.
        course.meshes = {roof(c.height, c.list_id), roof(c.height, world::no_list_id)};
        mk64::cull_overhead_geometry(course, 0, 3);
        ASSERT_EQ(course.meshes.size(), 2u);  // a mesh that loses every triangle stays, empty
        EXPECT_EQ(course.meshes[0].vertices.empty(), c.dropped);
        if (!c.dropped) {
            EXPECT_EQ(course.meshes[0], roof(c.height, c.list_id));
        }
        EXPECT_EQ(course.meshes[1].vertices.size(), 3u);
    }
}

TEST(OverheadCull, RebuildsMeshesFromWholeTriangles) {
    // Height 10 lies inside the culled band and 60 above it, so the same meshes are seen both
    // losing and keeping their triangle.
    for (const float h : {10.0f, 60.0f}) {
        SCOPED_TRACE(h);
        Course course = flat_course();
        // Four empty lists mean section 1 draws nothing; with no lists at all the cull would not
        // run.
        course.draw_lists.resize(4);
        CourseMesh m = roof(h);
        m.vertices.push_back(m.vertices[0]);  // a fourth, loose vertex
        // A triangle standing upright over the probe: no area in the ground plane, never culled.
        CourseMesh wall = roof(h);
        // With every z at 0 the corners fall on one line through the probe at x 100.
        for (world::CourseVertex& v : wall.vertices) v.pos.z = 0.0f;
        course.meshes = {m, wall};
        mk64::cull_overhead_geometry(course, 0, 3);
        // The loose vertex goes either way: four vertices become three when the triangle is kept
        // and none when it is culled.
        EXPECT_EQ(course.meshes[0].vertices.size(), h == 10.0f ? 0u : 3u);
        EXPECT_EQ(course.meshes[1].vertices, wall.vertices);
    }
}

TEST(OverheadCull, KeepsTheRuleAndLeavesNoSections) {
    Course course = flat_course();
    course.sections = {{"one", 0}};
    course.meshes = {roof(10.0f)};
    // Without draw lists nothing is done, not even to the sections.
    Course untouched = course;
    mk64::cull_overhead_geometry(untouched, 0, 3);
    EXPECT_EQ(untouched, course);

    course.draw_lists.resize(4);
    mk64::cull_overhead_geometry(course, 0, 3);
    // Once the cull has run the sections are cleared, while the fall-out rule, collision and path
    // must come through unchanged.
    EXPECT_TRUE(course.sections.empty());
    EXPECT_EQ(course.fall_out.constant_height(), -123.0f);
    EXPECT_EQ(course.collision, flat_course().collision);
    EXPECT_EQ(course.path, flat_course().path);
}

}  // namespace
