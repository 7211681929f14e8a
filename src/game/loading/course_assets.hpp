#pragma once
// The small conversions from course data to engine assets that the course
// preparation and the scenery need: a chunk's plain mesh to an engine mesh,
// a decoded cartridge texture to an image with its addressing, a decoded
// model to mesh parts, and the soft disc of the prop shadows.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "world/course_geometry.hpp"
#include "world/elements.hpp"

namespace dunevar::game::loading {

// One drawable part of a model: its mesh and its material.
using MeshPart = std::pair<engine::Handle<engine::Mesh>, engine::Handle<engine::StandardMaterial>>;

// The three stores the course assets go into.
struct AssetStores {
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<engine::StandardMaterial>& materials;
    engine::Assets<engine::Image>& images;
};

// The chunk's arrays moved into a mesh the renderer alone keeps.
engine::Mesh chunk_mesh(world::PreparedMesh mesh);

// A cartridge addressing mode as a sampler's.
engine::AddressMode address_mode(world::WrapMode wrap);

// An sRGB image of the texture, sampled with the two addressing modes. A
// texture without texels (or with fewer bytes than its size needs) becomes
// one white texel, so the renderer never reads past its data.
engine::Image course_texture_image(const world::DecodedTexture& texture, world::WrapMode wrap_s,
                                   world::WrapMode wrap_t);

// One part per mesh of the model, in order: vertex colours converted to
// linear, normals straight up, its texture; unlit, double-sided, without
// face culling and without fog.
std::vector<MeshPart> model_parts(const world::DecodedModel& model, AssetStores stores);

// White, the image as base colour (none: untextured), unlit, lit from both
// faces without culling; mask with cut-off 0.5 for cutout, blending for
// translucent.
engine::StandardMaterial unlit_material(engine::Handle<engine::Image> image, world::AlphaMode alpha, bool fog);

// A size x size white disc whose alpha falls off towards the rim.
engine::Image blob_texture(std::uint32_t size);

}  // namespace dunevar::game::loading
