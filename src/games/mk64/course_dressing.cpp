/*
 * Makes finishing pieces for a course: a start-line quad turned to the first path nodes, a sky
 * moved over from another course, and a fan of water triangles. The functions share no state; the
 * two mesh functions return a new mesh and touch no course, while take_sky changes both courses it
 * is given.
 */
#include "games/mk64/course_dressing.hpp"

#include <cassert>
#include <cmath>
#include <numbers>
#include <utility>

#include <glm/vec2.hpp>

#include "world/geometry_kit.hpp"

namespace dunevar::mk64 {

world::CourseMesh start_line_mesh(std::span<const glm::vec3> path, std::uint64_t texture) {
    assert(path.size() >= 4 && "a start line needs four path nodes");
    const glm::vec3 p = path[0];
    // Coinciding first nodes give no direction; the line then lies across z.
    const glm::vec3 d = world::unit_xz(path[3] - p, glm::vec3{0.0f, 0.0f, 1.0f});
    // The direction of travel turned a quarter in the ground plane: travel along +z gives +x. The
    // corners below then run anticlockwise seen from above.
    const glm::vec3 across{d.z, 0.0f, -d.x};
    const glm::vec3 lift{0.0f, 0.3f, 0.0f};
    world::CourseMesh mesh;
    mesh.texture = texture;
    mesh.overlay = 1;
    mesh.list_id = world::no_list_id;
    world::push_quad(mesh,
                     world::QuadCorners{p + across * 75.0f - d * 8.0f + lift, p - across * 75.0f - d * 8.0f + lift,
                                        p - across * 75.0f + d * 8.0f + lift, p + across * 75.0f + d * 8.0f + lift},
                     {glm::vec2{0, 0}, glm::vec2{1, 0}, glm::vec2{1, 1}, glm::vec2{0, 1}}, glm::vec4{1.0f});
    return mesh;
}

// The source gives up its sky objects and textures, so nothing should rely on them afterwards.
void take_sky(world::Course& to, world::Course& from) {
    to.sky = std::move(from.sky);
    to.sky_textures = std::move(from.sky_textures);
    to.clear_colour = from.clear_colour;
    to.sky_top = from.sky_top;
    to.sky_horizon = from.sky_horizon;
    to.sky_bottom = from.sky_bottom;
}

world::CourseMesh water_disc_mesh(float radius, float y, std::size_t segments, glm::vec4 colour) {
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    world::CourseMesh mesh;
    mesh.water = 1;
    mesh.list_id = world::no_list_id;
    mesh.vertices.reserve(3 * segments);
    const auto vertex = [&](glm::vec3 p) {
        world::CourseVertex v;
        v.r = colour.r;
        v.g = colour.g;
        v.b = colour.b;
        v.a = colour.a;
        v.u = 0.0f;
        v.v = 0.0f;
        v.pos = p;
        return v;
    };
    const auto rim = [&](std::size_t j) {
        // The last triangle asks for j = segments, a full turn, which closes the disc. Zero
        // segments never get here and give an empty mesh.
        const float angle = static_cast<float>(j) * two_pi / static_cast<float>(segments);
        return glm::vec3{radius * std::cos(angle), y, radius * std::sin(angle)};
    };
    for (std::size_t j = 0; j < segments; ++j) {
        mesh.vertices.push_back(vertex(glm::vec3{0.0f, y, 0.0f}));
        mesh.vertices.push_back(vertex(rim(j)));
        mesh.vertices.push_back(vertex(rim(j + 1)));
    }
    return mesh;
}

}  // namespace dunevar::mk64
