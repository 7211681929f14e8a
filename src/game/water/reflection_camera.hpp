#pragma once
// The water reflection camera: a second 3-D camera at the mirror image of
// the view camera below the plane y = 0, rendering layer 0 (never the
// water) into a 512 x 512 half-float image, with its near plane replaced by
// the water plane so that nothing under the water shows in the mirror.
// Reflections are on only on the sea course, on the menu and race screens,
// outside performance mode and outside a lobby that has not launched; the
// image is re-rendered at most every 0.05 s.

#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "engine/camera.hpp"
#include "engine/image.hpp"
#include "engine/query.hpp"
#include "engine/render.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/common/components.hpp"
#include "game/common/network_client.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"
#include "game/water/water_material.hpp"

namespace dunevar::game::water {

inline constexpr std::uint32_t reflection_size = 512;
inline constexpr std::uint64_t sea_course = 23;
inline constexpr float reflection_interval = 0.05f;  // seconds between re-renders

// Marks the reflection camera.
struct ReflectionCam {};

struct WaterReflection {
    glm::mat4 matrix{1.0f};  // clip from world at the last re-render
    engine::Handle<engine::Image> image;
    float timer = 1.0f;    // seconds since the last re-render
    bool enabled = false;  // reflections were on in the previous frame
};

// The view camera's perspective with its near plane moved onto the water.
// The camera renders with `clip` (kept by the engine as a custom projection
// with base's far distance); the projection never follows the target's
// aspect ratio.
struct MirrorProjection {
    engine::PerspectiveProjection base;
    glm::mat4 clip{1.0f};

    engine::Projection projection() const { return engine::CustomProjection{clip, base.far}; }
    // "MirrorProjection { base: .., clip: .. }"
    std::string debug_text() const;
};

// The view camera mirrored in the plane y = 0, unit scale.
engine::Transform mirror_transform(const engine::Transform& view);

// `clip_from_view` with its near plane replaced by the plane y = 0.1 of the
// world, for a camera whose world matrix is `world_from_view`; unchanged
// when the plane meets the view at a grazing angle.
glm::mat4 mirror_clip_from_view(const glm::mat4& clip_from_view, const glm::mat4& world_from_view);

// Whether planar reflections are on this frame.
bool reflections_enabled(Screen screen, std::uint64_t course, bool performance, const NetworkClient* client);

// Start-up: the render target, the inactive camera and WaterReflection.
void spawn_reflection_camera(engine::Commands commands, engine::ResMut<engine::Assets<engine::Image>> images);

using ReflectionCameras =
    engine::Query<engine::Entity, engine::Transform, engine::Projection, engine::Camera, engine::With<ReflectionCam>>;
using ChaseViews =
    engine::Query<const engine::Transform, const engine::Projection, engine::With<ChaseCam>, engine::Without<ReflectionCam>>;
using MenuViews =
    engine::Query<const engine::Transform, const engine::Projection, engine::With<MenuCam>, engine::Without<ReflectionCam>>;

// Every frame, every screen.
void update_reflection_camera(engine::OptRes<engine::Time> time, engine::OptRes<RaceRequest> request,
                              engine::OptRes<engine::State<Screen>> screen, engine::OptRes<GameSettings> settings,
                              engine::OptRes<NetworkClient> client, engine::OptResMut<WaterReflection> reflection,
                              ReflectionCameras cameras, ChaseViews chase, MenuViews menu,
                              engine::ResMut<engine::Assets<WaterMaterial>> water, engine::Commands commands);

}  // namespace dunevar::game::water
