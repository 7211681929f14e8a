#include "game/effects/wheels.hpp"

#include <algorithm>
#include <cmath>

#include "base/arith.hpp"
#include "game/common/frame_step.hpp"

namespace dunevar::game {
namespace {

constexpr float full_turn = 6.2831855f;
constexpr float shrunk_scale = 0.55f;  // a shrunk kart's model scale: its wheels turn faster
constexpr float steer_per_drift = -0.65f;
constexpr float steer_limit = 0.5f;

}  // namespace

glm::quat advance_wheel(Wheel& wheel, const kart::RaceKart& kart, float dt) {
    if (kart.grounded) wheel.rolling = -(kart.vel.x * std::sin(kart.yaw) + kart.vel.z * std::cos(kart.yaw));
    if (!(kart.respawning > 0.0f)) {
        const float f = kart.shrink > 0.0f ? shrunk_scale : 1.0f;
        float spin = base::rem_euclid(wheel.spin - wheel.rolling * dt / (f * wheel.radius), full_turn);
        if (spin >= full_turn) spin = 0.0f;  // a tiny negative angle lifted by a full turn rounds up to it
        // A wheel of no size (or a speed that is not a number) would turn by
        // NaN and vanish with it; it keeps its angle instead.
        if (std::isfinite(spin)) wheel.spin = spin;
    }
    const float steer =
        wheel.steering != 0 ? std::clamp(steer_per_drift * kart.drift_angle, -steer_limit, steer_limit) : 0.0f;
    return glm::angleAxis(steer, glm::vec3(0.0f, 1.0f, 0.0f)) * glm::angleAxis(wheel.spin, glm::vec3(1.0f, 0.0f, 0.0f));
}

void animate_wheels(engine::Res<engine::Time> time, engine::OptRes<ShotMode> shot,
                    engine::OptRes<ActiveRace> active, engine::Query<Wheel, engine::Transform> wheels,
                    engine::Query<const Car> cars) {
    if (!active) return;
    const race::Race& race = active->race;
    const float dt = race_frame_step(*time, static_cast<bool>(shot));
    for (auto [wheel, transform] : wheels) {
        const auto car = cars.get(wheel.get().car);
        if (!car || car->kart >= race.karts.size()) continue;
        transform->rotation = advance_wheel(*wheel, race.karts[car->kart], dt);
    }
}

}  // namespace dunevar::game
