/*
 * Keeps windows and scene cameras in line with the performance setting and the network state, and
 * creates and reports those cameras. The settings system compares the wanted state with what each
 * camera has on every frame, so cameras spawned later are brought into line too. Component
 * additions and removals go through commands, while existing values are changed in place.
 */
#include "game/common/graphics.hpp"

#include <string>

#include "base/text.hpp"
#include "engine/log.hpp"

namespace dunevar::game {
namespace {

constexpr std::string_view graphics_target = "dunevar::game::graphics";
constexpr std::string_view game_target = "dunevar::game";

// Shared by new cameras and the menu camera's restore path, so both see the same layers.
engine::RenderLayers scene_layers() { return engine::RenderLayers::layer(0).with(2); }

}  // namespace

// Despite its name, this is the bloom used when performance mode is off; switching the mode on
// removes it.
engine::Bloom performance_bloom() {
    engine::Bloom b;
    b.intensity = 0.12f;
    b.low_frequency_boost = 0.7f;
    b.low_frequency_boost_curvature = 0.95f;
    b.high_pass_frequency = 1.0f;
    b.prefilter.threshold = 0.9f;
    b.prefilter.threshold_softness = 0.35f;
    b.composite_mode = engine::BloomCompositeMode::EnergyConserving;
    b.max_mip_dimension = 512;
    b.scale = glm::vec2(1.0f, 1.0f);
    return b;
}

void apply_performance_mode(engine::Res<GameSettings> settings, engine::OptRes<NetworkClient> client,
                            engine::Local<bool> applied, engine::Query<engine::Window> windows, SceneCameras cameras,
                            engine::Commands commands) {
    const bool performance = settings->performance;
    if (performance != *applied) {
        // The window is written only at the moment the mode is switched on, so a later resize is
        // not undone every frame.
        if (performance) {
            for (engine::Mut<engine::Window> window : windows) {
                window->resolution.set_scale_factor_override(1.0f);
                window->resolution.set_physical(1280, 720);
            }
        }
        engine::log_info(graphics_target, "Graphics performance mode: {}", performance);
        *applied = performance;
    }

    const bool online = client && client->online();
    const bool plain = !performance && !online;  // full scene, bloom and all
    const engine::Msaa msaa{performance ? 1u : 4u};
    for (auto [entity, camera, layers, samples, has_bloom, menu, race, turntable] : cameras) {
        // Cameras without one of the three roles are left untouched.
        if (!menu && !race && !turntable) continue;
        if (samples) {
            samples.set_if_neq(msaa);
        } else {
            commands.entity(entity).insert(msaa);
        }
        // In performance mode or online the menu camera stays but draws no scene layer. The
        // has_bloom tests here and below keep the component from being added or removed again each
        // frame.
        if (menu) {
            layers.set_if_neq(plain ? scene_layers() : engine::RenderLayers::none());
            if (plain && !has_bloom) commands.entity(entity).insert(performance_bloom());
            if (!plain && has_bloom) commands.entity(entity).remove<engine::Bloom>();
        } else if (race) {
            // Unlike the menu, the race camera ignores the network state and keeps its bloom
            // online.
            if (!performance && !has_bloom) commands.entity(entity).insert(performance_bloom());
            if (performance && has_bloom) commands.entity(entity).remove<engine::Bloom>();
        } else if (camera->is_active == online) {
            // Reached only when the flag equals online, which is the wrong way round for a preview
            // that runs offline only, so it is written just when it must flip.
            camera->is_active = !online;
        }
    }
}

void log_scene_cameras(engine::Res<engine::State<Screen>> screen, engine::OptRes<NetworkClient> client,
                       engine::Query<engine::Entity, engine::With<ChaseCam>, engine::With<engine::Camera>> race_cameras,
                       engine::Query<engine::Entity, engine::With<MenuCam>, engine::With<engine::Camera>> menu_cameras) {
    if (!screen.is_changed() || !engine::log_enabled(engine::LogLevel::Info, game_target)) return;
    std::optional<std::uint64_t> player;
    // The slot is read only after the welcome, and counts from 0: slot 0 is logged as player 1.
    if (client && client->welcomed()) player = *client->connection->session.slot + 1;
    engine::log_info(game_target, "Scene {}: {} race cameras, {} menu cameras, player {}", screen_name(screen->get()),
                     race_cameras.count(), menu_cameras.count(),
                     base::debug_optional(player, [](std::uint64_t n) { return std::to_string(n); }));
}

// Adds no ChaseCam or MenuCam marker; until the caller puts one on the returned entity,
// log_scene_cameras does not count it.
engine::Entity spawn_scene_camera(engine::Commands& commands, const RaceRequest& request, Screen screen,
                                  const engine::Transform& transform) {
    engine::Camera camera;
    // Without a target in the request the camera keeps its default one.
    if (request.target) camera.target = *request.target;
    return commands
        .spawn(engine::Camera3d{}, camera, transform, scene_layers(), engine::IsDefaultUiCamera{},
               engine::StateScoped<Screen>{screen})
        .id();
}

}  // namespace dunevar::game
