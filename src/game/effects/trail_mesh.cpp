/*
 * Gathers coloured quads into buffers and shows them through one mesh entity on the Race screen.
 * The entity is spawned around an empty mesh; later a caller fills a TrailBuffers with add_quad
 * and passes it to write_trail_mesh, which replaces the mesh's whole contents. The last two
 * functions answer questions the effects ask: where the camera is and whether a human drives a
 * kart.
 */
#include "game/effects/trail_mesh.hpp"

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/light.hpp"
#include "engine/state.hpp"
#include "engine/visibility.hpp"
#include "game/common/screen.hpp"

namespace dunevar::game {

void TrailBuffers::add_quad(const std::array<glm::vec3, 4>& corners, const std::array<glm::vec4, 4>& quad_colours) {
    // Read before the corners go in. The second quad has base 4 and indices 4, 5, 6, 4, 6, 7.
    const auto base = static_cast<std::uint32_t>(positions.size());
    positions.insert(positions.end(), corners.begin(), corners.end());
    colours.insert(colours.end(), quad_colours.begin(), quad_colours.end());
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void write_trail_mesh(TrailBuffers buffers, engine::Mesh& mesh) {
    // Sized before the positions are moved out, since afterwards their count would be lost.
    mesh.normals.assign(buffers.positions.size(), glm::vec3(0.0f, 1.0f, 0.0f));
    mesh.positions = std::move(buffers.positions);
    mesh.colors = std::move(buffers.colours);
    mesh.indices = std::move(buffers.indices);
}

engine::Mesh empty_trail_mesh() {
    engine::Mesh mesh(engine::RenderAssetUsage::Default);
    mesh.indices = std::vector<std::uint32_t>{};
    return mesh;
}

engine::StandardMaterial trail_material() {
    engine::StandardMaterial m;
    // White leaves the vertex colours unchanged.
    m.base_color = engine::Color::white();
    m.unlit = true;
    m.double_sided = true;
    m.cull_mode.reset();
    return m;
}

engine::Entity spawn_trail_entity(engine::Commands& commands, engine::Handle<engine::Mesh> mesh,
                                  engine::Handle<engine::StandardMaterial> material, bool shadows) {
    // The identity transform makes vertex positions world positions. Culling is off because the
    // mesh is rewritten as it grows, so bounds taken earlier could hide it.
    auto e = commands.spawn(engine::Mesh3d{std::move(mesh)},
                            engine::MeshMaterial3d<engine::StandardMaterial>{std::move(material)},
                            engine::Transform{}, engine::Visibility::Inherited, engine::NoFrustumCulling{},
                            engine::StateScoped<Screen>{Screen::Race});
    if (!shadows) e.insert(engine::NotShadowCaster{}).insert(engine::NotShadowReceiver{});
    return e.id();
}

glm::vec3 effect_camera_position(const ChaseCameras& cameras) {
    const auto camera = cameras.single();
    // Without a single camera, distances are measured from the world origin.
    return camera ? (*camera).translation() : glm::vec3(0.0f);
}

bool human_driven(const race::Race& race, std::size_t i) {
    // The range test comes first and keeps karts[i] in bounds.
    return i < race.karts.size() && (race.karts[i].driver == kart::DriverMode::Human || race.humans.contains(i));
}

}  // namespace dunevar::game
