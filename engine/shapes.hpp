#pragma once
// Mesh builders for the primitive shapes scenes are made of. Every shape
// has positions, outward unit normals, texture coordinates and 32-bit
// indices; triangles wind counter-clockwise seen from outside. Texture v
// runs downwards (v = 0 at the top of a picture).

#include <cstdint>

#include <glm/glm.hpp>

#include "engine/mesh.hpp"

namespace engine {

// Latitude-longitude sphere centred on the origin: (stacks + 1) rings of
// (sectors + 1) vertices from the top pole down (the seam column repeats),
// u = sector / sectors once around the vertical axis, v = stack / stacks
// from 0 at the top pole to 1 at the bottom one. At least 3 sectors and 2
// stacks.
Mesh uv_sphere(float radius, std::uint32_t sectors, std::uint32_t stacks,
               RenderAssetUsage usage = RenderAssetUsage::Default);

// Box centred on the origin with the given half extents; four vertices per
// face, so each face has its own normal and the full texture.
Mesh cuboid(const glm::vec3& half_extents, RenderAssetUsage usage = RenderAssetUsage::Default);

// Upright cylinder (axis +Y) from y = -half_height to +half_height, with
// both caps; `resolution` segments around (at least 3).
Mesh cylinder(float radius, float half_height, std::uint32_t resolution,
              RenderAssetUsage usage = RenderAssetUsage::Default);

// Upright cone: base circle at y = -height / 2 (capped), tip at +height / 2.
Mesh cone(float radius, float height, std::uint32_t resolution,
          RenderAssetUsage usage = RenderAssetUsage::Default);

// Flat square in the XZ plane facing +Y, half_size.x across X and
// half_size.y across Z.
Mesh plane(const glm::vec2& half_size, RenderAssetUsage usage = RenderAssetUsage::Default);

// Flat rectangle in the XY plane facing +Z, width across X and height up Y,
// centred on the origin (a 1 x 1 rectangle is the usual sprite quad).
Mesh rectangle(float width, float height, RenderAssetUsage usage = RenderAssetUsage::Default);

}  // namespace engine
