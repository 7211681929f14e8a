#pragma once
// The lightning item as the player sees it: the screen flickers for a moment
// and bolts run down onto the struck karts, fading out within 0.85 s. What the
// item does to the karts is the race's business; this only draws it.

#include <cstdint>
#include <span>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/commands.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/ui_node.hpp"
#include "game/common/active_race.hpp"
#include "game/effects/trail_mesh.hpp"

namespace dunevar::game {

struct LightningState {
    engine::Handle<engine::Mesh> bolt_mesh;
    float age = 2.0f;         // seconds since the last lightning
    std::uint8_t struck = 0;  // bit (kart & 7): struck by the last lightning
};

struct Flash {};  // the full-window flash node

inline constexpr std::uint8_t lightning_item = 8;

// Who the lightning of `user` strikes: every other human kart that holds no
// Star, is no ghost and is not respawning.
std::uint8_t struck_karts(const race::Race& race, std::size_t user);

// The flash colour `age` seconds after the lightning.
engine::Color flash_color(float age);

// The four twisting strands of one struck car at `position`, seen from
// `camera`, `age` seconds after the lightning.
void add_bolt(TrailBuffers& buffers, glm::vec3 position, glm::vec3 camera, float age);

void spawn_lightning(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                     engine::Assets<engine::StandardMaterial>& materials);

void update_lightning(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                      engine::OptResMut<LightningState> state,
                      engine::Query<const Car, const engine::Transform> cars,
                      engine::Query<const engine::Transform, engine::With<ChaseCam>> cameras,
                      engine::Query<engine::BackgroundColor, engine::With<Flash>> flashes,
                      engine::ResMut<engine::Assets<engine::Mesh>> meshes);

}  // namespace dunevar::game
