#pragma once
// The small puffs behind the karts: boost flames while a Mushroom runs,
// smoke from drifting wheels, sparks where a kart scrapes a wall and dust
// thrown up off the road. Each particle is a camera-facing quad that flies,
// falls (or rises), grows or shrinks and fades out at the end of its life.
//
// Course units and seconds. A kart's backward direction is
// (sin yaw, 0, cos yaw).

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/common/active_race.hpp"
#include "game/common/components.hpp"
#include "game/common/frame_step.hpp"
#include "game/effects/particle_assets.hpp"

namespace dunevar::game {

struct Particle {
    float start_size = 1.0f;
    float end_size = 1.0f;
    glm::vec3 velocity{0.0f};
    float remaining = 0.0f;  // seconds of life left
    float total = 0.0f;      // seconds of life at the start
    float gravity = 0.0f;    // downward acceleration; negative rises
};

// Never more particles alive than this; a particle over the cap is not
// spawned, but its random numbers are still drawn so the sequence does not
// depend on how crowded the screen is.
inline constexpr std::size_t particle_cap = 700;
// Karts farther than this from the camera emit nothing.
inline constexpr float particle_range = 600.0f;

// The particles' random numbers: x' = 1664525 x + 1013904223 modulo 2^32.
class ParticleRandom {
public:
    explicit ParticleRandom(std::uint32_t state = 0) : state_(state) {}
    std::uint32_t state() const { return state_; }
    // The next value's top 24 bits as a fraction in [0, 1).
    float unit();
    // The same moved to [-1, 1).
    float signed_unit() { return 2.0f * unit() - 1.0f; }

private:
    std::uint32_t state_;
};

enum class ParticleKind : std::uint8_t { Smoke, Spark, Dust, Flame };

struct ParticleSpawn {
    ParticleKind kind = ParticleKind::Smoke;
    glm::vec3 position{0.0f};
    Particle particle;
};

// The particles the karts of `race` give off this frame, in kart order,
// seen from `camera`, with `alive` particles already out; draws from `rng`.
std::vector<ParticleSpawn> emit_race_particles(const race::Race& race, glm::vec3 camera, std::size_t alive,
                                               ParticleRandom& rng);

// Ages a particle by dt and moves, scales and turns its transform (towards
// `facing` when given). False when its life is over.
bool advance_particle(Particle& particle, engine::Transform& transform, float dt, const glm::quat* facing);

// The size factor at progress p in [0, 1]: full until p = 0.66, then
// fading linearly to 0 at p = 1.
float particle_fade(float progress);

// Every frame on the Race screen, after the car shadows: needs
// ParticleAssets and exactly one chase camera.
void emit_particles(engine::Local<std::uint32_t> rng, engine::OptRes<ActiveRace> active,
                    engine::OptRes<ParticleAssets> assets,
                    engine::Query<const engine::Transform, engine::With<ChaseCam>> cameras,
                    engine::Query<const Particle> particles, engine::Commands commands);

// Every frame on the Race screen, after emit_particles.
void update_particles(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot,
                      engine::Query<engine::Entity, Particle, engine::Transform> particles,
                      engine::Query<const engine::Transform, engine::With<ChaseCam>, engine::Without<Particle>> cameras,
                      engine::Commands commands);

}  // namespace dunevar::game
