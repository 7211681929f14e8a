#pragma once
// The day sky: a dome coloured from the course's two sky colours with a warm
// glow round a fixed sun, the sun as two additive glow quads, and two cloud
// shells whose pictures come from the sky seed. Everything hangs below one
// root that carries SkyDome, so the sky travels with the camera.

#include <cstdint>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/common/screen.hpp"

namespace dunevar::game::daysky {

// A cloud shell, turned about the vertical axis by rotate_sky_layers.
struct CloudLayer {
    float turn_rate = 0.0f;  // radians per second
};

// The sun's direction, normalised (0.45, 0.42, -0.62).
inline constexpr glm::vec3 sun_direction{0.515068412f, 0.480730504f, -0.709649801f};

// The dome's three colours from the course's top and horizon colours.
struct DaySkyPalette {
    glm::vec3 background;  // the horizon colour W, sRGB: the clear colour
    glm::vec3 horizon;     // W, linear
    glm::vec3 mid;         // M, linear
    glm::vec3 zenith;      // Z, linear
};
DaySkyPalette day_sky_palette(const glm::vec3& top_srgb, const glm::vec3& horizon_srgb);

// The dome colour at vertex position p (relative to the dome's centre): the
// horizon colour below the horizon, blending to mid at a quarter height and
// to the zenith overhead, plus the sun's glow. A zero p counts as up.
glm::vec4 day_sky_colour(const glm::vec3& p, const DaySkyPalette& palette, const glm::vec3& sun);

// A cloud shell's texture coordinates at vertex position p: u once round the
// horizon, v from 1 at the horizon (and everywhere below) to 0 overhead.
glm::vec2 sky_layer_uv(const glm::vec3& p);

// The classic dome's colour at p on a dome of radius 18000, from the course's
// top, horizon and lower colours, all linear.
glm::vec4 classic_sky_colour(const glm::vec3& p, const glm::vec3& top, const glm::vec3& horizon,
                             const glm::vec3& lower);

// The classic sky mode's plain gradient dome, for the scene set-ups: one
// SkyDome entity removed when `screen` is left (MenuCourse when
// `menu_course`), coloured by classic_sky_colour from the course's top,
// horizon and lower colours given in sRGB.
void spawn_classic_sky(engine::Commands& commands, const glm::vec3& top_srgb, const glm::vec3& horizon_srgb,
                       const glm::vec3& lower_srgb, engine::Assets<engine::Mesh>& meshes,
                       engine::Assets<engine::StandardMaterial>& materials, Screen screen, bool menu_course);

// Builds the day sky: adds its meshes, pictures and materials to the stores
// at once and queues the spawns; the root is removed when `screen` is left
// and carries MenuCourse when `menu_course`. Returns the background colour
// (sRGB) for the clear colour and the water's horizon.
glm::vec3 setup_day_sky(engine::Commands& commands, const glm::vec3& top_srgb, const glm::vec3& horizon_srgb,
                        std::uint32_t seed, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                        Screen screen, bool menu_course);

// Every frame on every screen: turns each cloud shell by its rate times the
// frame time (not capped), about the vertical axis.
void rotate_sky_layers(engine::Res<engine::Time> time, engine::Query<const CloudLayer, engine::Transform> layers);

}  // namespace dunevar::game::daysky
