/*
 * Converts r, g and b between sRGB and linear, while a Color already in the requested space is
 * returned unchanged.
 */
#include "engine/color.hpp"

#include <cmath>

namespace engine {

float srgb_to_linear(float c) {
    if (c <= 0.04045f) return c / 12.92f;
    // Negative input took the linear branch above, so pow gets no negative base; 0.5 gives about
    // 0.214.
    return static_cast<float>(std::pow((static_cast<double>(c) + 0.055) / 1.055, 2.4));
}

float linear_to_srgb(float c) {
    if (c <= 0.0031308f) return c * 12.92f;
    return static_cast<float>(1.055 * std::pow(static_cast<double>(c), 1.0 / 2.4) - 0.055);
}

glm::vec4 Color::to_linear() const {
    if (space == Space::Linear) return rgba;
    return {srgb_to_linear(rgba.r), srgb_to_linear(rgba.g), srgb_to_linear(rgba.b), rgba.a};
}

glm::vec4 Color::to_srgb() const {
    if (space == Space::Srgb) return rgba;
    return {linear_to_srgb(rgba.r), linear_to_srgb(rgba.g), linear_to_srgb(rgba.b), rgba.a};
}

}  // namespace engine
