/*
 * Plays vertex animation by rewriting the meshes of a character on the CPU. For each surface,
 * animate_character_meshes finds the kart, hides the surface in ball form, and otherwise chooses
 * an animation, advances the clock and copies in the frame's vertices. Every surface keeps its own
 * clock and a note of the frame it last received, so vertices are written only when that frame or
 * the animation changes.
 */
#include "game/characters/animated_mesh.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "base/arith.hpp"
#include "game/characters/character_kart.hpp"
#include "game/common/frame_step.hpp"

namespace dunevar::game::sonic {

namespace {

// Slower than this (course units per second) a character stands.
constexpr float running_speed = 7.0f;
constexpr float standing_rate = 24.0f;

const std::vector<dunevar::sonic::CharacterFrame>& frames_of(const dunevar::sonic::CharacterAnimations& model,
                                                             std::uint8_t animation) {
    return animation == 0 ? model.first : model.second;
}

}  // namespace

AnimationChoice choose_animation(AnimatedMesh& mesh, const kart::RaceKart* kart) {
    if (kart && glm::length(kart->vel) > running_speed && kart->grounded) {
        // A respawning kart stands even if it still has speed.
        const bool run = kart->respawning <= 0.0f;
        if (run != mesh.running) {
            mesh.running = run;
            // The clock counts frames of the animation being left, so it starts over with the new
            // one.
            mesh.time = 0.0f;
        }
        // The rate follows speed between its limits: 120 gives 18, 360 gives 30, and 660 or more
        // gives 55.
        if (run) return {1, std::clamp(glm::length(kart->vel) / 12.0f, 18.0f, 55.0f)};
        return {0, standing_rate};
    }
    if (mesh.running) {
        mesh.running = false;
        mesh.time = 0.0f;
    }
    return {0, standing_rate};
}

// The frame count must not be zero, or frames - 1 wraps round; the caller skips empty animations.
// With 30 frames, 29.8 plus 0.4 wraps to 0.2 and shows frame 0.
AnimationClock advance_animation_clock(float time, float rate, float dt, std::uint64_t frames) {
    const float n = static_cast<float>(frames);
    float t = base::rem_euclid(time + rate * dt, n);
    // A tiny negative remainder plus n rounds up to n itself.
    if (!(t < n)) t = 0.0f;
    return {t, std::min(base::sat_cast<std::uint64_t>(t), frames - 1)};
}

bool write_character_frame(engine::Mesh& mesh, const dunevar::sonic::CharacterFrame& frame, std::uint64_t surface,
                           float scale) {
    if (surface >= frame.size()) return false;
    const dunevar::sonic::SurfaceFrame& record = frame[surface];
    // The file's reader keeps every frame's record as long as its surface;
    // a record of another length would leave the mesh's other attributes
    // out of step with its positions.
    const std::size_t n = record.positions.size();
    // Both lengths are checked before the first write, so a refused record leaves the mesh whole.
    if (n != mesh.positions.size() || record.normals.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec3 p = record.positions[i];
        // Negating both x and z is a turn and not a mirroring, so the triangles keep their
        // winding.
        mesh.positions[i] = {-p.x * scale, p.y * scale, -p.z * scale};
    }
    mesh.normals.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const glm::vec3 v = record.normals[i];
        mesh.normals[i] = {-v.x, v.y, -v.z};
    }
    return true;
}

void animate_character_meshes(AnimatedMeshes meshes, engine::Query<const Car> cars, engine::Res<engine::Time> time,
                              engine::OptRes<ActiveRace> active, engine::OptRes<ShotMode> shot,
                              engine::ResMut<engine::Assets<engine::Mesh>> store) {
    const float dt = race_frame_step(*time, static_cast<bool>(shot));
    const ActiveRace* race = active ? &*active : nullptr;
    for (auto [animated, handle, visibility] : meshes) {
        const AnimatedMesh& current = animated.get();
        const kart::RaceKart* kart = character_kart(race, cars, current.car);
        if (kart && in_ball_form(*kart)) {
            visibility.set_if_neq(engine::Visibility::Hidden);
            // The clock stands still while curled, so the animation resumes from the same point.
            continue;
        }
        visibility.set_if_neq(engine::Visibility::Inherited);
        if (!current.model) continue;

        AnimatedMesh& m = *animated;
        const AnimationChoice choice = choose_animation(m, kart);
        const auto& frames = frames_of(*m.model, choice.animation);
        if (frames.empty()) continue;
        const AnimationClock clock = advance_animation_clock(m.time, choice.rate, dt, frames.size());
        // Stored before the early exit below, because a step is often less than a frame: at 24 a
        // second and 60 updates it is 0.4, which must add up.
        m.time = clock.time;

        if (m.shown == choice.animation && m.frame == clock.frame) continue;
        // A mesh gone from the store is tried again next frame.
        engine::Mesh* mesh = store->get_mut(handle.handle.id());
        if (!mesh || !write_character_frame(*mesh, frames[clock.frame], m.surface, m.scale)) continue;
        // Recorded only after a successful write, so a failed one is retried.
        m.shown = choice.animation;
        m.frame = clock.frame;
    }
}

}  // namespace dunevar::game::sonic
