#pragma once
// Small tools the content generators share: hashed numbers that come out
// the same on every build host, snapping to coarse grids, and an RGBA8
// canvas to paint textures on. Header-only, like asset_art.hpp, so the
// generator builds before the game's libraries.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dunevar::packed {

// An integer hash: the same numbers on every build host.
inline std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A number in [0, 1) for a pair of integers.
inline float unit(std::uint32_t a, std::uint32_t b) {
    return static_cast<float>(mix(a * 0x9E3779B9u ^ mix(b + 0x632BE5ABu)) >> 8) / 16777216.0f;
}

// Numbers on coarse binary grids are exact in f32 however the host's maths
// library rounds its last bit, and their low bytes are zero, which packs well.
inline float snap(float v, float grid) {
    return std::round(v * grid) / grid;
}

// A colour channel 0..255 of a value on that scale, rounded and clamped.
inline std::uint8_t channel(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Pixels x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    std::uint32_t width() const { return x1 - x0; }
    std::uint32_t height() const { return y1 - y0; }
};

// RGBA8 pixels, rows top to bottom. Painting outside the canvas is clipped.
class Canvas {
public:
    Canvas(std::uint32_t width, std::uint32_t height)
        : width_(width), height_(height), pixels_(std::size_t{width} * height * 4, 0) {}

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    void put(std::uint32_t x, std::uint32_t y, Rgba c) {
        if (x >= width_ || y >= height_) return;
        std::uint8_t* p = &pixels_[(std::size_t{y} * width_ + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }

    void fill(PixelRect r, Rgba c) {
        for (std::uint32_t y = r.y0; y < std::min(r.y1, height_); ++y)
            for (std::uint32_t x = r.x0; x < std::min(r.x1, width_); ++x) put(x, y, c);
    }

    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    std::vector<std::uint8_t> take() { return std::move(pixels_); }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace dunevar::packed
