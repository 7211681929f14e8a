#pragma once
// Boost trails: a human-driven SONIC or SHADOW leaves a flat speed streak
// while boosting, a translucent body in the character's colour with two
// glowing edge bands, fading within 0.65 s. Four meshes: a body and a glow
// mesh per character.

#include <array>
#include <deque>
#include <optional>
#include <vector>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "game/common/active_race.hpp"
#include "game/common/game_content.hpp"
#include "game/effects/trail_mesh.hpp"

namespace dunevar::game {

struct TrailSample {
    glm::vec3 pos{0.0f};   // centre line of the streak
    glm::vec3 side{0.0f};  // half-height vector
    float time = 0.0f;     // elapsed seconds when recorded
};

struct BoostTrail {
    std::deque<TrailSample> samples;
    std::optional<engine::Entity> owner;
};

struct BoostTrails {
    std::vector<BoostTrail> karts;                     // by kart index
    std::array<engine::Handle<engine::Mesh>, 4> meshes;  // SONIC body, SHADOW body, SONIC glow, SHADOW glow
};

// A sample's fade at `now`: 1 when new, 0 at 0.65 s.
float boost_fade(const TrailSample& s, float now);

// One quad between two samples: corners at k0 and k1 of each side vector,
// shifted by `offset`, alpha times each sample's fade squared.
void add_trail_quad(TrailBuffers& buffers, const TrailSample& a, const TrailSample& b, float k0, float k1,
                    glm::vec3 offset, glm::vec3 colour, float alpha, float now);

// The streak of one kart from its samples (and the head while emitting)
// into its character's body and glow buffers.
void draw_boost_streak(const std::deque<TrailSample>& samples, const std::optional<TrailSample>& head, bool shadow,
                       float scale_x, float now, TrailBuffers& body, TrailBuffers& glow);

void spawn_boost_trails(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                        engine::Assets<engine::StandardMaterial>& materials);

void update_boost_trails(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                         engine::Res<GameContent> content, engine::OptResMut<BoostTrails> trails,
                         engine::Query<engine::Entity, const Car, const engine::GlobalTransform> cars,
                         ChaseCameras cameras, engine::ResMut<engine::Assets<engine::Mesh>> meshes);

}  // namespace dunevar::game
