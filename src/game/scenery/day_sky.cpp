/*
 * Builds the sky from a course's colours in one of two ways. setup_day_sky derives a palette,
 * colours a dome vertex by vertex, and hangs dome, sun quads and cloud shells below one root;
 * rotate_sky_layers then finds the shells by their CloudLayer and turns them. spawn_classic_sky
 * makes a single dome with no moving layers. The domes blend in linear light, so sRGB inputs are
 * converted before a vertex is coloured.
 */
#include "game/scenery/day_sky.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/color.hpp"
#include "engine/shapes.hpp"
#include "engine/state.hpp"
#include "engine/visibility.hpp"
#include "game/common/components.hpp"
#include "game/scenery/sky_math.hpp"
#include "game/scenery/sky_meshes.hpp"
#include "game/scenery/sky_textures.hpp"

namespace dunevar::game::daysky {
namespace {

// Sets both the dome meshes' size and the height scale in classic_sky_colour, so the two stay
// matched. The sun quads and both cloud shells lie inside it.
constexpr float dome_radius = 18000.0f;
constexpr float sun_distance = 14400.0f;

glm::vec3 mix_towards(const glm::vec3& from, const glm::vec3& to, float t) { return (to - from) * t + from; }

glm::vec3 to_linear(const glm::vec3& c) {
    return {engine::srgb_to_linear(c.r), engine::srgb_to_linear(c.g), engine::srgb_to_linear(c.b)};
}

}  // namespace

DaySkyPalette day_sky_palette(const glm::vec3& top, const glm::vec3& horizon) {
    const glm::vec3 deep{0.16f, 0.40f, 0.92f};
    // The palette is mixed in sRGB and converted last. A top red of 0.40 gives a mid red of 0.292
    // and a zenith red of about 0.204.
    const glm::vec3 mid = (deep - top) * 0.45f + top;
    const glm::vec3 zenith{0.7f * mid.r, 0.8f * mid.g, std::min(1.05f * mid.b, 1.0f)};
    // Lifts the horizon colour, capped at 1: a red of 0.9 would reach 1.012. The clear colour and
    // the dome's horizon both come from this value, so they match.
    const glm::vec3 background{std::min(horizon.r * 1.08f + 0.04f, 1.0f), std::min(horizon.g * 1.06f + 0.04f, 1.0f),
                               std::min(horizon.b * 1.04f + 0.03f, 1.0f)};
    return {background, to_linear(background), to_linear(mid), to_linear(zenith)};
}

glm::vec4 day_sky_colour(const glm::vec3& p, const DaySkyPalette& palette, const glm::vec3& sun) {
    const glm::vec3 d = sky::normalize_or(p, glm::vec3(0.0f, 1.0f, 0.0f));
    const float h = std::max(d.y, 0.0f);
    glm::vec3 c;
    if (d.y < 0.0f) {
        c = palette.horizon;  // the whole lower half
    } else if (h < 0.25f) {
        // d is a unit vector, so h is the sine of the elevation and 0.25 is about 14.5 degrees up.
        // Here h * 4 runs from 0 to 1, and the next branch starts from mid at 0, so the colours
        // join at the boundary.
        c = mix_towards(palette.horizon, palette.mid, sky::pow_f32(h * 4.0f, 0.8f));
    } else {
        c = mix_towards(palette.mid, palette.zenith, sky::pow_f32((h - 0.25f) / 0.75f, 0.9f));
    }
    // Without the max, the even power would put a second glow opposite the sun. Straight at the
    // sun g is 0.35; 60 degrees away it is about 0.001. The sum is not capped, so a channel can
    // pass 1.
    const float g = sky::pow_f32(std::max(d.x * sun.x + d.y * sun.y + d.z * sun.z, 0.0f), 8.0f) * 0.35f;
    return {c.r + g, c.g + 0.9f * g, c.b + 0.7f * g, 1.0f};
}

glm::vec2 sky_layer_uv(const glm::vec3& p) {
    const glm::vec3 d = sky::normalize_or(p, glm::vec3(0.0f, 1.0f, 0.0f));
    // Maps the angle from -pi..pi to 0..1: +z gives 0.5 and +x gives 0.75. v follows height, not
    // angle, so 30 degrees up gives 0.5.
    const float u = std::atan2(d.x, d.z) / 6.2831855f + 0.5f;
    const float v = d.y < 0.0f ? 1.0f : 1.0f - d.y;
    return {u, v};
}

glm::vec4 classic_sky_colour(const glm::vec3& p, const glm::vec3& top, const glm::vec3& horizon,
                             const glm::vec3& lower) {
    const float e = p.y / dome_radius;
    // At y = 4500 e is 0.25 and the root makes the blend 0.5; at y = -2250 it is also 0.5, and
    // from y = -4500 down the lower colour stays.
    const glm::vec3 c = e >= 0.0f ? horizon + (top - horizon) * std::sqrt(e)
                                  : horizon + (lower - horizon) * std::min(-4.0f * e, 1.0f);
    return {c, 1.0f};
}

void spawn_classic_sky(engine::Commands& commands, const glm::vec3& top_srgb, const glm::vec3& horizon_srgb,
                       const glm::vec3& lower_srgb, engine::Assets<engine::Mesh>& meshes,
                       engine::Assets<engine::StandardMaterial>& materials, Screen screen, bool menu_course) {
    const glm::vec3 top = to_linear(top_srgb), horizon = to_linear(horizon_srgb), lower = to_linear(lower_srgb);
    engine::Mesh dome = engine::uv_sphere(dome_radius, 48, 24);
    dome.colors.resize(dome.positions.size());
    for (std::size_t i = 0; i < dome.positions.size(); ++i)
        dome.colors[i] = classic_sky_colour(dome.positions[i], top, horizon, lower);
    engine::EntityCommands entity = commands.spawn(
        engine::Mesh3d{meshes.add(std::move(dome))},
        engine::MeshMaterial3d<engine::StandardMaterial>{
            materials.add(sky::sky_sprite_material({}, engine::AlphaMode::opaque()))},
        engine::Transform{}, engine::Visibility::Inherited, SkyDome{}, engine::StateScoped<Screen>{screen});
    if (menu_course) entity.insert(MenuCourse{});
}

glm::vec3 setup_day_sky(engine::Commands& commands, const glm::vec3& top_srgb, const glm::vec3& horizon_srgb,
                        std::uint32_t seed, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                        Screen screen, bool menu_course) {
    engine::EntityCommands root_commands = commands.spawn(engine::Transform{}, engine::Visibility::Inherited,
                                                          SkyDome{}, engine::StateScoped<Screen>{screen});
    if (menu_course) root_commands.insert(MenuCourse{});
    const engine::Entity root = root_commands.id();

    const DaySkyPalette palette = day_sky_palette(top_srgb, horizon_srgb);

    engine::Mesh dome = engine::uv_sphere(dome_radius, 96, 48);
    dome.colors.resize(dome.positions.size());
    for (std::size_t i = 0; i < dome.positions.size(); ++i)
        dome.colors[i] = day_sky_colour(dome.positions[i], palette, sun_direction);
    // No picture: the vertex colours tint the white base.
    engine::StandardMaterial dome_material = sky::sky_sprite_material({}, engine::AlphaMode::opaque());
    commands
        .spawn(engine::Mesh3d{meshes.add(std::move(dome))},
               engine::MeshMaterial3d<engine::StandardMaterial>{materials.add(std::move(dome_material))},
               engine::Transform{})
        .set_parent(root);

    const engine::Handle<engine::Mesh> quad = meshes.add(engine::rectangle(1.0f, 1.0f));
    const engine::Handle<engine::Image> glow = images.add(sky::make_glow_texture(2.5f));
    const glm::vec3 sun_at = sun_direction * sun_distance;
    // A small strong core and a wide faint halo share one quad and one glow picture but need a
    // material each, as the strength sits in the emissive colour.
    for (auto [size, strength] : {std::pair{900.0f, 10.0f}, std::pair{4200.0f, 1.2f}}) {
        engine::StandardMaterial sun = sky::sky_sprite_material(glow, engine::AlphaMode::add());
        sun.base_color = engine::Color::linear(1.0f, 0.93f, 0.8f);
        sun.emissive = glm::vec4(strength, 0.93f * strength, 0.8f * strength, strength);
        commands
            .spawn(engine::Mesh3d{quad}, engine::MeshMaterial3d<engine::StandardMaterial>{materials.add(std::move(sun))},
                   sky::facing_origin(sun_at, size))
            .set_parent(root);
    }

    struct Shell {
        float radius;
        float cover;
        float turn_rate;
    };
    // The two shells turn at different rates so they drift against each other.
    constexpr Shell shells[] = {{16200.0f, 0.52f, 0.004f}, {15120.0f, 0.42f, 0.007f}};
    for (std::uint32_t layer = 0; layer < 2; ++layer) {
        const Shell& s = shells[layer];
        // The offset gives each layer its own seed: 5 becomes 5 and 82.
        const engine::Handle<engine::Image> picture =
            images.add(sky::make_cloud_texture(seed + 77u * layer, glm::vec3(1.0f, 0.99f, 0.97f), s.cover));
        engine::Mesh shell = engine::uv_sphere(s.radius, 96, 48);
        // uvs is overwritten without a resize, so uv_sphere must supply one entry per position.
        for (std::size_t i = 0; i < shell.positions.size(); ++i) shell.uvs[i] = sky_layer_uv(shell.positions[i]);
        commands
            .spawn(engine::Mesh3d{meshes.add(std::move(shell))},
                   engine::MeshMaterial3d<engine::StandardMaterial>{
                       materials.add(sky::sky_sprite_material(picture, engine::AlphaMode::blend()))},
                   engine::Transform{}, CloudLayer{s.turn_rate})
            .set_parent(root);
    }
    return palette.background;
}

void rotate_sky_layers(engine::Res<engine::Time> time, engine::Query<const CloudLayer, engine::Transform> layers) {
    const float delta = time->delta_secs();
    for (auto [layer, transform] : layers) {
        const float half = layer.turn_rate * delta * 0.5f;
        // A rotation quaternion holds half the angle; w comes first and y is the axis. At 0.004
        // radians per second a full turn takes about 26 minutes.
        transform->rotation = glm::quat(std::cos(half), 0.0f, std::sin(half), 0.0f) * transform->rotation;
    }
}

}  // namespace dunevar::game::daysky
