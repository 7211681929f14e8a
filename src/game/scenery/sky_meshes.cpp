/*
 * Builds the geometry and material values for sky objects and returns them by value, keeping no
 * state and registering nothing as an asset. Shading is worked out once, when a sphere is built:
 * its normals go through shade_by_light and come back as vertex colours. The ring is written
 * vertex by vertex instead, and carries no colours.
 */
#include "game/scenery/sky_meshes.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/shapes.hpp"

namespace dunevar::game::sky {

std::vector<glm::vec4> shade_by_light(std::span<const glm::vec3> normals, const glm::vec3& light) {
    std::vector<glm::vec4> colours;
    colours.reserve(normals.size());
    for (const glm::vec3& n : normals) {
        const float r = 1.0f / std::sqrt((n.x * n.x + n.y * n.y) + n.z * n.z);
        // A zero normal makes r infinite, which the finite test catches before it can spread NaN
        // into the colours.
        const glm::vec3 u = std::isfinite(r) && r > 0.0f ? glm::vec3(n.x * r, n.y * r, n.z * r) : glm::vec3(0, 1, 0);
        // With d = 0.5 the grey is 0.6 * 0.92 + 0.08 = 0.632; any negative d gives 0.08.
        const float d = ((u.x * light.x) + (u.y * light.y)) + (u.z * light.z);
        // The night side keeps a little light so the disc still reads.
        const float s = (std::min(std::max(d * 1.2f, 0.0f), 1.0f) * 0.92f) + 0.08f;
        colours.emplace_back(s, s, s, 1.0f);
    }
    return colours;
}

engine::Mesh build_planet_sphere(float radius, const glm::vec3& light) {
    engine::Mesh mesh = engine::uv_sphere(radius, 64, 32);
    // The light is in the mesh's own space, so rotating the entity turns the lit side with it.
    mesh.colors = shade_by_light(mesh.normals, light);
    return mesh;
}

engine::Mesh build_ring_mesh(float inner, float outer) {
    constexpr std::uint32_t steps = 96;
    engine::Mesh mesh;
    mesh.positions.reserve(2 * (steps + 1));
    mesh.normals.assign(2 * (steps + 1), glm::vec3(0.0f, 1.0f, 0.0f));
    mesh.uvs.reserve(2 * (steps + 1));
    std::vector<std::uint32_t> indices;
    indices.reserve(6 * steps);
    // The closing step repeats the first angle so that v can reach 1; reusing the first pair would
    // run v backwards across the last segment.
    for (std::uint32_t i = 0; i <= steps; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(steps);
        const float theta = u * 6.2831855f;
        const float s = std::sin(theta);
        const float c = std::cos(theta);
        mesh.positions.emplace_back(inner * c, 0.0f, inner * s);
        mesh.positions.emplace_back(c * outer, 0.0f, s * outer);
        mesh.uvs.emplace_back(0.0f, u);
        mesh.uvs.emplace_back(1.0f, u);
        if (i < steps) {
            const std::uint32_t a = 2 * i;
            // Even vertices are inner and odd ones outer, so step 0 joins 0, 1, 3 and 0, 3, 2. The
            // last pair starts no segment.
            indices.insert(indices.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
        }
    }
    mesh.indices = std::move(indices);
    return mesh;
}

engine::StandardMaterial sky_sprite_material(engine::Handle<engine::Image> image, engine::AlphaMode alpha_mode) {
    engine::StandardMaterial m;
    m.base_color = engine::Color::linear(1.0f, 1.0f, 1.0f);
    m.base_color_texture = std::move(image);
    m.alpha_mode = alpha_mode;
    m.unlit = true;
    m.double_sided = true;
    // With culling off, a quad shows whichever of its faces is turned to the viewer.
    m.cull_mode = std::nullopt;
    m.fog_enabled = false;
    return m;
}

}  // namespace dunevar::game::sky
