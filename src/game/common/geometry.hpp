#pragma once
// Small vector helpers of the scene code.

#include <cmath>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace dunevar::game {

// v normalised, when that gives a finite unit vector.
inline std::optional<glm::vec3> try_normalize(glm::vec3 v) {
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
    const glm::vec3 n = v / length;
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return std::nullopt;
    return n;
}

}  // namespace dunevar::game
