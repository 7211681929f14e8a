#pragma once
// The GLSL of the renderer: the mesh program (standard material or an
// extension's fragment function over the same inputs), the post passes
// (bloom down and up the mip chain, tonemapping) and the interface quads.
// The uniform blocks are described as field lists so the C++ side writes
// them with the same layout the shaders read.

#include <span>
#include <string>

#include "engine/material.hpp"
#include "engine/std140.hpp"

namespace engine::gl::shaders {

// Binding points of the uniform blocks.
inline constexpr unsigned view_binding = 0;
inline constexpr unsigned material_binding = 1;
inline constexpr unsigned extension_binding = 2;

// The per-view block; field order is the index used when writing it.
enum ViewField : std::size_t {
    ViewClipFromWorld,
    ViewPosition,      // xyz, w = exposure
    ViewFogColor,      // linear rgba
    ViewFogLight,      // directional glow colour, a = amount
    ViewFog,           // start, end, exponent, on (1/0)
    ViewLightDirection,  // towards the light, w = 1 when there is a light
    ViewLight,         // colour x lux
    ViewAmbient,       // colour x brightness
    ViewGlobals,       // time, depth remap (1 without clip control), 0, 0
};
std::span<const UniformField> view_fields();

enum MaterialField : std::size_t {
    MatBaseColor,
    MatEmissive,
    MatPbr,    // perceptual roughness, metallic, reflectance, alpha cutoff
    MatFlags,  // alpha mode, unlit, fog, double-sided
    MatTexture,  // has base colour texture, 0, 0, 0
    MatUvU,    // uv transform row for u
    MatUvV,    // uv transform row for v
};
std::span<const UniformField> material_fields();

// Alpha modes as the shaders number them.
inline constexpr int alpha_opaque = 0, alpha_mask = 1, alpha_blend = 2, alpha_add = 3;

std::string mesh_vertex();
// The standard material's fragment shader, or an extension's.
std::string mesh_fragment(const MaterialExtensionInfo* extension);

extern const char* const fullscreen_vertex;
extern const char* const bloom_downsample_fragment;
extern const char* const bloom_upsample_fragment;
extern const char* const tonemap_fragment;
extern const char* const ui_vertex;
extern const char* const ui_fragment;

}  // namespace engine::gl::shaders
