/*
 * Shows or hides each cone from its kart's state, then gives a burning one a length factor that
 * drives both its scale and its position. The flicker depends only on time, kart and cone kind, so
 * nothing is stored between frames.
 */
#include "game/effects/exhaust_flames.hpp"

#include <cmath>

namespace dunevar::game {
namespace {

// Half the heights of the outer and inner cones.
constexpr float outer_half_height = 7.0f;
constexpr float inner_half_height = 4.5f;

}  // namespace

float flame_stretch(float t, std::uint64_t kart, std::uint8_t kind) {
    const float phase = 47.0f * t + 3.1f * static_cast<float>(kart) + static_cast<float>(kind);
    return (std::sin(phase) * 0.5f + 0.5f) * 0.35f + 0.75f;
}

// The centre moves by half the stretched length: an outer cone sits 7 units from its base at
// stretch 1 and 7.7 at 1.1.
glm::vec3 flame_offset(const Flame& flame, float stretch) {
    const float half = flame.kind == 0 ? outer_half_height : inner_half_height;
    return {flame.base.x, flame.base.y, flame.base.z + stretch * half};
}

void animate_exhaust_flames(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active,
                            engine::Query<const Flame, engine::Transform, engine::Visibility> flames) {
    if (!active) return;
    const race::Race& race = active->race;
    const float t = time->elapsed_secs();
    for (auto [flame, transform, visibility] : flames) {
        if (flame.kart >= race.karts.size()) continue;
        const kart::RaceKart& k = race.karts[flame.kart];
        // A kart beyond the end of the active list counts as inactive.
        const bool active_kart = flame.kart < race.active.size() && race.active[flame.kart];
        if (!active_kart || !(k.nitro || k.boost > 0.0f) || k.respawning > 0.0f) {
            visibility.set_if_neq(engine::Visibility::Hidden);
            continue;
        }
        visibility.set_if_neq(engine::Visibility::Inherited);
        const float s = flame_stretch(t, flame.kart, flame.kind);
        transform->scale = glm::vec3(1.0f, s, 1.0f);
        transform->translation = flame_offset(flame, s);
    }
}

}  // namespace dunevar::game
