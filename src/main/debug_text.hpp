#pragma once
// The record forms the tool modes print points in: every float in its
// debug form, whole values keeping ".0".

#include <string>

#include <glm/vec3.hpp>

namespace dunevar::main {

// "[1.0, -24.5, 3.0]"
std::string debug_point(glm::vec3 p);
// "Vec3(1.0, -24.5, 3.0)"
std::string debug_vec3(glm::vec3 p);

}  // namespace dunevar::main
