#pragma once
// The Permanent Star material: the standard material with rainbow bands
// fixed to the car body, four wave patterns crossfading into one another.
// The bands live in the car's frame, so the uniform carries the map from
// world space into it and a per-car phase that keeps neighbours apart.

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/material.hpp"

namespace dunevar::game::star {

// The shader's uniform block, 80 bytes: the matrix, then the phase.
struct StarExt {
    glm::mat4 world_to_car{1.0f};  // inverse of the car's displayed rigid pose
    glm::vec4 phase{0.0f};         // x = slot x 0.71; y, z, w = 0

    static const engine::MaterialExtensionInfo& info();
    void write_uniforms(engine::UniformBlockWriter& out) const;
};

using StarMaterial = engine::ExtendedMaterial<StarExt>;

// The uniform values for the car in `slot` shown at `position` turned by
// `rotation` (no scale).
StarExt star_wave_params(std::uint64_t slot, const glm::vec3& position, const glm::quat& rotation);

}  // namespace dunevar::game::star
