/*
 * Builds small courses out of triangles and turns them into collision worlds. floor_tri and
 * push_wall make the triangles, and the other push functions combine them. course_of wraps the
 * list and a path into a Course, and the world functions then set laps or the fall-out rule before
 * handing it to build_collision_world. Those settings have to be in the course by then, because
 * the world is made from it.
 */
#include "support/worlds.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

namespace support {

using dunevar::world::CollisionTri;

CollisionTri floor_tri(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint8_t ground, std::uint16_t tag) {
    CollisionTri t;
    t.a = a;
    t.b = b;
    t.c = c;
    // The three corners must not lie on one line, or the cross product is zero and can't be
    // normalized.
    glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
    // Callers may give the corners in either order. For (0,0,0), (1,0,0), (1,0,1) the cross
    // product is (0,-1,0), so b and c are swapped and the normal becomes (0,1,0); winding and
    // normal stay in agreement.
    if (n.y < 0.0f) {
        std::swap(t.b, t.c);
        n = -n;
    }
    t.normal = n;
    t.tag = tag;
    t.ground = ground;
    t.floor = true;
    return t;
}

void push_floor_rect(std::vector<CollisionTri>& tris, float x0, float z0, float x1, float z1, float y,
                     std::uint8_t ground, std::uint16_t tag) {
    // Both triangles share the diagonal from (x0, z0) to (x1, z1), so they meet without a gap.
    tris.push_back(floor_tri({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, ground, tag));
    tris.push_back(floor_tri({x0, y, z0}, {x1, y, z1}, {x0, y, z1}, ground, tag));
}

void push_wall(std::vector<CollisionTri>& tris, glm::vec2 from, glm::vec2 to, float y0, float y1,
               std::uint8_t ground) {
    const glm::vec2 d = glm::normalize(to - from);
    // The direction of the segment picks the side the wall faces: from (0,0) to (1,0) the normal
    // is (0,0,1), and swapping the ends turns it to (0,0,-1). The ends must differ, or the
    // direction can't be normalized. With y1 above y0 the corner order below winds to the same
    // side.
    const glm::vec3 normal{-d.y, 0.0f, d.x};
    const glm::vec3 a{from.x, y0, from.y}, b{to.x, y0, to.y}, c{to.x, y1, to.y}, e{from.x, y1, from.y};
    for (const auto& corners : {std::array{a, b, c}, std::array{a, c, e}}) {
        CollisionTri t;
        t.a = corners[0];
        t.b = corners[1];
        t.c = corners[2];
        t.normal = normal;
        t.ground = ground;
        t.floor = false;
        tris.push_back(t);
    }
}

dunevar::world::Course course_of(std::vector<CollisionTri> tris, std::vector<glm::vec3> path, bool point_to_point,
                                 std::string name) {
    dunevar::world::Course c;
    c.name = std::move(name);
    c.collision = std::move(tris);
    c.path = std::move(path);
    c.point_to_point = point_to_point;
    return c;
}

dunevar::world::CollisionWorld world_of(std::vector<CollisionTri> tris, std::vector<glm::vec3> path,
                                        bool point_to_point) {
    dunevar::world::Course c = course_of(std::move(tris), std::move(path), point_to_point);
    return dunevar::world::build_collision_world(c);
}

std::vector<glm::vec3> straight_path(glm::vec3 start, glm::vec3 step, std::size_t n) {
    std::vector<glm::vec3> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(start + step * static_cast<float>(i));
    return out;
}

void push_block(std::vector<CollisionTri>& tris, float x0, float z0, float x1, float z1, float y0, float y1,
                std::uint8_t top_ground) {
    // Walls wound so their normals face out of the block.
    push_wall(tris, {x0, z0}, {x0, z1}, y0, y1);
    push_wall(tris, {x1, z0}, {x0, z0}, y0, y1);
    push_wall(tris, {x1, z1}, {x1, z0}, y0, y1);
    push_wall(tris, {x0, z1}, {x1, z1}, y0, y1);
    // Only the top takes top_ground; the walls keep push_wall's default ground. There is no bottom
    // face.
    push_floor_rect(tris, x0, z0, x1, z1, y1, top_ground);
}

namespace {

std::vector<glm::vec3> circle_path(std::size_t n, float height) {
    std::vector<glm::vec3> path;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n, not n - 1, keeps the last node from repeating the first: with n = 120 the
        // nodes are 3 degrees apart and end at 357.
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        path.push_back({loop_radius * std::cos(a), height, loop_radius * std::sin(a)});
    }
    return path;
}

dunevar::world::CollisionWorld build(dunevar::world::Course course) {
    return dunevar::world::build_collision_world(course);
}

}  // namespace

dunevar::world::CollisionWorld flat_loop_world(std::uint32_t laps, std::size_t nodes) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -500.0f, -500.0f, 500.0f, 500.0f, 0.0f);
    dunevar::world::Course c = course_of(std::move(tris), circle_path(nodes, 0.0f));
    c.laps = laps;
    return build(std::move(c));
}

