#pragma once
// The water material: the course's own water texture under rolling waves
// from a height field, a fresnel reflection of a two-colour sky, the planar
// reflection of the reflection camera, sun glints that bloom and a soft
// sparkle near the viewer. Water is not lit by the scene lights.
//
// The track build marks a water mesh with WaterSurface; convert_water_surfaces
// gives it its own water material (on render layer 2 only, so the
// reflection camera never sees water) and scroll_water slides the texture of
// flowing water.

#include <optional>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/material.hpp"
#include "engine/query.hpp"
#include "engine/render.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"

namespace dunevar::game::water {

struct WaterReflection;

// The shader's uniform block, 144 bytes.
struct WaterParams {
    glm::vec4 deep{0.02f, 0.12f, 0.2f, 0.55f};  // rgb: deep tint; a: how much texture shows through
    glm::vec4 sky_top{0.0f, 0.0f, 0.0f, 1.0f};      // linear
    glm::vec4 sky_horizon{0.0f, 0.0f, 0.0f, 1.0f};  // linear
    glm::vec4 sun{0.0f, 1.0f, 0.0f, 6.0f};          // xyz: unit, towards the sun; w: glint strength
    glm::mat4 reflection_matrix{1.0f};              // world -> reflection camera clip space
    glm::vec4 reflection{0.0f};                     // x: 1 while planar reflections are on
};

struct WaterExt {
    WaterParams params;
    engine::Handle<engine::Image> reflection_image;  // empty: white

    static const engine::MaterialExtensionInfo& info();
    void write_uniforms(engine::UniformBlockWriter& out) const;
    std::vector<engine::Handle<engine::Image>> textures() const { return {reflection_image}; }
};

using WaterMaterial = engine::ExtendedMaterial<WaterExt>;

// The sky the water reflects, set by the scene set-ups with the sky they
// build: sRGB colours overhead and at the horizon, and the direction towards
// the sun (any length).
struct WaterLook {
    glm::vec3 top_color{0.35f, 0.55f, 0.9f};
    glm::vec3 horizon_color{0.75f, 0.85f, 0.95f};
    glm::vec3 sun_direction{0.4f, 0.55f, 0.3f};
};

// Marks a course mesh (Mesh3d + a standard material) as water; the value is
// the texture's scroll speed in texture lengths per second (0: still).
struct WaterSurface {
    float speed = 0.0f;
};

// Scrolls the texture of a flowing water mesh.
struct WaterScroll {
    engine::Handle<WaterMaterial> material;
    float speed = 0.0f;
};

// The water material over a copy of `base`: the sky of `look` (the
// defaults without one) and the reflection's matrix and image when there
// is a reflection camera; reflections start off until the camera turns
// them on.
WaterMaterial make_water_material(const engine::StandardMaterial& base, const WaterLook* look,
                                  const WaterReflection* reflection);

// The texture offset along v after `elapsed` seconds, in [0, 1).
float water_scroll_offset(float speed, float elapsed);

// Every frame, every screen.
void convert_water_surfaces(
    engine::Query<engine::Entity, const engine::MeshMaterial3d<engine::StandardMaterial>, const WaterSurface,
                  engine::Added<WaterSurface>>
        surfaces,
    engine::OptRes<WaterLook> look, engine::OptRes<WaterReflection> reflection,
    engine::ResMut<engine::Assets<engine::StandardMaterial>> standard,
    engine::ResMut<engine::Assets<WaterMaterial>> water, engine::Commands commands);

// Every frame, every screen.
void scroll_water(engine::OptRes<engine::Time> time, engine::Query<const WaterScroll> scrolls,
                  engine::ResMut<engine::Assets<WaterMaterial>> water);

}  // namespace dunevar::game::water
