#pragma once
// What every particle of a race is drawn with: one quad and four materials
// over a soft round blob. Smoke and dust are blended; sparks and boost
// flames add their light.

#include <cstdint>
#include <vector>

#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"

namespace dunevar::game {

struct ParticleAssets {
    engine::Handle<engine::Mesh> quad;  // 1 x 1, facing +Z
    engine::Handle<engine::StandardMaterial> smoke;
    engine::Handle<engine::StandardMaterial> spark;
    engine::Handle<engine::StandardMaterial> dust;
    engine::Handle<engine::StandardMaterial> flame;
};

// The blob texture of the particles: white, alpha falling from the centre.
std::vector<std::uint8_t> particle_texels();

// The quad, the 64 x 64 blob texture (kept on the renderer's side only)
// and the four materials: unlit, drawn from both faces, fogged.
ParticleAssets make_particle_assets(engine::Assets<engine::Mesh>& meshes,
                                    engine::Assets<engine::StandardMaterial>& materials,
                                    engine::Assets<engine::Image>& images);

}  // namespace dunevar::game
