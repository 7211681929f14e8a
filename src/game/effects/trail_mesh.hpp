#pragma once
// The mechanism the trails and skid marks share: an effect entity owning
// one mesh in world coordinates that is rebuilt every frame from the
// vertices gathered during the frame.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/query.hpp"
#include "engine/transform.hpp"
#include "game/common/components.hpp"
#include "game/common/geometry.hpp"
#include "race/race.hpp"

namespace dunevar::game {

// One frame's trail vertices.
struct TrailBuffers {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec4> colours;  // linear RGBA
    std::vector<std::uint32_t> indices;

    // Four corners in order and their colours: two triangles.
    void add_quad(const std::array<glm::vec3, 4>& corners, const std::array<glm::vec4, 4>& colours);
};

// Replaces the mesh's data by the buffers, with one upward normal a vertex.
void write_trail_mesh(TrailBuffers buffers, engine::Mesh& mesh);

// An empty mesh the game keeps and rewrites.
engine::Mesh empty_trail_mesh();

// The flags every trail and skid material shares: white, unlit, both faces.
engine::StandardMaterial trail_material();

// Spawns a trail entity: the mesh under the identity transform, never culled,
// removed with the race screen; `shadows` false keeps it out of shadows.
engine::Entity spawn_trail_entity(engine::Commands& commands, engine::Handle<engine::Mesh> mesh,
                                  engine::Handle<engine::StandardMaterial> material, bool shadows);

// Where race effects are seen from: the single chase camera, else the origin.
using ChaseCameras = engine::Query<const engine::GlobalTransform, engine::With<ChaseCam>>;
glm::vec3 effect_camera_position(const ChaseCameras& cameras);

// Whether a human drives the kart in slot i.
bool human_driven(const race::Race& race, std::size_t i);

}  // namespace dunevar::game
