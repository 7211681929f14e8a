#pragma once
// The course's own conversions to engine assets: the stores the course
// preparation and the scenery fill, and a chunk's prepared arrays moved
// into an engine mesh. Textures, model parts, materials and the shadow blob
// come from the shared cartridge asset helpers.

#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "world/course_geometry.hpp"

namespace dunevar::game::loading {

// The three stores the course assets go into.
struct AssetStores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<engine::StandardMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

// The chunk's arrays moved into a mesh the renderer alone keeps. The
// colours were made linear with the rest of the geometry, off the main
// thread.
engine::Mesh chunk_mesh(world::PreparedMesh mesh);

}  // namespace dunevar::game::loading