dunevar::world::CollisionWorld banked_loop_world(std::uint32_t laps, std::size_t nodes) {
    std::vector<CollisionTri> tris;
    constexpr std::size_t pieces = 96;
    constexpr float inner = 240.0f, outer = 360.0f, rise = 30.0f;
    // Each piece is a flat quad of two triangles, climbing 30 over a width of 120. Neighbouring
    // pieces compute their shared edge from the same angle expression, so their corners coincide.
    for (std::size_t k = 0; k < pieces; ++k) {
        const float a0 = 6.2831853f * static_cast<float>(k) / static_cast<float>(pieces);
        const float a1 = 6.2831853f * static_cast<float>(k + 1) / static_cast<float>(pieces);
        const glm::vec3 i0{inner * std::cos(a0), 0.0f, inner * std::sin(a0)};
        const glm::vec3 i1{inner * std::cos(a1), 0.0f, inner * std::sin(a1)};
        const glm::vec3 o0{outer * std::cos(a0), rise, outer * std::sin(a0)};
        const glm::vec3 o1{outer * std::cos(a1), rise, outer * std::sin(a1)};
        tris.push_back(floor_tri(i0, o0, o1));
        tris.push_back(floor_tri(i0, o1, i1));
    }
    // The path radius of 300 is midway between 240 and 360, so the surface there is at half the
    // rise, 15.
    dunevar::world::Course c = course_of(std::move(tris), circle_path(nodes, rise / 2.0f));
    c.laps = laps;
    return build(std::move(c));
}

dunevar::world::CollisionWorld ramp_gap_world(float ramp_height, bool boost_ramp) {
    std::vector<CollisionTri> tris;
    constexpr float half = 80.0f;
    push_floor_rect(tris, -half, -300.0f, half, 200.0f, 0.0f);
    const std::uint8_t ramp_ground = boost_ramp ? dunevar::world::class_boost : dunevar::world::class_road;
    // The ramp's two triangles begin at the edge of the flat road at z = -300 and climb over 100
    // units; at a height of 40 that is a slope of 0.4.
    tris.push_back(floor_tri({-half, 0.0f, -300.0f}, {half, 0.0f, -300.0f}, {half, ramp_height, gap_start_z},
                             ramp_ground));
    tris.push_back(floor_tri({-half, 0.0f, -300.0f}, {half, ramp_height, gap_start_z},
                             {-half, ramp_height, gap_start_z}, ramp_ground));
    push_floor_rect(tris, -half, -1300.0f, half, gap_end_z, 0.0f);
    // 82 nodes make 81 steps: 96 - 81 * 16 = -1200. The path stays at height 0 throughout, so it
    // passes below the ramp and straight across the gap.
    std::vector<glm::vec3> path = straight_path({0.0f, 0.0f, 96.0f}, {0.0f, 0.0f, -16.0f}, 82);
    dunevar::world::Course c = course_of(std::move(tris), std::move(path), true);
    c.fall_out = dunevar::world::FallOutRule::constant(gap_fall_out);
    c.laps = 1;
    return build(std::move(c));
}

dunevar::world::CollisionWorld wall_box_world(const std::vector<CollisionTri>& extra) {
    std::vector<CollisionTri> tris;
    push_floor_rect(tris, -200.0f, -200.0f, 200.0f, 200.0f, 0.0f);
    // Inward-facing walls.
    push_wall(tris, {-200.0f, 200.0f}, {-200.0f, -200.0f}, 0.0f, 40.0f);
    // From -x to +x the normal is +z, into the box. The four segments run round the floor in one
    // direction, so the others face inward too; reversing one would turn its wall outward.
    push_wall(tris, {-200.0f, -200.0f}, {200.0f, -200.0f}, 0.0f, 40.0f);
    push_wall(tris, {200.0f, -200.0f}, {200.0f, 200.0f}, 0.0f, 40.0f);
    push_wall(tris, {200.0f, 200.0f}, {-200.0f, 200.0f}, 0.0f, 40.0f);
    tris.insert(tris.end(), extra.begin(), extra.end());
    return build(course_of(std::move(tris)));
}

}  // namespace support
