/*
 * Sweeps a cross-section along the layout's closed centre line and packs the result as a Course.
 * Each point, paired with the next, gives a road quad, an underside quad and two wall quads, built
 * from the side and up vectors at both points. Road quads go to one mesh and to the collision
 * list; the others go to a second mesh that is only drawn.
 */
#include "games/mk64/test_track_course.hpp"

#include <array>

#include "world/geometry_kit.hpp"

namespace dunevar::mk64 {

namespace {

constexpr glm::vec4 start_band{0.95f, 0.95f, 0.95f, 1.0f};
constexpr glm::vec4 road_orange{0.95f, 0.27f, 0.04f, 1.0f};
constexpr glm::vec4 underside_grey{0.2f, 0.22f, 0.29f, 1.0f};
constexpr glm::vec4 wall_blue{0.12f, 0.42f, 0.95f, 1.0f};
constexpr std::array<glm::vec2, 4> no_uv{};

}  // namespace

world::Course assemble_test_track(const world::TestTrackLayout& layout) {
    using world::QuadCorners;
    world::CourseMesh road;
    world::CourseMesh side;
    std::vector<world::CollisionTri> collision;
    const std::size_t n = layout.points.size();
    // A quad is two triangles, so a point adds 6 road vertices, 18 for its underside and walls,
    // and 2 collision triangles.
    road.vertices.reserve(n * 6);
    side.vertices.reserve(n * 18);
    collision.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t m = i + 1 == n ? 0 : i + 1;  // the loop closes
        const glm::vec3 pi = layout.points[i], pm = layout.points[m];
        // Frames are read at the same indices as points, so there must be at least as many of
        // them.
        const glm::vec3 si = layout.frames[i].side * test_road_half_width;
        const glm::vec3 sm = layout.frames[m].side * test_road_half_width;
        const glm::vec3 ui = layout.frames[i].up, um = layout.frames[m].up;

        const QuadCorners surface{pi - si, pi + si, pm + sm, pm - sm};
        // Quads 0 to 3 form the pale start band, which differs from the road in colour only.
        world::push_quad(road, surface, no_uv, i < 4 ? start_band : road_orange);
        world::push_quad_collision(collision, surface);

        // The corners run in the opposite order to the road's, far edge first, so this face looks
        // down.
        world::push_quad(side,
                         QuadCorners{pm - sm - um * test_underside_depth, pm + sm - um * test_underside_depth,
                                     pi + si - ui * test_underside_depth, pi - si - ui * test_underside_depth},
                         no_uv, underside_grey);
        world::push_quad(side,
                         QuadCorners{pi - si, pm - sm, pm - sm + um * test_wall_height, pi - si + ui * test_wall_height},
                         no_uv, wall_blue);
        world::push_quad(side,
                         QuadCorners{pi + si, pm + sm, pm + sm + um * test_wall_height, pi + si + ui * test_wall_height},
                         no_uv, wall_blue);
    }

    world::Course course;
    course.sections = layout.sections;
    course.name = "Test";
    course.meshes.push_back(std::move(road));
    course.meshes.push_back(std::move(side));
    course.collision = std::move(collision);
    course.path = layout.points;
    course.item_boxes = {glm::vec3{0.0f, 0.0f, -1000.0f}, glm::vec3{160.0f, 0.0f, -3200.0f}};
    course.fall_out = world::FallOutRule::constant(-1800.0f);
    course.clear_colour = glm::vec3{0.43f, 0.72f, 0.95f};
    course.sky_top = glm::vec3{0.12f, 0.38f, 0.78f};
    course.sky_horizon = glm::vec3{0.6f, 0.83f, 1.0f};
    course.sky_bottom = glm::vec3{0.27f, 0.42f, 0.6f};
    course.laps = 1;
    course.point_to_point = false;
    return course;
}

}  // namespace dunevar::mk64
