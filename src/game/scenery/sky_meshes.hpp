#pragma once
// The meshes and the material the procedural skies draw with: planet spheres
// whose day and night sides are baked into vertex colours from a fixed light
// direction (the renderer does not light them), a flat ring, and the unlit
// material every sky picture is shown with.

#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"

namespace dunevar::game::sky {

// One colour per normal: grey from 0.08 on the dark side up to 1 where the
// normal meets `light` (not normalised here) at d >= 1 / 1.2. A zero normal
// counts as straight up.
std::vector<glm::vec4> shade_by_light(std::span<const glm::vec3> normals, const glm::vec3& light);

// The engine's UV sphere (64 sectors, 32 stacks) with shade_by_light colours.
engine::Mesh build_planet_sphere(float radius, const glm::vec3& light);

// A flat ring in the local XZ plane: 97 angle steps of an inner and an outer
// vertex (194 vertices, 576 indices), u from the inner to the outer edge, v
// once round. The first and last steps meet in the same place.
engine::Mesh build_ring_mesh(float inner, float outer);

// White, textured with `image`, unlit, both sides drawn, no fog.
engine::StandardMaterial sky_sprite_material(engine::Handle<engine::Image> image, engine::AlphaMode alpha_mode);

}  // namespace dunevar::game::sky
