#pragma once
// Small float helpers the sky builders share. pow and sin run in double on
// the float inputs and round back once, so the pictures and colours repeat
// exactly on every machine whatever its float library does.

#include <cmath>

#include <glm/glm.hpp>

#include "engine/transform.hpp"

namespace dunevar::game::sky {

inline float pow_f32(float x, float e) {
    return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(e)));
}

inline float sin_f32(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }

// v normalised, or `fallback` when its length is zero or not finite.
inline glm::vec3 normalize_or(const glm::vec3& v, const glm::vec3& fallback) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0.0f) || !std::isfinite(len)) return fallback;
    return v / len;
}

// A sky quad at `at`, its -Z towards the sky's centre with +Y up, `size`
// across.
inline engine::Transform facing_origin(const glm::vec3& at, float size) {
    engine::Transform t = engine::Transform::from_translation(at).looking_at(glm::vec3(0.0f), glm::vec3(0, 1, 0));
    t.scale = glm::vec3(size);
    return t;
}

}  // namespace dunevar::game::sky
