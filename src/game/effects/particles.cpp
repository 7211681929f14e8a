/*
 * Turns kart state into new particle entities each frame and ages those already out.
 * emit_particles restores the random state, has emit_race_particles run the karts through a capped
 * Emitter, and spawns an entity for each result; update_particles then moves the entities and
 * despawns the finished ones. Between frames only the random state and the particle components
 * carry over. The order of the draws is part of the result, so reordering branches or draws
 * changes the particles that follow.
 */
#include "game/effects/particles.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/state.hpp"
#include "engine/visibility.hpp"
#include "game/cars/car_pose.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/screen.hpp"

namespace dunevar::game {
namespace {

// Where a flier's two exhaust nozzles sit on its model (car space).
constexpr glm::vec3 flier_nozzle{0.5f, 3.7357533f, 8.294023f};

// life is stored twice: remaining counts down from it, while total stays fixed for the progress
// ratio.
Particle particle(float start, float end, glm::vec3 velocity, float life, float gravity) {
    return Particle{start, end, velocity, life, life, gravity};
}

// Collects the frame's particles and keeps the count under the cap.
class Emitter {
public:
    // alive is the count before this frame and add raises it, so with 698 already out only two
    // more get in, however many karts emit.
    Emitter(std::size_t alive, ParticleRandom& rng) : alive_(alive), rng_(rng) {}
    ParticleRandom& rng() { return rng_; }
    // Call after the particle's draws: they advance the sequence either way.
    void add(ParticleKind kind, glm::vec3 position, const Particle& p) {
        if (alive_ >= particle_cap) return;
        ++alive_;
        out_.push_back({kind, position, p});
    }
    // Moves the list out, so it is called once, after the last kart.
    std::vector<ParticleSpawn> take() { return std::move(out_); }

private:
    std::size_t alive_;
    ParticleRandom& rng_;
    std::vector<ParticleSpawn> out_;
};

// A flier's nozzles follow its displayed pose through pitch and bank.
glm::vec3 flier_flame_point(const race::Race& race, const kart::RaceKart& k, float side) {
    const Pose pose = race_display_pose(race, k);
    // side is -1 or 1 and mirrors x alone, before the rotation, so both nozzles stay attached when
    // the flier banks.
    return pose.position + pose.rotation * glm::vec3(flier_nozzle.x * side, flier_nozzle.y, flier_nozzle.z);
}

void emit_kart(Emitter& out, const race::Race& race, const kart::RaceKart& k) {
    ParticleRandom& rng = out.rng();
    const float sy = std::sin(k.yaw);
    const float cy = std::cos(k.yaw);
    // Ten units behind the kart and 1.5 up; at yaw 0 that is (0, 1.5, 10). The sideways direction
    // used below is (cos yaw, 0, -sin yaw), level whatever the slope.
    const glm::vec3 behind = k.pos + glm::vec3(10.0f * sy, 1.5f, 10.0f * cy);
    const float speed = glm::length(k.vel);

    // The four branches are independent: a kart can give off several kinds in one frame, and each
    // condition that holds draws its own numbers.
    if (k.mushroom > 0.0f) {
        for (const float h : {-1.0f, 1.0f}) {
            const glm::vec3 at = k.flying ? flier_flame_point(race, k, h)
                                          : behind + glm::vec3(4.0f * h * cy, 2.0f, -4.0f * h * sy);
            // 80 to 115 units a second backwards, without adding the kart's own velocity.
            const float push = 80.0f + 35.0f * std::abs(rng.signed_unit());
            out.add(ParticleKind::Flame, at, particle(3.0f, 12.0f, {push * sy, 5.0f, push * cy}, 0.35f, 0.0f));
        }
    }
    if (k.drifting && k.grounded && speed > 80.0f) {
        for (const float side : {-1.0f, 1.0f}) {
            const glm::vec3 at = behind + glm::vec3(5.5f * side * cy, 0.0f, -5.5f * side * sy);
            // One draw per statement fixes which number goes to which axis.
            const float s1 = rng.signed_unit();
            const float s2 = rng.signed_unit();
            const float s3 = rng.signed_unit();
            // Takes off 5% of the kart's velocity, so at 200 units a second the smoke drifts back
            // at 10. The gravity of -6 then makes it rise.
            const glm::vec3 v{12.0f * s1 - 0.05f * k.vel.x, 14.0f + 10.0f * std::abs(s2) - 0.05f * k.vel.y,
                              12.0f * s3 - 0.05f * k.vel.z};
            out.add(ParticleKind::Smoke, at, particle(4.0f, 16.0f, v, 0.9f, -6.0f));
        }
    }
    if (k.wall_hit > 0.0f) {
        for (int i = 0; i < 3; ++i) {
            const float s1 = rng.signed_unit();
            const float s2 = rng.signed_unit();
            const float s3 = rng.signed_unit();
            // Sparks keep 30% of the kart's velocity. The added upward part lies between 42 and
            // 154, so they are thrown up before the gravity of 300 pulls them down.
            const glm::vec3 v{0.3f * k.vel.x + 140.0f * s1, 0.3f * k.vel.y + 140.0f * (0.3f + 0.8f * std::abs(s2)),
                              0.3f * k.vel.z + 140.0f * s3};
            out.add(ParticleKind::Spark, k.wall_point, particle(1.6f, 0.4f, v, 0.35f, 300.0f));
        }
    }
    if (k.grounded && k.ground == kart::Ground::Offroad && speed > 150.0f) {
        const float s1 = rng.signed_unit();
        const float s2 = rng.signed_unit();
        const float s3 = rng.signed_unit();
        const float s4 = rng.signed_unit();
        // A single puff per frame, placed at random up to 6 units to either side, instead of one
        // per wheel.
        const glm::vec3 at = behind + glm::vec3(6.0f * s1 * cy, 0.0f, -6.0f * s1 * sy);
        const glm::vec3 v{25.0f * sy + 20.0f * s2, 22.0f + 15.0f * std::abs(s3), 25.0f * cy + 20.0f * s4};
        out.add(ParticleKind::Dust, at, particle(3.0f, 11.0f, v, 0.6f, 40.0f));
    }
}

const engine::Handle<engine::StandardMaterial>& material_of(const ParticleAssets& assets, ParticleKind kind) {
    switch (kind) {
        case ParticleKind::Spark: return assets.spark;
        case ParticleKind::Dust: return assets.dust;
        case ParticleKind::Flame: return assets.flame;
        // Smoke leaves the switch for the final return, which also gives a value outside the enum
        // a material.
        case ParticleKind::Smoke: break;
    }
    return assets.smoke;
}

}  // namespace

float ParticleRandom::unit() {
    // Unsigned arithmetic wraps, which supplies the modulo 2^32.
    state_ = 1664525u * state_ + 1013904223u;
    // A float holds 24 bits exactly, so the largest result is 16777215 / 16777216 and never rounds
    // up to 1. From state 0 the first value is about 0.236.
    return static_cast<float>(state_ >> 8) / 16777216.0f;
}

std::vector<ParticleSpawn> emit_race_particles(const race::Race& race, glm::vec3 camera, std::size_t alive,
                                               ParticleRandom& rng) {
    Emitter out(alive, rng);
    for (const kart::RaceKart& k : race.karts) {
        // A skipped kart draws no numbers, so unlike the cap, respawning and distance do affect
        // the sequence for the karts after it.
        if (k.respawning > 0.0f) continue;
        if (glm::distance(k.pos, camera) > particle_range) continue;
        emit_kart(out, race, k);
    }
    return out.take();
}

float particle_fade(float progress) {
    if (progress <= 0.66f) return 1.0f;
    // Progress 0.83 gives 1 - 0.17 / 0.34 = 0.5; the max guards against going below 0 past the
    // end.
    return std::max(1.0f - (progress - 0.66f) / 0.34f, 0.0f);
}

bool advance_particle(Particle& p, engine::Transform& transform, float dt, const glm::quat* facing) {
    p.remaining -= dt;
    // Leaves before the transform is touched, and keeps a default Particle, whose total is 0, away
    // from the division below.
    if (p.remaining <= 0.0f) return false;
    // Velocity changes before position, so this step's gravity already counts in this step's
    // movement.
    p.velocity.y -= p.gravity * dt;
    transform.translation += p.velocity * dt;
    const float progress = 1.0f - p.remaining / p.total;
    // Smoke going from 4 to 16 is 10 wide at progress 0.5, where the fade is still 1. The fade
    // shrinks the quad; its opacity does not change.
    transform.scale = glm::vec3((p.start_size + (p.end_size - p.start_size) * progress) * particle_fade(progress));
    transform.rotation = facing ? *facing : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

void emit_particles(engine::Local<std::uint32_t> rng, engine::OptRes<ActiveRace> active,
                    engine::OptRes<ParticleAssets> assets,
                    engine::Query<const engine::Transform, engine::With<ChaseCam>> cameras,
                    engine::Query<const Particle> particles, engine::Commands commands) {
    if (!active || !assets) return;
    const auto camera = cameras.single();
    if (!camera) return;

    ParticleRandom random(*rng);
    const std::vector<ParticleSpawn> spawns =
        emit_race_particles(active->race, camera->translation, particles.count(), random);
    *rng = random.state();
    for (const ParticleSpawn& s : spawns) {
        engine::Transform place = engine::Transform::from_translation(s.position);
        // Gives the quad its starting size at once; later sizes and the turn to the camera come
        // from update_particles.
        place.scale = glm::vec3(s.particle.start_size);
        commands.spawn(engine::Mesh3d{assets->quad},
                       engine::MeshMaterial3d<engine::StandardMaterial>{material_of(*assets, s.kind)}, place,
                       engine::Visibility::Inherited, engine::NotShadowCaster{}, s.particle,
                       engine::StateScoped<Screen>{Screen::Race});
    }
}

void update_particles(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot,
                      engine::Query<engine::Entity, Particle, engine::Transform> particles,
                      engine::Query<const engine::Transform, engine::With<ChaseCam>, engine::Without<Particle>> cameras,
                      engine::Commands commands) {
    const float dt = race_frame_step(*time, static_cast<bool>(shot));
    const auto camera = cameras.single();
    // All quads share the camera's rotation instead of each aiming at its position. Without a
    // single camera they get the identity rotation but still age and move.
    const glm::quat* facing = camera ? &camera->rotation : nullptr;
    for (auto [entity, particle, transform] : particles) {
        if (!advance_particle(*particle, *transform, dt, facing)) commands.entity(entity).despawn();
    }
}

}  // namespace dunevar::game
