#include "games/mk64/giga_raceway.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "games/mk64/build.hpp"
#include "games/mk64/course_mesh.hpp"
#include "support/cartridge.hpp"
#include "support/course_digest.hpp"
#include "world/rotation.hpp"

namespace {

using namespace dunevar;
using world::Course;
using world::CourseMesh;

constexpr float pi = std::numbers::pi_v<float>;

world::CourseVertex vertex(glm::vec3 p) {
    world::CourseVertex v;
    v.r = 0.25f;
    v.u = 0.5f;
    v.pos = p;
    return v;
}

CourseMesh mesh_of(std::initializer_list<glm::vec3> corners, std::uint64_t texture) {
    CourseMesh m;
    m.texture = texture;
    m.scroll = 7;
    m.list_id = 3;
    for (const glm::vec3 p : corners) m.vertices.push_back(vertex(p));
    return m;
}

world::PropPlacement prop_at(glm::vec3 p) {
    world::PropPlacement prop;
    prop.models = {0};
    prop.position = p;
    prop.yaw = 0.5f;
    prop.range = 9.0f;
    return prop;
}

// A base course: a path of `nodes` along +x at z = 1000, meshes inside,
// across and outside the window, one collision triangle, props and item
// boxes on the window's edges, two textures, a model and a sky.
Course base_course(std::size_t nodes = 883) {
    Course c;
    c.name = "Royal Raceway";
    for (std::size_t i = 0; i < nodes; ++i) c.path.push_back(glm::vec3{static_cast<float>(i), 0.0f, 1000.0f});
    c.meshes = {
        mesh_of({{0, 0, 0}, {10, 0, 0}, {0, 0, 10}}, 0),                            // inside the window
        mesh_of({{-1000, 0, -1000}, {-990, 0, -1000}}, 0),                          // fewer than 3 vertices
        mesh_of({{-1000, 5, -1000}, {-1000, 5, -900}, {-900, 5, -1000}, {1, 1, 1}}, 1),  // away from all, a loose vertex
        mesh_of({{200, 0, 0}, {300, 0, 0}, {300, 0, 10}}, 1),                       // across the window's x edge
    };
    // Under the middle of the first connector in the first copy, and so under
    // every connector in its own copy: copy 0 takes (x, z) to (6000 - x, -z).
    if (nodes >= mk64::giga_base_nodes) {
        const std::vector<glm::vec3> line = mk64::giga_connector_line(c.path, 0);
        const glm::vec3 under{6000.0f - line[line.size() / 2].x, 0.0f, -line[line.size() / 2].z};
        c.meshes.push_back(
            mesh_of({under + glm::vec3{-10, 0, -10}, under + glm::vec3{10, 0, -10}, under + glm::vec3{0, 0, 10}}, 1));
        c.meshes.back().scroll = 8;
    }
    world::CollisionTri tri;
    tri.a = {-1000, 0, -1000};
    tri.b = {-1000, 0, -900};
    tri.c = {-900, 0, -1000};
    tri.normal = {1, 0, 0};  // not the corners' own: carried, turned, never recomputed
    tri.tag = 0x1234;
    tri.ground = 2;
    tri.floor = false;
    c.collision = {tri};
    c.props = {prop_at({250, 0, 0}), prop_at({-250, 0, 0}), prop_at({0, 0, 50}), prop_at({0, 0, -531})};
    c.item_boxes = {{250, 0, 0}, {-250, 0, 0}, {0, 0, 49.9f}, {-1000, 0, -1000}};
    c.textures = {world::DecodedTexture{}, world::DecodedTexture{}};
    c.models = {world::DecodedModel{}};
    c.sky = {world::SkyObject{0, 1.0f, 2.0f, 3.0f, 1}};
    c.sky_textures = {world::DecodedTexture{}};
    c.fall_out = world::FallOutRule::constant(-10.0f);
    c.clear_colour = {0.1f, 0.2f, 0.3f};
    c.sky_top = {0.4f, 0.5f, 0.6f};
    c.draw_lists = {{}, {}, {}, {}};
    c.laps = 3;
    return c;
}

// A segment-5 image whose texels name their own offset.
std::vector<std::uint8_t> segment5() {
    std::vector<std::uint8_t> s(0x14000);
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>((i >> 4) ^ i);
    return s;
}

Course build(Course base = base_course()) {
    auto built = mk64::build_royal_giga_raceway(std::move(base), segment5());
    EXPECT_TRUE(built.ok()) << built.error().long_form();
    return std::move(*built);
}

void expect_near(glm::vec3 a, glm::vec3 b, float tolerance = 0.01f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(GigaRaceway, NeedsTheWholeBasePath) {
    const auto short_path = mk64::build_royal_giga_raceway(base_course(882), segment5());
    ASSERT_FALSE(short_path.ok());
    EXPECT_EQ(short_path.error().short_form(), "Royal Raceway path is incomplete");
    EXPECT_TRUE(mk64::build_royal_giga_raceway(base_course(883), segment5()).ok());
}

TEST(GigaRaceway, Record) {
    const Course c = build();
    EXPECT_EQ(c.name, "Zidar Eduz Raceway");
    EXPECT_EQ(c.laps, 1u);
    EXPECT_FALSE(c.point_to_point);
    EXPECT_TRUE(c.sections.empty());
    EXPECT_TRUE(c.draw_lists.empty());
    EXPECT_EQ(c.fall_out.constant_height(), -60.0f);
    EXPECT_EQ(c.clear_colour, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(c.sky_top, glm::vec3(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(c.models.size(), 1u);
    EXPECT_EQ(c.sky, base_course().sky);
    EXPECT_EQ(c.sky_textures.size(), 1u);
    // The four textures after the base's two, from the segment-5 image.
    ASSERT_EQ(c.textures.size(), 6u);
    const std::vector<std::uint8_t> seg5 = segment5();
    for (std::size_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const mk64::GigaTexture& g = mk64::giga_textures[t];
        EXPECT_EQ(c.textures[2 + t], mk64::decode_course_texture(seg5, g.offset, 0, g.width, g.height));
    }
    EXPECT_EQ(c.textures[2].width, 64u);
    EXPECT_EQ(c.textures[3].height, 32u);
}

TEST(GigaRaceway, CopiesStandRoundTheCentre) {
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const mk64::Placement p = mk64::giga_copy_placement(k);
        const float a = static_cast<float>(k) * 2.0f * pi / 3.0f;
        expect_near(p.place_point(glm::vec3{0.0f}), glm::vec3{6000 * std::cos(a), 0, 6000 * std::sin(a)});
        // Turned by pi - a: the base's +x points back towards the centre.
        expect_near(world::quat_rotate(p.rotation, glm::vec3{1, 0, 0}), glm::vec3{-std::cos(a), 0, -std::sin(a)}, 1e-5f);
        EXPECT_FLOAT_EQ(mk64::giga_copy_yaw(k), pi - a);
    }
}

TEST(GigaRaceway, LapPathRunsThroughAllThreeCopies) {
    const Course base = base_course();
    const Course c = build();
    std::size_t interior = 0;
    for (std::size_t k = 0; k < 3; ++k) interior += mk64::giga_connector_line(base.path, k).size() - 2;
    ASSERT_EQ(c.path.size(), 3 * 873 + interior);
    // It starts 20 nodes into copy 0's part: copy 0's node 30.
    const mk64::Placement copy0 = mk64::giga_copy_placement(0);
    EXPECT_EQ(c.path[0], copy0.place_point(base.path[30]));
    EXPECT_EQ(c.path[852], copy0.place_point(base.path[882]));
    EXPECT_EQ(c.path[c.path.size() - 20], copy0.place_point(base.path[10]));
    EXPECT_EQ(c.path.back(), copy0.place_point(base.path[29]));
}

TEST(GigaRaceway, ConnectorsSweepAlongTheArc) {
    const Course base = base_course();
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const std::vector<glm::vec3> line = mk64::giga_connector_line(base.path, k);
        EXPECT_EQ(line.front(), mk64::giga_copy_placement(k).place_point(base.path[882]));
        EXPECT_EQ(line.back(), mk64::giga_copy_placement((k + 1) % 3).place_point(base.path[10]));
        // The arc: 433 points from Cs (360 high) to Ce (120 high), dipping to radius 3550 half-way.
        const float a = static_cast<float>(k) * 2.0f * pi / 3.0f;
        const float ts = a + 0.08f, te = (2.0f * pi / 3.0f + a) - 0.16f;
        const glm::vec3 cs{4200 * std::cos(ts), 360, 4200 * std::sin(ts)};
        const auto at_cs = std::find(line.begin(), line.end(), cs);
        ASSERT_NE(at_cs, line.end());
        const std::size_t s = static_cast<std::size_t>(at_cs - line.begin());
        ASSERT_LT(s + 434, line.size());
        expect_near(line[s + 433], glm::vec3{4200 * std::cos(te), 120, 4200 * std::sin(te)}, 0.05f);
        const glm::vec3 mid = line[s + 217];  // w = 217/433, close to the dip
        EXPECT_NEAR(std::sqrt(mid.x * mid.x + mid.z * mid.z), 3550.0f, 1.0f);
        // Samples of the Beziers lie at most 18 apart along their control polygons.
        EXPECT_LT(glm::length(line[1] - line[0]), 40.0f);
    }
}

TEST(GigaRaceway, CopiesLoseTheWindowAndKeepTheirRest) {
    const Course base = base_course();
    const Course c = build();
    // Meshes of the copies: the far triangle whole, and the pieces of the
    // triangle crossing the window's edge, in each copy; nothing of the one
    // inside and the short one.
    std::vector<const CourseMesh*> copies;
    for (const CourseMesh& m : c.meshes)
        if (m.scroll == 7) copies.push_back(&m);
    ASSERT_EQ(copies.size(), 6u);
    // The connectors cut away what lies under them, in every copy, but for
    // slivers of no area that the clipping leaves along the cut edges.
    float under = 0.0f;
    for (const CourseMesh& m : c.meshes) {
        if (m.scroll != 8) continue;
        for (std::size_t t = 0; t + 2 < m.vertices.size(); t += 3)
            under += glm::length(glm::cross(m.vertices[t + 1].pos - m.vertices[t].pos, m.vertices[t + 2].pos - m.vertices[t].pos));
    }
    EXPECT_LT(under, 0.05f);

    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const mk64::Placement p = mk64::giga_copy_placement(k);
        const CourseMesh& far = *copies[2 * k];
        ASSERT_EQ(far.vertices.size(), 3u);  // the loose vertex went
        for (std::size_t v = 0; v < 3; ++v) {
            EXPECT_EQ(far.vertices[v].pos, p.place_point(base.meshes[2].vertices[v].pos));
            EXPECT_EQ(far.vertices[v].r, 0.25f);
        }
        EXPECT_EQ(far.texture, 1u);
        EXPECT_EQ(far.list_id, world::no_list_id);
        // What is left of the crossing triangle lies at base x >= 250.
        const CourseMesh& cut = *copies[2 * k + 1];
        ASSERT_FALSE(cut.vertices.empty());
        const glm::quat back = world::quat_xyzw(-p.rotation.x, -p.rotation.y, -p.rotation.z, p.rotation.w);
        for (const world::CourseVertex& v : cut.vertices)
            EXPECT_GE(world::quat_rotate(back, v.pos - p.translation).x, 249.99f);

        std::vector<const world::CollisionTri*> copied;
        for (const world::CollisionTri& t : c.collision)
            if (t.tag == 0x1234) copied.push_back(&t);
        ASSERT_EQ(copied.size(), 3u);
        const world::CollisionTri& tri = *copied[k];
        EXPECT_EQ(tri.a, p.place_point(base.collision[0].a));
        EXPECT_EQ(tri.tag, 0x1234);
        EXPECT_EQ(tri.ground, 2);
        EXPECT_FALSE(tri.floor);
        EXPECT_EQ(tri.normal, world::quat_rotate(p.rotation, glm::vec3{1, 0, 0}));
    }
    // Props and boxes on the window's right and far edges stay, those on its
    // left and near edges go; a kept prop turns with its copy.
    ASSERT_EQ(c.props.size(), 6u);
    EXPECT_EQ(c.props[0].position, mk64::giga_copy_placement(0).place_point({250, 0, 0}));
    EXPECT_EQ(c.props[1].position, mk64::giga_copy_placement(0).place_point({0, 0, 50}));
    EXPECT_FLOAT_EQ(c.props[2].yaw, 0.5f + mk64::giga_copy_yaw(1));
    EXPECT_EQ(c.props[2].range, 9.0f);
    for (std::size_t k = 0; k < 3; ++k) {
        const mk64::Placement p = mk64::giga_copy_placement(k);
        EXPECT_NE(std::find(c.item_boxes.begin(), c.item_boxes.end(), p.place_point({250, 0, 0})), c.item_boxes.end());
        EXPECT_NE(std::find(c.item_boxes.begin(), c.item_boxes.end(), p.place_point({-1000, 0, -1000})), c.item_boxes.end());
        EXPECT_EQ(std::find(c.item_boxes.begin(), c.item_boxes.end(), p.place_point({-250, 0, 0})), c.item_boxes.end());
        EXPECT_EQ(std::find(c.item_boxes.begin(), c.item_boxes.end(), p.place_point({0, 0, 49.9f})), c.item_boxes.end());
    }
}

TEST(GigaRaceway, ConnectorRoads) {
    const Course base = base_course();
    const Course c = build();
    const std::vector<glm::vec3> line = mk64::giga_connector_line(base.path, 0);
    const std::size_t segments = line.size() - 1;
    const std::size_t chunks = (segments + 99) / 100;
    // Each copy's two meshes, then its connector's surface, wall and pillar
    // meshes of every chunk; after the last, the start line and the water.
    const auto surface_at = std::find_if(c.meshes.begin(), c.meshes.end(), [](const CourseMesh& m) { return m.texture == 2u; });
    const auto first = static_cast<std::size_t>(surface_at - c.meshes.begin());
    std::size_t connector_meshes = 0;
    for (std::size_t k = 0; k < 3; ++k) connector_meshes += 3 * ((mk64::giga_connector_line(base.path, k).size() + 98) / 100);
    std::size_t copied = 0;
    for (const CourseMesh& m : c.meshes) copied += m.scroll != 0;
    ASSERT_EQ(c.meshes.size(), copied + connector_meshes + 2);
    const CourseMesh& surface = c.meshes[first];
    const CourseMesh& walls = c.meshes[first + 1];
    const CourseMesh& pillars = c.meshes[first + 2];
    EXPECT_EQ(surface.texture, 2u);
    EXPECT_EQ(walls.texture, 3u);
    EXPECT_EQ(pillars.texture, 4u);
    // The first chunk holds 100 segments; pillars stand at segments 30 and 95.
    EXPECT_EQ(surface.vertices.size(), 600u);
    EXPECT_EQ(walls.vertices.size(), 1200u);
    EXPECT_EQ(pillars.vertices.size(), 2u * 24u);
    EXPECT_EQ(pillars.vertices[0].pos, glm::vec3(line[30].x + 24, -70, line[30].z + 24));
    EXPECT_EQ(pillars.vertices[2].pos, glm::vec3(line[30].x + 24, line[30].y - 3, line[30].z - 24));
    // 80 wide to either side at the ends, 120 from the 45th point on.
    EXPECT_NEAR(glm::length(surface.vertices[1].pos - surface.vertices[0].pos), 160.0f, 0.01f);
    EXPECT_NEAR(glm::length(surface.vertices[45 * 6 + 1].pos - surface.vertices[45 * 6].pos), 240.0f, 0.01f);
    EXPECT_NEAR(glm::length(surface.vertices[44 * 6 + 1].pos - surface.vertices[44 * 6].pos), 80.0f * 2 + 80.0f * 44 / 45, 0.01f);
    // Texture coordinates run along the road by distance.
    EXPECT_EQ(surface.vertices[1].u, 2.0f);
    EXPECT_FLOAT_EQ(surface.vertices[2].v, glm::length(line[1] - line[0]) / 48.0f);
    // The last chunk is flushed after the last segment, pillars or not.
    EXPECT_EQ(c.meshes[first + 3 * chunks - 3].vertices.size(), 6 * (segments - 100 * (chunks - 1)));
    // Walls collide as walls, 22 high.
    const world::CollisionTri* wall = nullptr;
    for (const world::CollisionTri& t : c.collision)
        if (!t.floor && t.tag == 0) {
            wall = &t;
            break;
        }
    ASSERT_NE(wall, nullptr);
    EXPECT_NEAR(wall->c.y - wall->b.y, 22.0f, 1e-3f);
    // Item-box rows at segments 60, 165, ... of every connector, 65 to either side.
    std::size_t rows = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t n = mk64::giga_connector_line(base.path, k).size() - 1;
        rows += n > 60 ? (n - 61) / 105 + 1 : 0;
    }
    EXPECT_EQ(c.item_boxes.size(), 3u * 2u + 3 * rows);
    EXPECT_EQ(c.item_boxes[2 + 1], line[60]);
    EXPECT_NEAR(glm::length(c.item_boxes[2] - line[60]), 65.0f, 0.01f);
}

TEST(GigaRaceway, StartLineAndWater) {
    const Course c = build();
    const CourseMesh& line = c.meshes[c.meshes.size() - 2];
    EXPECT_EQ(line.texture, 5u);
    EXPECT_EQ(line.overlay, 1);
    ASSERT_EQ(line.vertices.size(), 6u);
    const glm::vec3 p = c.path[0];
    for (const world::CourseVertex& v : line.vertices) {
        EXPECT_FLOAT_EQ(v.pos.y, p.y + 0.3f);
        EXPECT_NEAR(glm::length(glm::vec2(v.pos.x - p.x, v.pos.z - p.z)), std::sqrt(75.0f * 75.0f + 8.0f * 8.0f), 0.01f);
    }
    const CourseMesh& water = c.meshes.back();
    EXPECT_FALSE(water.texture.has_value());
    EXPECT_EQ(water.water, 1);
    ASSERT_EQ(water.vertices.size(), 96u * 3u);
    EXPECT_EQ(water.vertices[0].pos, glm::vec3(0, -38, 0));
    EXPECT_EQ(water.vertices[1].pos, glm::vec3(11500, -38, 0));
    EXPECT_EQ(water.vertices[0].b, 0.58f);
    expect_near(water.vertices.back().pos, glm::vec3(11500, -38, 0), 0.05f);
}

// Through the dispatch on a synthetic image: Royal Raceway along the kit's loop.
TEST(GigaRaceway, FromTheImage) {
    const auto kits = support::kit_race_courses({.path_nodes = 130});
    const rom::RomImage image = support::kit_mk64_image(kits, false).image();
    auto a = mk64::build_mk64_course(&image, 20);
    auto b = mk64::build_mk64_course(&image, 20);
    ASSERT_TRUE(a.ok() && b.ok()) << a.error().long_form();
    EXPECT_EQ(support::course_digest(*a), support::course_digest(*b));
    const std::vector<glm::vec3> loop = support::kit_royal_centre_line();
    EXPECT_EQ(a->path[0], mk64::giga_copy_placement(0).place_point(glm::round(loop[30])));
    std::size_t vertices = 0;
    for (const CourseMesh& m : a->meshes) vertices += m.vertices.size();
    // Three copies of the road, less what the connectors cut from the straights they take over.
    EXPECT_GT(vertices, 2u * 3u * kits[7].road_triangles);
}

TEST(GigaRaceway, FailuresFromTheImageComeBackUnchanged) {
    struct Case {
        const char* name;
        std::function<void(support::KitCourse&)> edit;
        std::string error;  // of course 20; course 7 adds its name
    };
    const Case cases[] = {
        {"path too short", [](support::KitCourse& k) { k = support::kit_course({.index = 7, .path_nodes = 882}); },
         "Royal Raceway path is incomplete"},
        {"vertex count", [](support::KitCourse& k) { k.data.vertex_count = k.data.vertices.size() + 1; },
         "vertex data shorter than the course table says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto kits = support::kit_race_courses({.path_nodes = 130});
        c.edit(kits[7]);
        const rom::RomImage image = support::kit_mk64_image(kits, false).image();
        const auto built = mk64::build_mk64_course(&image, 20);
        ASSERT_FALSE(built.ok());
        EXPECT_EQ(built.error().short_form(), c.error);
        if (c.error != "Royal Raceway path is incomplete") {
            EXPECT_EQ(mk64::build_mk64_course(&image, 7).error().short_form(), "extracting Royal Raceway: " + c.error);
        }
    }
}

}  // namespace
