#pragma once
// The box of an imported character's body on its car entity: the car
// placement keeps the body standing where the kart's base pose puts it
// while the car turns about it.

#include <cstdint>

#include <glm/vec3.hpp>

namespace dunevar::game::sonic {

struct Body {
    glm::vec3 center{0.0f};        // car space, course units
    glm::vec3 half_extents{0.0f};  // course units
    std::uint8_t flag = 0;         // the car model always writes 0
};

}  // namespace dunevar::game::sonic
