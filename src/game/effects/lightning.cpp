/*
 * Plays the lightning effect from one clock, LightningState::age. spawn_lightning sets up the bolt
 * mesh, the flash node and the state, with an age past both effect times so that nothing shows at
 * first. update_lightning advances the age, restarts it when a lightning item is used and records
 * who was struck, then derives the flash colour and the bolts from it. All struck cars share one
 * mesh, rebuilt every frame.
 */
#include "game/effects/lightning.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "engine/button.hpp"
#include "engine/light.hpp"
#include "engine/state.hpp"
#include "engine/visibility.hpp"
#include "game/common/screen.hpp"

namespace dunevar::game {
namespace {

constexpr float flash_time = 0.42f;
constexpr float bolt_time = 0.85f;
constexpr float bolt_range = 2200.0f;
constexpr float bolt_height = 65.0f;
constexpr float half_width = 0.8f;
constexpr int strand_points = 12;
constexpr glm::vec4 bolt_colour_rgb{1.0f, 0.96f, 0.3f, 1.0f};

}  // namespace

std::uint8_t struck_karts(const race::Race& race, std::size_t user) {
    std::uint8_t struck = 0;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        const kart::RaceKart& k = race.karts[i];
        // The bit is the index modulo 8, and update_lightning has to test it the same way: kart 3
        // sets the value 8.
        if (i != user && human_driven(race, i) && k.star <= 0.0f && k.ghost <= 0.0f && k.respawning <= 0.0f)
            struck |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return struck;
}

engine::Color flash_color(float age) {
    // Written as a negation so that an age that is not a number also gives the clear colour.
    if (!(age < flash_time)) return engine::Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.0f);
    // Eighteen steps a second, cycling yellow, dark, white: age 0.1 gives 1.8, cut to 1, the dark
    // one. The flash ends during the eighth step.
    switch (static_cast<int>(18.0f * age) % 3) {
        case 0: return engine::Color::srgba(1.0f, 0.95f, 0.1f, 0.3f);
        case 1: return engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.36f);
        default: return engine::Color::srgba(1.0f, 1.0f, 1.0f, 0.4f);
    }
}

void add_bolt(TrailBuffers& buffers, glm::vec3 position, glm::vec3 camera, float age) {
    // Fades linearly, to 0.5 at 0.425 s. Callers stop at bolt_time, past which this would turn
    // negative.
    const float alpha = std::min(1.0f - age / bolt_time, 1.0f);
    const glm::vec4 colour(glm::vec3(bolt_colour_rgb), alpha);
    for (int j = 0; j < 4; ++j) {
        // The strands stand a quarter turn apart and rotate together at 13 radians per second.
        const float theta = static_cast<float>(j) * std::numbers::pi_v<float> / 2.0f + 13.0f * age;
        glm::vec3 a = position + glm::vec3(0.0f, bolt_height, 0.0f);
        for (int i = 1; i <= strand_points; ++i) {
            const float t = static_cast<float>(i) / strand_points;
            // The jitter comes from the point, the strand and the age, not from random numbers. As
            // it is multiplied by t, the strands leave one point 65 units up and end 5 to 15 units
            // out, 2 units above the position.
            const float r = 10.0f + 5.0f * std::sin(31.0f * i + 13.0f * j + 90.0f * age);
            const glm::vec3 b = position + glm::vec3(t * r * std::cos(theta), bolt_height * (1.0f - t) + 2.0f,
                                                     t * r * std::sin(theta));
            // Perpendicular to both the segment and the view towards it, so the flat strip turns
            // its full 1.6 units of width to the camera. A segment pointing straight at the camera
            // gives no such direction and takes the x axis.
            const glm::vec3 e =
                try_normalize(glm::cross(b - a, camera - (a + b) * 0.5f)).value_or(glm::vec3(1.0f, 0.0f, 0.0f)) *
                half_width;
            // Corners A-e, A+e, B-e, B+e: triangles (0, 1, 2) and (2, 1, 3).
            const auto n = static_cast<std::uint32_t>(buffers.positions.size());
            // n was read before this insert, so it is the index of this segment's first corner:
            // the second segment of an empty buffer starts at 4 and uses 4, 5, 6 and 6, 5, 7.
            buffers.positions.insert(buffers.positions.end(), {a - e, a + e, b - e, b + e});
            buffers.colours.insert(buffers.colours.end(), 4, colour);
            buffers.indices.insert(buffers.indices.end(), {n, n + 1, n + 2, n + 2, n + 1, n + 3});
            a = b;
        }
    }
}

