#include "games/mk64/build.hpp"

#include <gtest/gtest.h>

#include "games/mk64/catalogue.hpp"
#include "world/collision_world.hpp"
#include "world/course_geometry.hpp"
#include "world/queries.hpp"
#include "world/test_track.hpp"

namespace {

using namespace dunevar;
using world::Course;

Course build_test() {
    auto r = mk64::build_mk64_course(nullptr, mk64::test_course_index);
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
}

TEST(BuildMk64Course, Dispatch) {
    const auto beyond = mk64::build_mk64_course(nullptr, 25);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().short_form(), "no such course");
    EXPECT_FALSE(mk64::build_mk64_course(nullptr, 1000).ok());
    // A cartridge course without the image fails naming the course.
    const auto mario = mk64::build_mk64_course(nullptr, 0);
    ASSERT_FALSE(mario.ok());
    EXPECT_NE(mario.error().short_form().find("Mario Raceway"), std::string::npos);
}

// The game's own sky courses need no cartridge image either.
TEST(BuildMk64Course, SkyCoursesBuildWithoutACartridge) {
    const std::pair<std::size_t, const char*> cases[] = {{22, "Derod Uvez Sky Circuit"}, {23, "Derod Uvez Pacific Coast"}};
    for (const auto& [index, name] : cases) {
        SCOPED_TRACE(index);
        const auto c = mk64::build_mk64_course(nullptr, index);
        ASSERT_TRUE(c.ok()) << c.error().short_form();
        EXPECT_EQ(c->name, name);
        EXPECT_EQ(c->name, mk64::mk64_course_names()[index]);
        EXPECT_EQ(c->sections.size(), 17u);
    }
}

TEST(BuildMk64Course, TestTrackRecord) {
    const Course c = build_test();
    const world::TestTrackLayout layout = world::build_test_track_layout();
    const std::size_t n = layout.points.size();
    EXPECT_EQ(c.name, "Test");
    EXPECT_EQ(c.sections, layout.sections);
    EXPECT_EQ(c.path, layout.points);
    ASSERT_EQ(c.meshes.size(), 2u);
    EXPECT_EQ(c.meshes[0].vertices.size(), n * 6);
    EXPECT_EQ(c.meshes[1].vertices.size(), n * 18);
    for (const world::CourseMesh& m : c.meshes) {
        EXPECT_EQ(m.key(), world::MaterialKey{});
        EXPECT_EQ(m.list_id, world::no_list_id);
    }
    EXPECT_EQ(c.collision.size(), n * 2);
    EXPECT_TRUE(c.textures.empty());
    EXPECT_TRUE(c.draw_lists.empty());
    EXPECT_TRUE(c.props.empty());
    EXPECT_EQ(c.item_boxes, (std::vector<glm::vec3>{{0, 0, -1000}, {160, 0, -3200}}));
    EXPECT_EQ(c.fall_out.constant_height(), -1800.0f);
    EXPECT_EQ(c.fall_out({1e6f, -1e6f, 0}, 0xFFFF), -1800.0f);
    EXPECT_EQ(c.clear_colour, glm::vec3(0.43f, 0.72f, 0.95f));
    EXPECT_EQ(c.sky_top, glm::vec3(0.12f, 0.38f, 0.78f));
    EXPECT_EQ(c.sky_horizon, glm::vec3(0.6f, 0.83f, 1.0f));
    EXPECT_EQ(c.sky_bottom, glm::vec3(0.27f, 0.42f, 0.6f));
    EXPECT_EQ(c.laps, 1u);
    EXPECT_FALSE(c.point_to_point);
}

TEST(BuildMk64Course, TestTrackRoad) {
    const Course c = build_test();
    const world::TestTrackLayout layout = world::build_test_track_layout();
    const auto& road = c.meshes[0].vertices;
    // A white start band over the first four segments, then orange.
    for (std::size_t seg = 0; seg < 6; ++seg) {
        SCOPED_TRACE(seg);
        const world::CourseVertex& v = road[seg * 6];
        EXPECT_EQ(v.r, 0.95f);
        EXPECT_EQ(v.g, seg < 4 ? 0.95f : 0.27f);
        EXPECT_EQ(v.b, seg < 4 ? 0.95f : 0.04f);
    }
    // Segment i runs from point i to point i + 1; the last one closes the loop.
    const glm::vec3 s0 = layout.frames[0].side * 68.0f;
    const glm::vec3 last = layout.points.back();
    const glm::vec3 sl = layout.frames.back().side * 68.0f;
    const std::size_t at = (layout.points.size() - 1) * 6;
    EXPECT_EQ(road[at + 0].pos, last - sl);
    EXPECT_EQ(road[at + 1].pos, last + sl);
    EXPECT_EQ(road[at + 2].pos, layout.points[0] + s0);
    EXPECT_EQ(road[at + 5].pos, layout.points[0] - s0);
    // Only the road collides, and all of it faces up and counts as road.
    for (const world::CollisionTri& t : c.collision) {
        ASSERT_TRUE(t.floor);
        ASSERT_GE(t.normal.y, 0.0f);
        ASSERT_EQ(t.ground, world::class_road);
    }
    // The walls of the first segment stand 10 above the road edges.
    const auto& side = c.meshes[1].vertices;
    const glm::vec3 up0 = layout.frames[0].up;
    EXPECT_EQ(side[6 + 5].pos, layout.points[0] - s0 + up0 * 10.0f);
    EXPECT_EQ(side[0].r, 0.2f);
    EXPECT_EQ(side[6].b, 0.95f);
}

TEST(BuildMk64Course, TestTrackRepeatsAndDrives) {
    Course a = build_test();
    Course b = build_test();
    EXPECT_EQ(a, b);

    const world::PreparedCourse pa = world::prepare_course_geometry(std::move(a));
    const world::PreparedCourse pb = world::prepare_course_geometry(std::move(b));
    EXPECT_EQ(*pa.world, *pb.world);
    EXPECT_EQ(pa.chunks, pb.chunks);
    EXPECT_EQ(pa.path_distance, pb.path_distance);

    const world::CollisionWorld& w = *pa.world;
    EXPECT_EQ(w.frames.size(), w.nodes.size());
    EXPECT_EQ(w.side_room.front(), glm::vec2(60, 60));
    EXPECT_EQ(w.sections.size(), 4u);
    // Road 136 wide, split into chunks of at most 12,288 vertices.
    ASSERT_EQ(pa.chunks.size(), 1u + 3u);
    EXPECT_EQ(pa.chunks[1].vertex_count + pa.chunks[2].vertex_count + pa.chunks[3].vertex_count,
              w.nodes.size() * 18);

    // The floor is under the start line and 67 to either side, not at 69.
    const world::FloorHit start = world::floor_below(w, 0, -100, 10);
    EXPECT_EQ(start.ground, world::class_road);
    EXPECT_NEAR(start.height, 0.0f, 1e-4f);
    EXPECT_TRUE(world::floor_below(w, 67, -100, 10).found());
    EXPECT_FALSE(world::floor_below(w, 69, -100, 10).found());
    // The top of the loop is road 1040 up, out of reach of a low ceiling.
    EXPECT_NEAR(world::floor_below(w, 80, -2450, 2000).height, 1040.0f, 1.0f);
    EXPECT_FALSE(world::floor_below(w, 80, -2450, 100).found());
    EXPECT_EQ(world::fall_out_height(w, {0, 0, 0}, 0), -1800.0f);
    const auto near = world::nearest_path_node(w, {5, 0, -500}, 30);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->direction, glm::vec3(0, 0, -1));
}

}  // namespace
