#include "games/mk64/link_road.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

namespace {

using namespace dunevar;
using glm::vec3;

// n points 18 apart along +x at height y.
std::vector<vec3> straight(std::size_t n, float y = 500.0f) {
    std::vector<vec3> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(vec3{18.0f * static_cast<float>(i), y, 0.0f});
    return out;
}

mk64::RoadTemplates templates() {
    mk64::RoadTemplates t;
    t.road.texture = 0;
    t.wall.texture = 1;
    t.underside.texture = 2;
    t.strips.texture = 3;
    t.strips.scroll_alt = -20;
    t.strips.overlay = 1;
    return t;
}

std::size_t count_y(const world::Course& c, float y) {
    std::size_t n = 0;
    for (const auto& m : c.meshes) {
        for (const auto& v : m.vertices) n += v.pos.y == y ? 1 : 0;
    }
    return n;
}

TEST(BankedSideVectors, LevelOnStraightsTiltedInBends) {
    // Whichever way a straight path heads (the first point measured against
    // a fallback direction would tilt the start of it).
    for (const vec3& s : mk64::banked_side_vectors(straight(50))) {
        ASSERT_EQ(s, vec3(0, 0, 1));  // -0 for y compares equal
    }
    std::vector<vec3> diagonal;
    for (int i = 0; i < 50; ++i) diagonal.push_back(vec3{-3.0f * static_cast<float>(i), 7.0f, 4.0f * static_cast<float>(i)});
    for (const vec3& s : mk64::banked_side_vectors(diagonal)) {
        ASSERT_NEAR(s.y, 0.0f, 1e-6f);
        ASSERT_NEAR(s.x, -0.8f, 1e-6f);
        ASSERT_NEAR(s.z, -0.6f, 1e-6f);
    }
    // A quarter circle of radius 1800.
    std::vector<vec3> arc;
    for (int i = 0; i <= 160; ++i) {
        const float a = static_cast<float>(i) / 160.0f * std::numbers::pi_v<float> / 2.0f;
        arc.push_back(vec3{1800.0f * std::sin(a), 0.0f, 1800.0f - 1800.0f * std::cos(a)});
    }
    const std::vector<vec3> sides = mk64::banked_side_vectors(arc);
    ASSERT_EQ(sides.size(), arc.size());
    EXPECT_EQ(sides.front().y, 0.0f);  // level at both ends
    EXPECT_EQ(sides.back().y, 0.0f);
    EXPECT_GT(std::fabs(sides[80].y), 0.05f);
    for (const vec3& s : sides) ASSERT_NEAR(glm::length(s), 1.0f, 1e-5f);
    EXPECT_TRUE(mk64::banked_side_vectors({}).empty());
    EXPECT_EQ(mk64::banked_side_vectors(std::vector<vec3>{vec3{1, 2, 3}}), std::vector<vec3>{vec3(1, 0, 0)});
}

TEST(BuildLinkRoad, WidensFromTheEndsAndFlushesEveryHundredSegments) {
    world::Course c;
    const std::vector<vec3> path = straight(130);
    mk64::build_link_road(c, path, templates(), 0, {});
    // After segment 99 and after the last (128): surface, walls, underside; no strips.
    ASSERT_EQ(c.meshes.size(), 6u);
    const std::size_t counts[] = {600, 1200, 1800 + 48, 174, 348, 522};
    for (std::size_t m = 0; m < 6; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(c.meshes[m].vertices.size(), counts[m]);
        EXPECT_EQ(c.meshes[m].texture, m % 3);
        EXPECT_EQ(c.meshes[m].list_id, world::no_list_id);
    }
    // Segment i's surface starts at P(i) -/+ w(i): 80 at the ends, 120 only from point 60 to 69.
    const auto& surface = c.meshes[0].vertices;
    for (std::size_t i : {0u, 30u, 59u, 60u, 69u, 70u, 99u}) {
        SCOPED_TRACE(i);
        const float from_end = static_cast<float>(std::min<std::size_t>(i, 129 - i));
        EXPECT_FLOAT_EQ(surface[6 * i].pos.z, -(80.0f + 40.0f * std::min(1.0f, from_end / 60.0f)));
        EXPECT_EQ(surface[6 * i + 1].pos, path[i] + vec3(0, 0, 1) * -surface[6 * i].pos.z);
    }
    EXPECT_EQ(surface[6 * 60].pos.z, -120.0f);
    EXPECT_EQ(surface[6 * 69].pos.z, -120.0f);
    EXPECT_LT(-surface[6 * 70].pos.z, 120.0f);
    EXPECT_EQ(c.meshes[3].vertices.back().pos.z, -80.0f);  // the last segment ends at point 129
    // Texture coordinates run 1 per 128 along the surface, 1 per 50 along the walls.
    EXPECT_FLOAT_EQ(surface[6 * 10 + 2].v, 11.0f * 18.0f / 128.0f);
    EXPECT_FLOAT_EQ(c.meshes[1].vertices[1].u, 18.0f / 50.0f);

    // Collision: the surface as floor, two wall triangles a side that are not.
    ASSERT_EQ(c.collision.size(), 129u * 6u);
    for (std::size_t i = 0; i < c.collision.size(); ++i) {
        const world::CollisionTri& t = c.collision[i];
        const bool wall = i % 6 >= 2;
        ASSERT_EQ(t.floor, !wall) << i;
        ASSERT_EQ(t.ground, world::class_road);
        ASSERT_EQ(t.tag, 0);
        // Walls stand upright; the surface faces straight up.
        ASSERT_NEAR(t.normal.y, wall ? 0.0f : 1.0f, 1e-5f) << i;
    }
    EXPECT_EQ(c.collision[2].c.y, 523.0f);  // walls 23 high
    // One row of three item boxes, at point 75.
    EXPECT_EQ(c.item_boxes, (std::vector<vec3>{path[75] - vec3(0, 0, 50), path[75], path[75] + vec3(0, 0, 50)}));
}

TEST(BuildLinkRoad, SwapsTheSurfaceOnEveryThirdLinkAndLowersTheCoastsWalls) {
    world::Course c;
    c.name = "Derod Uvez Pacific Coast";
    mk64::build_link_road(c, straight(40), templates(), 4, {});
    ASSERT_EQ(c.meshes.size(), 3u);
    EXPECT_EQ(c.meshes[0].texture, 1u);  // the walls' template on the surface
    EXPECT_EQ(c.meshes[1].texture, 0u);
    EXPECT_EQ(c.collision[2].c.y, 509.0f);
    world::Course empty;
    mk64::build_link_road(empty, straight(1), templates(), 0, {});
    EXPECT_TRUE(empty.meshes.empty());
    EXPECT_TRUE(empty.collision.empty());
}

TEST(BuildLinkRoad, ChevronStripsAndItemBoxesRecur) {
    world::Course c;
    mk64::build_link_road(c, straight(800), templates(), 0, {});
    std::size_t strip_vertices = 0;
    for (const auto& m : c.meshes) {
        if (m.key() != templates().strips) continue;
        strip_vertices += m.vertices.size();
        for (const auto& v : m.vertices) {
            ASSERT_FLOAT_EQ(v.pos.y, 500.2f);
            ASSERT_EQ(std::fabs(v.pos.z), 45.0f);
        }
    }
    EXPECT_EQ(strip_vertices, 18u * 6u);  // segments 320..328 and 640..648
    EXPECT_EQ(c.item_boxes.size(), 5u * 3u);  // at 75, 225, 375, 525, 675
    EXPECT_EQ(c.item_boxes[4], vec3(18.0f * 225.0f, 500.0f, 0.0f));
}

TEST(BuildLinkRoad, SupportLegsKeepClearOfRoadBelowAndOfAvoidPoints) {
    const std::vector<vec3> path = straight(200);
    const std::size_t leg_vertices = 2 * 4 * 6;
    struct Case {
        const char* name;
        std::vector<vec3> path;
        std::vector<vec3> avoid;
        bool legs;
    };
    // The path comes back under point 70 at point j.
    auto under = [&](std::size_t j, float below) {
        std::vector<vec3> p = path;
        p[j] = path[70] + vec3(0, -below, 100);
        return p;
    };
    const Case cases[] = {
        {"free", path, {}, true},
        {"avoid point within 240", path, {path[70] + vec3(0, -500, 239)}, false},
        {"avoid point beyond 240", path, {path[70] + vec3(-200, -500, 140)}, true},
        {"avoid point with height", path, {vec3(path[70].x, 100, 230)}, true},
        {"road 40 below", under(199, 40.0f), {}, false},
        {"road 39 below", under(199, 39.0f), {}, true},
        {"road below 60 points on", under(130, 100.0f), {}, false},
        {"road below 59 points on", under(129, 100.0f), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::Course course;
        mk64::build_link_road(course, c.path, templates(), 0, c.avoid);
        EXPECT_EQ(count_y(course, -1200.0f), c.legs ? leg_vertices / 2 : 0u);
    }
    // Two columns leaning in from 150 out at the bottom to 95 out under the road.
    world::Course course;
    mk64::build_link_road(course, path, templates(), 0, {});
    float bottom_z = 0.0f, top_z = 0.0f;
    for (const auto& v : course.meshes[2].vertices) {
        if (v.pos.y == -1200.0f && v.pos.z < 0.0f) bottom_z = std::min(bottom_z, v.pos.z);
        if (v.pos.y == 490.0f && v.pos.z < 0.0f) top_z = std::min(top_z, v.pos.z);
    }
    EXPECT_EQ(bottom_z, -160.0f);
    EXPECT_EQ(top_z, -105.0f);
}

TEST(DecorateLink, GemsBesideThePathUnlessNearTheCoursesOwn) {
    const std::vector<vec3> path = straight(1000, 0.0f);
    world::Course c;
    mk64::decorate_link(c, path, 0);
    // Two gems (at points 220 and 640): 32 triangles and 16 ring quads each,
    // and a star over the second ((g + k) mod 3 = 1).
    ASSERT_EQ(c.meshes.size(), 1u);
    const world::CourseMesh& m = c.meshes[0];
    EXPECT_EQ(m.key(), world::MaterialKey{});
    EXPECT_EQ(m.list_id, world::no_list_id);
    ASSERT_EQ(m.vertices.size(), 2u * 192u + 30u);
    // Gem 0 sits 600 to the -side at 80 up, gem 1 600 to the +side at 150 up.
    EXPECT_EQ(m.vertices[0].pos, vec3(18.0f * 220.0f, 80.0f + 80.0f, -600.0f));  // its top, 0.8 R above
    EXPECT_EQ(m.vertices[0].r, 0.35f);
    EXPECT_EQ(m.vertices[192].pos, vec3(18.0f * 640.0f, 150.0f + 100.0f, 600.0f));
    EXPECT_EQ(m.vertices[192].g, 0.82f);
    EXPECT_EQ(m.vertices[96].g, 0.35f);  // the ring: the gem's colour turned round
    EXPECT_EQ(m.vertices.back().r, 1.0f);  // the star
    EXPECT_EQ(m.vertices.back().g, 0.87f);

    world::Course near;
    near.path = {vec3(18.0f * 220.0f, 80.0f, -600.0f + 419.0f)};
    mk64::decorate_link(near, path, 0);
    ASSERT_EQ(near.meshes.size(), 1u);
    EXPECT_EQ(near.meshes[0].vertices.size(), 192u + 30u);

    world::Course shortest;
    mk64::decorate_link(shortest, straight(440, 0.0f), 0);
    EXPECT_TRUE(shortest.meshes.empty());

    // Long links are cut into meshes of at most 4092 vertices.
    world::Course long_link;
    mk64::decorate_link(long_link, straight(12000, 0.0f), 2);
    ASSERT_EQ(long_link.meshes.size(), 2u);
    EXPECT_EQ(long_link.meshes[0].vertices.size(), 4092u);
}

}  // namespace
