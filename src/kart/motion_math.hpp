#pragma once
// The small arithmetic every kart motion model shares: timers that count
// down to 0, normalising with a fallback, angle wrapping, clamps with the
// race rules' NaN behaviour and the bounded sweep substep count.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "base/arith.hpp"
#include "kart/race_kart.hpp"

namespace dunevar::kart {

// A timer after dt seconds: never below 0; a NaN timer ends.
inline float count_down(float timer, float dt) {
    return base::fmax_nan(timer - dt, 0.0f);
}

// The timers every motion model runs down: boosts, wall and bump reactions, flips.
inline void count_down_motion_timers(RaceKart& kart, float dt) {
    kart.boost = count_down(kart.boost, dt);
    kart.mushroom = count_down(kart.mushroom, dt);
    kart.wall_hit = count_down(kart.wall_hit, dt);
    kart.bump = count_down(kart.bump, dt);
    kart.flip = count_down(kart.flip, dt);
}

inline float clampf(float v, float lo, float hi) {
    return base::clamp_keep_nan(v, lo, hi);
}

template <class V>
std::optional<V> try_normalize(V v) {
    const float inv = 1.0f / glm::length(v);
    if (!std::isfinite(inv) || !(inv > 0.0f)) return std::nullopt;
    return v * inv;
}

template <class V>
V normalize_or(V v, V fallback) {
    return try_normalize(v).value_or(fallback);
}

// Into [-pi, pi).
inline float wrap_angle(float a) {
    constexpr float pi = 3.14159274101257324f;
    constexpr float two_pi = 6.28318548202514648f;
    float r = std::fmod(a + pi, two_pi);
    if (r < 0.0f) r += two_pi;
    return r - pi;
}

// v shortened to at most `limit` long.
inline glm::vec2 shortened(glm::vec2 v, float limit) {
    const float len = glm::length(v);
    return len > limit ? v * (limit / len) : v;
}

// Substeps of at most 3.9 units keep wall probes from tunnelling through thin
// walls. The count is bounded so a runaway distance cannot stall the step.
inline std::uint32_t sweep_substeps(float distance) {
    constexpr std::uint32_t most = 1024;
    const std::uint32_t n = base::sat_cast<std::uint32_t>(std::ceil(distance / 3.9f));
    return std::clamp<std::uint32_t>(n, 1, most);
}

}  // namespace dunevar::kart
