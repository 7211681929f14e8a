#include "games/mk64/coast.hpp"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "games/mk64/track_pieces.hpp"
#include "redwoods/redwoods.hpp"
#include "support/course_digest.hpp"
#include "world/course_geometry.hpp"
#include "world/queries.hpp"

namespace {

using namespace dunevar;
using glm::vec3;
using glm::vec4;

const world::Course& coast() {
    static const world::Course c = mk64::build_coast_course();
    return c;
}

const world::Course& base() {
    static const world::Course c = mk64::build_track_piece_course(mk64::TrackPieceVariant::Coast);
    return c;
}

constexpr vec4 sand{0.73f, 0.65f, 0.46f, 1.0f};
constexpr vec4 grass{0.22f, 0.36f, 0.18f, 1.0f};

TEST(CoastParts, OceanTexture) {
    const world::DecodedTexture t = mk64::coast_ocean_texture();
    ASSERT_EQ(t.width, 128u);
    ASSERT_EQ(t.height, 128u);
    ASSERT_EQ(t.pixels.size(), 128u * 128u * 4u);
    struct Case {
        std::uint32_t x, y;
        std::array<std::uint8_t, 4> rgba;
    };
    for (const Case& c : {Case{0, 0, {18, 83, 105, 255}}, Case{0, 1, {22, 87, 109, 255}}, Case{1, 1, {23, 88, 110, 255}},
                          Case{127, 127, {28, 93, 115, 255}}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const std::size_t at = (std::size_t{c.y} * 128 + c.x) * 4;
        EXPECT_EQ((std::array<std::uint8_t, 4>{t.pixels[at], t.pixels[at + 1], t.pixels[at + 2], t.pixels[at + 3]}),
                  c.rgba);
    }
}

TEST(CoastParts, LandProfile) {
    const std::pair<float, float> cases[] = {{0, 3},       {300, 3},      {470, 33.114285f}, {650, 65}, {1175, 90},
                                             {1700, 65},   {2250, 27.111111f}, {2600, 3}, {3000, 3}};
    for (const auto& [d, h] : cases) EXPECT_NEAR(mk64::coast_land_height(65.0f, d), h, 1e-3f) << d;
    EXPECT_EQ(mk64::coast_land_base(100.0f), 65.0f);
    EXPECT_EQ(mk64::coast_land_base(1160.0f), 1095.0f);
}

TEST(CoastParts, TreeDraws) {
    const std::uint32_t s = mk64::coast_tree_seed;
    EXPECT_EQ(mk64::coast_draw_a(s), 0.17745489f);
    EXPECT_NEAR(700.0f + 950.0f * mk64::coast_draw_a(s), 868.58f, 0.01f);
    EXPECT_NEAR(130.0f + 490.0f * std::pow(mk64::coast_draw_b(s), 1.5f), 260.32f, 0.01f);
    const std::uint32_t s1 = mk64::coast_next(s);
    EXPECT_EQ(std::floor(8.0f * mk64::coast_draw_a(s1)), 3.0f);
    EXPECT_EQ(mk64::coast_draw_u(0xFFFFFFFFu), 16777215.0f / 16777216.0f);
    EXPECT_EQ(mk64::coast_draw_u(0), 0.0f);
}

TEST(CoastGrid, CellsAndClearance) {
    const std::pair<float, std::int32_t> cells[] = {
        {0, 0}, {319.9f, 0}, {320, 1}, {-0.5f, -1}, {-320, -1}, {-320.5f, -2}, {NAN, 0}, {1e30f, INT_MAX}, {-1e30f, INT_MIN}};
    for (const auto& [v, cell] : cells) EXPECT_EQ(mk64::CoastGrid::cell_of(v), cell) << v;

    // Every third node is kept, at height 0.
    const std::vector<vec3> path{{0, 50, 0}, {1000, 50, 0}, {2000, 50, 0}, {3000, 50, 0}, {-4000, 9, 640}};
    const mk64::CoastGrid grid = mk64::CoastGrid::build(path);
    ASSERT_EQ(grid.points().size(), 2u);
    struct Case {
        const char* name;
        vec3 point;
        bool overlaps;
    };
    const Case cases[] = {
        {"at a kept node", {0, 0, 0}, true},
        {"350 away", {350, 0, 0}, true},
        {"350.1 away", {350.1f, 0, 0}, false},
        {"diagonally inside", {247, 0, 247}, true},
        {"diagonally outside", {248, 0, 248}, false},
        {"height ignored", {0, 5000, 300}, true},
        {"a node not kept", {1000, 0, 0}, false},
        {"the other kept node", {3000, 0, 200}, true},
        {"beyond the grid", {-9000, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mk64::overlaps_coast_grid(grid, c.point), c.overlaps);
    }
    EXPECT_FALSE(mk64::overlaps_coast_grid(mk64::CoastGrid::build({}), vec3{0}));
}

TEST(CoastParts, LandTriangles) {
    const std::vector<vec3> path{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}};
    const mk64::CoastGrid grid = mk64::CoastGrid::build(path);
    struct Case {
        const char* name;
        vec3 a, b, c;
        bool added;
        bool flipped;
        bool floor;
    };
    const Case cases[] = {
        {"up", {1000, 0, 0}, {1000, 0, 100}, {1100, 0, 0}, true, false, true},
        {"wound down", {1000, 0, 0}, {1100, 0, 0}, {1000, 0, 100}, true, true, true},
        {"steep", {1000, 0, 0}, {1000, 0, 100}, {1001, 100, 0}, true, false, false},
        {"collinear", {1000, 0, 0}, {1100, 0, 0}, {1200, 0, 0}, true, false, true},
        {"corner near the road", {340, 0, 0}, {1000, 0, 100}, {1100, 0, 0}, false, false, false},
        {"middle near the road", {0, 0, 400}, {0, 0, -400}, {1000, 0, 0}, false, false, false},
        {"centre near the road", {-600, 0, 500}, {-600, 0, -500}, {1400, 0, 0}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world::Course course;
        world::CourseMesh mesh;
        mk64::add_coast_triangle(course, mesh, c.a, c.b, c.c, grid, grass);
        if (!c.added) {
            EXPECT_TRUE(mesh.vertices.empty());
            EXPECT_TRUE(course.collision.empty());
            continue;
        }
        ASSERT_EQ(mesh.vertices.size(), 3u);
        ASSERT_EQ(course.collision.size(), 1u);
        const world::CollisionTri& t = course.collision[0];
        EXPECT_EQ(t.a, c.a);
        EXPECT_EQ(t.b, c.flipped ? c.c : c.b);
        EXPECT_EQ(mesh.vertices[1].pos, t.b);
        EXPECT_GE(t.normal.y, 0.0f);
        EXPECT_EQ(t.floor, c.floor);
        EXPECT_EQ(t.ground, world::class_offroad);
        EXPECT_EQ(t.tag, 0);
        if (std::string_view(c.name) == "collinear") {
            EXPECT_EQ(t.normal, vec3(0, 1, 0));
        }
        EXPECT_EQ(mesh.vertices[2].u, t.c.x / 600.0f);
        EXPECT_EQ(mesh.vertices[2].v, t.c.z / 600.0f);
        EXPECT_EQ(mesh.vertices[0].g, grass.g);
    }
}

TEST(CoastCourse, Record) {
    const world::Course& c = coast();
    EXPECT_EQ(c.name, "Derod Uvez Pacific Coast");
    EXPECT_EQ(c.fall_out.constant_height(), 0.0f);
    EXPECT_EQ(c.fall_out({5e4f, -10, 3}, 0xFFFF), 0.0f);
    EXPECT_EQ(c.clear_colour, vec3(0.45f, 0.72f, 0.90f));
    EXPECT_EQ(c.sky_top, vec3(0.12f, 0.38f, 0.73f));
    EXPECT_EQ(c.sky_horizon, vec3(0.69f, 0.84f, 0.91f));
    EXPECT_EQ(c.sky_bottom, vec3(0.24f, 0.42f, 0.48f));
    EXPECT_EQ(c.laps, 1u);
    EXPECT_FALSE(c.point_to_point);
    EXPECT_EQ(c.path, base().path);
    EXPECT_EQ(c.item_boxes, base().item_boxes);

    ASSERT_EQ(c.sections.size(), 17u);
    const char* names[] = {"Redwood headland", "Pacific drift bay", "Ocean skybridge", "Clifftop spirals"};
    for (std::size_t k = 0; k < 17; ++k) {
        EXPECT_EQ(c.sections[k].label, "Coast " + std::to_string(k + 1) + " / " + names[k % 4]);
        EXPECT_EQ(c.sections[k].first_node, base().sections[k].first_node);
    }
    EXPECT_EQ(c.sections[16].label, "Coast 17 / Redwood headland");

    ASSERT_EQ(c.textures.size(), 5u);
    EXPECT_EQ(c.textures[4], mk64::coast_ocean_texture());
    EXPECT_EQ(c.models, redwoods::load_redwoods_asset());
}

TEST(CoastCourse, OceanThenLand) {
    const world::Course& c = coast();
    const std::size_t n = base().meshes.size();
    ASSERT_GT(c.meshes.size(), n + 1);
    EXPECT_TRUE(std::equal(base().meshes.begin(), base().meshes.end(), c.meshes.begin()));
    const world::CourseMesh& ocean = c.meshes[n];
    EXPECT_EQ(ocean.texture, 4u);
    EXPECT_EQ(ocean.wrap_s, world::WrapMode::Repeat);
    EXPECT_EQ(ocean.scroll, 2);
    EXPECT_EQ(ocean.water, 1);
    EXPECT_EQ(ocean.vertices.size(), 3456u);
    float lo = 0.0f, hi = 0.0f;
    for (const auto& v : ocean.vertices) {
        ASSERT_EQ(v.pos.y, 0.0f);
        lo = std::min(lo, v.pos.x);
        hi = std::max(hi, v.pos.z);
    }
    EXPECT_EQ(lo, -168000.0f);
    EXPECT_EQ(hi, 168000.0f);
    EXPECT_EQ(ocean.vertices[1].v, 28.0f);

    std::size_t land_vertices = 0;
    for (std::size_t m = n + 1; m < c.meshes.size(); ++m) {
        const world::CourseMesh& land = c.meshes[m];
        EXPECT_EQ(land.key(), world::MaterialKey{});
        EXPECT_LE(land.vertices.size(), 12054u);
        EXPECT_GT(land.vertices.size(), 0u);
        if (m + 1 < c.meshes.size()) {
            EXPECT_GE(land.vertices.size(), 12001u);
        }
        for (const auto& v : land.vertices) {
            const vec4 colour{v.r, v.g, v.b, v.a};
            ASSERT_TRUE(colour == sand || colour == grass);
        }
        land_vertices += land.vertices.size();
    }
    // Land triangles follow the road's collision, each off-road and facing up.
    const std::size_t road = base().collision.size();
    ASSERT_EQ(c.collision.size(), road + land_vertices / 3);
    EXPECT_TRUE(std::equal(base().collision.begin(), base().collision.end(), c.collision.begin()));
    for (std::size_t i = road; i < c.collision.size(); ++i) {
        const world::CollisionTri& t = c.collision[i];
        ASSERT_EQ(t.ground, world::class_offroad);
        ASSERT_GE(t.normal.y, 0.0f);
        ASSERT_EQ(t.floor, t.normal.y > 0.2f);
    }
    EXPECT_GT(land_vertices, 100000u);
}

TEST(CoastCourse, RedwoodsAlongTheRoad) {
    const world::Course& c = coast();
    ASSERT_GT(c.props.size(), 1000u);
    for (const world::PropPlacement& p : c.props) {
        ASSERT_EQ(p.models.size(), 1u);
        ASSERT_LT(p.models[0], 8u);
        ASSERT_EQ(p.motion, world::PropMotion{});
        ASSERT_EQ(p.range, 6000.0f);
        ASSERT_EQ(p.frame_time, 1.0f);
        ASSERT_TRUE(p.snap_to_floor);
        ASSERT_EQ(p.flag, 0);
        ASSERT_EQ(p.spin, 0.0f);
        ASSERT_GE(p.yaw, 0.0f);
        ASSERT_LT(p.yaw, 6.2831855f);
        ASSERT_GE(p.scale.y, 0.65f);   // 130 / 200
        ASSERT_LE(p.scale.y, 3.1f);    // 620 / 200
        ASSERT_GE(p.scale.x, 0.8f * p.scale.y);
        ASSERT_LE(p.scale.x, 1.2f * p.scale.y);
    }
    // The first station's first draw: 868.58 to the left of node 0, jittered
    // along the road, model 3, 260.32 tall.
    const world::PropPlacement& first = c.props.front();
    const vec3 node = c.path[0];
    const float along = (mk64::coast_draw_u(mk64::coast_next(mk64::coast_tree_seed)) - 0.5f) * 800.0f;
    const vec3 dir = glm::normalize(vec3{c.path[3].x - node.x, 0.0f, c.path[3].z - node.z});
    const vec3 side{-dir.z, 0.0f, dir.x};
    const vec3 target = node + side * 868.5821f + dir * along;
    EXPECT_NEAR(first.position.x, target.x, 0.05f);
    EXPECT_NEAR(first.position.z, target.z, 0.05f);
    EXPECT_EQ(first.models[0], 3u);
    EXPECT_NEAR(first.scale.y, 260.3156f / 200.0f, 1e-4f);
    EXPECT_NEAR(first.position.y, mk64::coast_land_height(65.0f + 90.0f, 868.5821f), 0.01f);
}

TEST(CoastCourse, RepeatsToTheByteAndSettlesItsTrees) {
    world::Course again = mk64::build_coast_course();
    EXPECT_EQ(support::course_digest(again), support::course_digest(coast()));
    EXPECT_EQ(again, coast());

    const std::size_t planted = again.props.size();
    const world::PreparedCourse prepared = world::prepare_course_geometry(std::move(again));
    // Trees over land settle on it; the few over nothing are dropped.
    EXPECT_GT(prepared.course->props.size(), planted * 9 / 10);
    for (const world::PropPlacement& p : prepared.course->props) ASSERT_FALSE(p.snap_to_floor);
    // The sea catches whoever falls off.
    EXPECT_EQ(world::fall_out_height(*prepared.world, {0, 0, 0}, 0), 0.0f);
}

}  // namespace
