#include "support/worlds.hpp"

#include <array>
#include <utility>

#include <glm/geometric.hpp>

namespace support {

using dunevar::world::CollisionTri;

CollisionTri floor_tri(glm::vec3 a, glm::vec3 b, glm::vec3 c, std::uint8_t ground, std::uint16_t tag) {
    CollisionTri t;
    t.a = a;
    t.b = b;
    t.c = c;
    glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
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
    tris.push_back(floor_tri({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, ground, tag));
    tris.push_back(floor_tri({x0, y, z0}, {x1, y, z1}, {x0, y, z1}, ground, tag));
}

void push_wall(std::vector<CollisionTri>& tris, glm::vec2 from, glm::vec2 to, float y0, float y1,
               std::uint8_t ground) {
    const glm::vec2 d = glm::normalize(to - from);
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

}  // namespace support
