#pragma once
// The space sky: a nebula-and-star dome, a sun, three planets lit from it
// (the largest ringed, each with a soft halo), 140 twinkling stars and a
// meteor shower, all from one seed and all below one root that carries
// SkyDome and CosmosRig. update_cosmos brings it to life.

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/entity.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/screen.hpp"

namespace dunevar::game::cosmos {

// Marks the root of a space sky.
struct CosmosRig {};

struct Planet {
    float spin_rate = 0.0f;  // radians per second about the vertical axis
};

struct Twinkler {
    engine::Handle<engine::StandardMaterial> material;  // the star's own
    glm::vec4 color{1.0f};  // linear RGBA
    float phase = 0.0f;     // radians
    float speed = 0.0f;     // radians per second
};

struct Meteor {
    glm::vec3 velocity{0.0f};  // units per second, in the sky root's space
    float life_left = 0.0f;    // seconds
    float lifetime = 0.0f;     // seconds
    float width = 0.0f;        // units
};

// Resource; replaced by every space-sky set-up, idle while no rig exists.
struct MeteorShower {
    std::vector<engine::Handle<engine::StandardMaterial>> materials;  // one per meteor colour
    engine::Handle<engine::Mesh> mesh;                                // a 1 x 1 quad
    float timer = 0.0f;       // seconds until the next meteor
    std::uint32_t rng = 1;    // xorshift32 state, never 0
};

// One xorshift32 step: the new state is also the output.
std::uint32_t xorshift32(std::uint32_t& state);
// The next value in [0, 1) from the top 24 bits of a step.
float next_unit(std::uint32_t& state);

// The unit direction at azimuth `az` (0 towards +Z, 90 towards +X) and
// elevation `el` (90 straight up), both in degrees.
glm::vec3 sky_direction(float az, float el);

// One twinkling star as the set-up draws it.
struct StarDraw {
    float azimuth;    // degrees
    float elevation;  // degrees, 5 to 85
    std::uint32_t colour;  // 0 to 3
    float size;       // units across
    float phase;      // radians
    float speed;      // radians per second
};
// The next star from the star generator's state (six draws).
StarDraw draw_star(std::uint32_t& state);
// The star generator's first state for a seed.
std::uint32_t star_state(std::uint32_t seed);

// A meteor as update_cosmos launches it from the shower's state (ten draws).
struct MeteorDraw {
    glm::vec3 start;
    glm::vec3 velocity;
    std::size_t material;  // index into the shower's materials
    float lifetime;
    float length;
    float width;
    float next_timer;
};
MeteorDraw draw_meteor(std::uint32_t& state, std::size_t material_count);

// The meteor's turn after moving to `translation`: its long axis (Y) along the
// flight, its face (Z) towards the sky's centre as far as that allows.
glm::quat meteor_rotation(const glm::vec3& translation, const glm::vec3& velocity);

// Builds the space sky: adds its meshes, pictures and materials to the stores
// at once, queues the spawns and inserts a fresh MeteorShower. The root is
// removed when `screen` is left and carries MenuCourse when `menu_course`.
void setup_cosmos_sky(engine::Commands& commands, std::uint32_t seed, engine::Assets<engine::Mesh>& meshes,
                      engine::Assets<engine::StandardMaterial>& materials, engine::Assets<engine::Image>& images,
                      Screen screen, bool menu_course);

// Every frame on every screen, while exactly one rig exists: spins the
// planets, twinkles the stars, launches at most one meteor and moves, fades
// and removes the meteors.
void update_cosmos(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot_mode,
                   engine::Query<engine::Entity, engine::With<CosmosRig>> rigs,
                   engine::Query<const Planet, engine::Transform> planets, engine::Query<const Twinkler> stars,
                   engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                   engine::OptResMut<MeteorShower> shower,
                   engine::Query<engine::Entity, Meteor, engine::Transform> meteors, engine::Commands commands);

}  // namespace dunevar::game::cosmos
