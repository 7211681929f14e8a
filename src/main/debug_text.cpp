/*
 * Formats a point as text in two shapes, a bracketed list and a Vec3 form, passing every
 * coordinate through one shared float formatter.
 */
#include "main/debug_text.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace dunevar::main {

std::string debug_point(glm::vec3 p) {
    return fmt::format("[{}, {}, {}]", base::debug_f32(p.x), base::debug_f32(p.y), base::debug_f32(p.z));
}

std::string debug_vec3(glm::vec3 p) {
    return fmt::format("Vec3({}, {}, {})", base::debug_f32(p.x), base::debug_f32(p.y), base::debug_f32(p.z));
}

}  // namespace dunevar::main