void spawn_lightning(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                     engine::Assets<engine::StandardMaterial>& materials) {
    engine::Handle<engine::Mesh> mesh = meshes.add(empty_trail_mesh());
    engine::StandardMaterial material;
    material.base_color = engine::Color::white();
    material.emissive = {2.0f, 1.5f, 0.2f, 1.0f};
    material.unlit = true;
    material.alpha_mode = engine::AlphaMode::blend();
    material.cull_mode.reset();
    material.fog_enabled = false;
    material.double_sided = false;
    // The transform stays at identity because add_bolt writes the cars' positions straight into
    // the vertices. Culling is off since the mesh starts empty and its extent changes with every
    // strike.
    commands.spawn(engine::Mesh3d{mesh}, engine::MeshMaterial3d<engine::StandardMaterial>{materials.add(material)},
                   engine::Transform{}, engine::Visibility::Inherited, engine::NoFrustumCulling{},
                   engine::NotShadowCaster{}, engine::StateScoped<Screen>{Screen::Race});

    engine::UiNode node;
    node.width = engine::Val::percent(100.0f);
    node.height = engine::Val::percent(100.0f);
    // The node covers the whole window, so it has to let pointer input through to what lies
    // beneath.
    commands.spawn(node, engine::BackgroundColor{engine::Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.0f)},
                   engine::ZIndex{1}, engine::FocusPolicy::Pass, Flash{}, engine::StateScoped<Screen>{Screen::Race});
    commands.insert_resource(LightningState{mesh, 2.0f, 0});
}

void update_lightning(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                      engine::OptResMut<LightningState> state,
                      engine::Query<const Car, const engine::Transform> cars,
                      engine::Query<const engine::Transform, engine::With<ChaseCam>> cameras,
                      engine::Query<engine::BackgroundColor, engine::With<Flash>> flashes,
                      engine::ResMut<engine::Assets<engine::Mesh>> meshes) {
    if (!state || !active) return;
    // Advanced before the events are read, so a new strike is drawn from age 0.
    state->age += time->delta_secs();
    const race::Race& race = active->race;
    // With several lightnings in one frame the last one decides the struck karts.
    for (const network::ItemEvent& event : race.events) {
        const auto* used = std::get_if<network::item_event::Used>(&event);
        if (used == nullptr || used->item != lightning_item) continue;
        state->age = 0.0f;
        // Fixed at the moment of the strike: a kart that picks up a Star afterwards keeps its bolt
        // until it fades.
        state->struck = struck_karts(race, used->kart);
    }

    const engine::Color flash = flash_color(state->age);
    for (engine::Mut<engine::BackgroundColor> background : flashes) background.set_if_neq(engine::BackgroundColor{flash});

    const auto camera_found = cameras.single();
    // Without a camera the origin stands in, for both the range check and the facing of the
    // strips.
    const glm::vec3 camera = camera_found ? (*camera_found).translation : glm::vec3(0.0f);
    TrailBuffers buffers;
    if (state->age < bolt_time) {
        for (auto [car, transform] : cars) {
            if ((state->struck & (1u << (car.kart % 8))) == 0) continue;
            if (glm::distance(transform.translation, camera) > bolt_range) continue;
            add_bolt(buffers, transform.translation, camera, state->age);
        }
    }
    // Written even when no bolt is due, which clears the last ones from the mesh.
    if (engine::Mesh* mesh = meshes->get_mut(state->bolt_mesh)) write_trail_mesh(std::move(buffers), *mesh);
}

}  // namespace dunevar::game
