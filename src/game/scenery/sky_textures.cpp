#include "game/scenery/sky_textures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/arith.hpp"
#include "game/scenery/sky_math.hpp"

namespace dunevar::game::sky {
namespace noise {

float lattice_hash(std::int32_t ix, std::int32_t iy, std::uint32_t seed) {
    std::uint32_t h = (static_cast<std::uint32_t>(ix) * 0x8DA6B343u) ^ (static_cast<std::uint32_t>(iy) * 0xD8163841u) ^
                      (seed * 0xCB1AB31Fu);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    const std::uint32_t v = (h >> 15) ^ (h & 0xFFFFFFu);
    return static_cast<float>(v) / 16777215.0f;
}

float value_noise(float x, float y, std::int32_t period, std::uint32_t seed) {
    const std::int32_t ix = base::sat_cast<std::int32_t>(std::floor(x));
    const std::int32_t iy = base::sat_cast<std::int32_t>(std::floor(y));
    const float tx = x - static_cast<float>(ix);
    const float ty = y - static_cast<float>(iy);
    const float sx = (3.0f - (tx + tx)) * (tx * tx);
    const float sy = (3.0f - (ty + ty)) * (ty * ty);
    // Only x wraps: the pictures run once round the sky horizontally.
    const std::int32_t x0 = base::rem_euclid(ix, period);
    const std::int32_t x1 = base::rem_euclid(base::wrapping_add(ix, 1), period);
    const std::int32_t iy1 = base::wrapping_add(iy, 1);
    const float a = lattice_hash(x0, iy, seed);
    const float b = lattice_hash(x1, iy, seed);
    const float c = lattice_hash(x0, iy1, seed);
    const float d = lattice_hash(x1, iy1, seed);
    return ((((a - b) - c) + d) * sx) * sy + ((((b - a) * sx) + a) + ((c - a) * sy));
}

float fbm(float x, float y, std::int32_t period, std::uint32_t seed, int octaves, std::uint32_t step) {
    float total = 0.0f;
    float norm = 0.0f;
    float amp = 0.5f;
    float f = 1.0f;
    for (int k = 0; k < octaves; ++k) {
        const float n = value_noise(x * f, y * f, base::wrapping_mul(period, std::int32_t{1} << k),
                                    seed + step * static_cast<std::uint32_t>(k));
        norm = norm + amp;
        total = total + (n * amp);
        amp = amp * 0.5f;
        f = f + f;
    }
    return total / norm;
}

std::uint8_t encode_srgb_byte(float v) {
    const float p = pow_f32(std::clamp(v, 0.0f, 1.0f), 0.45454544f);
    return base::sat_cast<std::uint8_t>(p * 255.0f);
}

}  // namespace noise
namespace {

using noise::encode_srgb_byte;
using noise::lattice_hash;
using noise::value_noise;

// The space-sky pictures sum five octaves, the clouds six; each with its own
// seed step between octaves.
float fbm5(float x, float y, std::int32_t period, std::uint32_t seed) { return noise::fbm(x, y, period, seed, 5, 97); }
float fbm6(float x, float y, std::int32_t period, std::uint32_t seed) { return noise::fbm(x, y, period, seed, 6, 131); }

// A channel value as a byte without the gamma curve (alphas).
std::uint8_t byte_of(float v) { return base::sat_cast<std::uint8_t>(v); }

// Fills a w x h picture in pixel order; `pixel(column, row, out)` writes 4 bytes.
template <typename F>
engine::Image generate(std::uint32_t width, std::uint32_t height, F&& pixel) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    std::uint8_t* out = bytes.data();
    for (std::uint32_t r = 0; r < height; ++r) {
        for (std::uint32_t c = 0; c < width; ++c) {
            pixel(c, r, out);
            out += 4;
        }
    }
    return engine::Image::from_rgba8(width, height, std::move(bytes), engine::TextureFormat::Rgba8UnormSrgb,
                                     engine::RenderAssetUsage::RenderWorld);
}

void put(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

}  // namespace

engine::Image make_glow_texture(float exponent) {
    return generate(64, 64, [exponent](std::uint32_t c, std::uint32_t r, std::uint8_t* out) {
        const float tx = (static_cast<float>(c) + 0.5f) * 0.015625f;
        const float ty = (static_cast<float>(r) + 0.5f) * 0.015625f;
        const float x = (tx + tx) + -1.0f;
        const float y = (ty + ty) + -1.0f;
        const float d = std::sqrt((x * x) + (y * y));
        const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
        put(out, 255, 255, 255, byte_of(pow_f32(a, exponent) * 255.0f));
    });
}

engine::Image make_ring_texture(std::uint32_t seed, const glm::vec3& colour) {
    // One row computed, the others copied: the band does not vary across it.
    std::array<std::uint8_t, 256 * 4> row{};
    for (std::uint32_t c = 0; c < 256; ++c) {
        const float u = static_cast<float>(c) * 0.00390625f;
        const float x = u * 60.0f;
        const float n = value_noise(x, 0.5f, 1000, seed);
        const float fade = std::min((1.0f - u) * 6.0f, 1.0f) * std::min(u * 6.0f, 1.0f);
        const float m = (n * 0.3f) + 0.7f;
        put(&row[c * 4], encode_srgb_byte(m * colour.r), encode_srgb_byte(m * colour.g),
            encode_srgb_byte(m * colour.b), byte_of((fade * ((n * 0.75f) + 0.25f)) * 255.0f));
    }
    return generate(256, 4, [&row](std::uint32_t c, std::uint32_t, std::uint8_t* out) {
        std::copy_n(&row[c * 4], 4, out);
    });
}

engine::Image make_planet_texture(std::uint32_t seed, const glm::vec3& a, const glm::vec3& b, bool banded) {
    return generate(512, 256, [&](std::uint32_t c, std::uint32_t r, std::uint8_t* out) {
        const float x0 = (static_cast<float>(c) * 0.001953125f) * 6.0f;
        const float y0 = (static_cast<float>(r) * 0.00390625f) * 3.0f;
        float m;
        if (banded) {
            const float w = fbm5(x0 + x0, y0 * 6.0f, 12, seed ^ 7u) * 0.3f;
            const float g = fbm5(x0 * 0.8f, y0 + y0, 5, seed);
            m = w + ((sin_f32(((g * 2.5f) * 3.0f) + (y0 * 9.0f)) * 0.5f) + 0.5f) * 0.7f;
        } else {
            const float g = fbm5(x0 * 1.5f, y0 * 1.5f, 9, seed);
            const float k = std::max(fbm5(x0 * 4.0f, y0 * 4.0f, 24, seed ^ 9u) + -0.55f, 0.0f);
            m = std::clamp(g - (k * 3.0f), 0.0f, 1.0f);
        }
        put(out, encode_srgb_byte((m * (b.r - a.r)) + a.r), encode_srgb_byte((m * (b.g - a.g)) + a.g),
            encode_srgb_byte((m * (b.b - a.b)) + a.b), 255);
    });
}

engine::Image make_streak_texture() {
    return generate(16, 128, [](std::uint32_t c, std::uint32_t r, std::uint8_t* out) {
        const float p = pow_f32((static_cast<float>(r) * -0.0078125f) + 1.0f, 1.5f);
        const float t = (static_cast<float>(c) + 0.5f) * 0.0625f;
        const float x = std::fabs((t * 2.0f) - 1.0f);
        put(out, 255, 255, 255, byte_of((((1.0f - x) * (1.0f - x)) * p) * 255.0f));
    });
}

engine::Image make_space_background(std::uint32_t seed) {
    static constexpr std::array<glm::vec3, 4> palette{
        glm::vec3(0.85f, 0.15f, 0.75f), glm::vec3(0.1f, 0.75f, 0.85f), glm::vec3(1.0f, 0.45f, 0.15f),
        glm::vec3(0.45f, 0.25f, 1.0f)};
    const glm::vec3 a = palette[seed & 3u];
    const glm::vec3 b = palette[(seed + 1u) & 3u];
    return generate(1024, 512, [&](std::uint32_t c, std::uint32_t r, std::uint8_t* out) {
        const float v = static_cast<float>(r) * 0.001953125f;
        // The lower half darkens towards a dim purple floor.
        const float below = std::max(((v - 0.5f) * 3.1415927f) / 1.5707964f, 0.0f);
        const float shade = 1.0f - (below * 0.7f);
        const float x = (static_cast<float>(c) * 0.0009765625f) * 8.0f;
        const float fa = fbm5(x, v * 4.0f, 8, seed);
        const float fb = fbm5(x + 3.7f, (v * 4.0f) + 1.3f, 8, seed ^ 0x55u);
        const float ca = std::max((fa - 0.45f) * 2.4f, 0.0f);
        const float pa = ca > 1.0f ? 1.0f : pow_f32(ca, 1.6f);
        const float cb = std::max((fb - 0.5f) * 2.6f, 0.0f);
        const float pb = cb > 1.0f ? 1.0f : pow_f32(cb, 1.8f);
        const float nr = ((b.r * pb) * 0.45f) + ((a.r * pa) * 0.55f);
        const float ng = ((a.g * pa) * 0.55f) + ((b.g * pb) * 0.45f);
        const float nb = ((b.b * pb) * 0.45f) + ((a.b * pa) * 0.55f);
        float red = ((nr + 0.012f) * shade) + ((below * 0.09f) * 0.7f);
        float green = ((ng + 0.01f) * shade) + ((below * 0.05f) * 0.7f);
        float blue = ((nb + 0.035f) * shade) + ((below * 0.16f) * 0.7f);
        // Stars are rarer inside the bright nebula.
        const float sv = lattice_hash(static_cast<std::int32_t>(c), static_cast<std::int32_t>(r), seed ^ 0xABCDu);
        if (sv > (pa * -0.003f) + 0.9965f) {
            const float s = (std::max(sv + -0.996f, 0.0f) * 250.0f) + 0.4f;
            red += s;
            green += s;
            blue += s;
        }
        put(out, encode_srgb_byte(red), encode_srgb_byte(green), encode_srgb_byte(blue), 255);
    });
}

engine::Image make_cloud_texture(std::uint32_t seed, const glm::vec3& colour, float cover) {
    const float clear = 1.0f - cover;
    const auto density = [clear, seed](float u, float v) {
        return ((fbm6((u * 18.0f) + 3.1f, v * 9.0f, 18, seed ^ 0x9E37u) * 0.35f) +
                (fbm6(u * 6.0f, v * 3.0f, 6, seed) * 0.75f)) -
               clear;
    };
    return generate(1024, 256, [&](std::uint32_t c, std::uint32_t r, std::uint8_t* out) {
        const float v = static_cast<float>(r) * 0.00390625f;
        // Clouds fade in over the top quarter and out over the bottom sixth.
        const float fade = std::min(v * 4.0f, 1.0f) * std::clamp((1.0f - v) * 6.0f, 0.0f, 1.0f);
        const float u = static_cast<float>(c) * 0.0009765625f;
        const float d = (std::max(density(u, v), 0.0f) * 2.4f) * fade;
        if (d <= 0.001f) {
            // White, not black, so filtering at cloud edges does not darken them.
            put(out, 255, 255, 255, 0);
            return;
        }
        // A short march towards the sun's column gives the self-shadow.
        float h = std::fmod((0.9000767f - u) + 0.5f, 1.0f);
        if (h < 0.0f) h += 1.0f;
        const float off = (h + -0.5f) * 0.02f;
        float shadow = 0.0f;
        for (int k = 1; k <= 3; ++k) {
            const float kf = static_cast<float>(k);
            const float vk = (kf * -0.012f) + v;
            const float uk = (off * kf) + u;
            shadow = shadow + (std::max(density(uk, vk), 0.0f) * 2.4f);
        }
        const float o0 = std::clamp(1.0f - d, 0.0f, 1.0f);
        const float o1 = std::clamp(1.0f - (shadow * 0.35f), 0.35f, 1.0f);
        put(out, encode_srgb_byte((colour.r * o1) + (0.25f * o0)), encode_srgb_byte((0.25f * o0) + (o1 * colour.g)),
            encode_srgb_byte((0.25f * o0) + (o1 * colour.b)), byte_of((std::min(d * 1.6f, 1.0f) * 0.95f) * 255.0f));
    });
}

}  // namespace dunevar::game::sky
