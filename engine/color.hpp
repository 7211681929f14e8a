#pragma once
// Colours. Scene code writes colours both sRGB-encoded and linear, so a
// Color keeps the space it was given in; the renderer works in linear RGBA
// and converts with the standard sRGB curve. Alpha is linear in both.

#include <cstdint>

#include <glm/vec4.hpp>

namespace engine {

// The standard sRGB transfer curve for one channel: c / 12.92 up to 0.04045,
// else ((c + 0.055) / 1.055)^2.4.
float srgb_to_linear(float c);
// Its inverse: 12.92 c up to 0.0031308, else 1.055 c^(1/2.4) - 0.055.
float linear_to_srgb(float c);

struct Color {
    enum class Space : std::uint8_t { Srgb, Linear };

    Space space = Space::Srgb;
    glm::vec4 rgba{1.0f};

    static constexpr Color srgb(float r, float g, float b) { return srgba(r, g, b, 1.0f); }
    static constexpr Color srgba(float r, float g, float b, float a) {
        return {Space::Srgb, glm::vec4(r, g, b, a)};
    }
    static constexpr Color linear(float r, float g, float b) { return linear_rgba(r, g, b, 1.0f); }
    static constexpr Color linear_rgba(float r, float g, float b, float a) {
        return {Space::Linear, glm::vec4(r, g, b, a)};
    }
    static constexpr Color white() { return srgb(1.0f, 1.0f, 1.0f); }
    static constexpr Color black() { return srgb(0.0f, 0.0f, 0.0f); }
    // Transparent black: "no colour".
    static constexpr Color none() { return srgba(0.0f, 0.0f, 0.0f, 0.0f); }

    float alpha() const { return rgba.a; }
    Color with_alpha(float a) const {
        Color c = *this;
        c.rgba.a = a;
        return c;
    }
    glm::vec4 to_linear() const;
    glm::vec4 to_srgb() const;

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace engine
