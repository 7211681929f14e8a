#pragma once
// The pictures of the procedural skies, computed on the CPU from a seed:
// glow discs, ring bands, planet surfaces, meteor streaks, the space
// background and the cloud layers. Every generator is a pure function of its
// arguments, in 32-bit floats and in a fixed order of operations, so a sky
// built twice from one seed shows the same bytes.
//
// Each returns an 8-bit RGBA sRGB image, rows from the top down, meant for
// the renderer alone (no CPU copy is kept once uploaded).

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/image.hpp"

namespace dunevar::game::sky {

// A soft white disc, 64 x 64; alpha = (1 - distance from the centre)^exponent.
engine::Image make_glow_texture(float exponent);

// A planet ring's band, 256 x 4 (four equal rows): noisy, faded at both ends.
// `colour` is linear.
engine::Image make_ring_texture(std::uint32_t seed, const glm::vec3& colour);

// An equirectangular planet surface, 512 x 256, mixing linear colour `a`
// towards `b`: wavy bands for a gas planet, craters for a rocky one.
engine::Image make_planet_texture(std::uint32_t seed, const glm::vec3& a, const glm::vec3& b, bool banded);

// A vertical white streak, 16 x 128, brightest at the top.
engine::Image make_streak_texture();

// The nebula and star field round the horizon, 1024 x 512, equirectangular.
engine::Image make_space_background(std::uint32_t seed);

// One cloud layer round the sky, 1024 x 256: `cover` of the sky clouded,
// self-shadowed towards the day sky's sun. Clear pixels are white with alpha 0.
engine::Image make_cloud_texture(std::uint32_t seed, const glm::vec3& colour, float cover);

// The noise the pictures are made of, open for tests.
namespace noise {
// Two lattice indices and a seed to a value in [0, 1].
float lattice_hash(std::int32_t ix, std::int32_t iy, std::uint32_t seed);
// Smoothed value noise; the x lattice wraps every `period` cells.
float value_noise(float x, float y, std::int32_t period, std::uint32_t seed);
// `octaves` of value noise, each twice the frequency and half the weight of
// the one before, the k-th with seed + step * k; divided by the weights.
float fbm(float x, float y, std::int32_t period, std::uint32_t seed, int octaves, std::uint32_t step);
// A linear channel to a gamma-2.2 byte, clamped to 0..1 first.
std::uint8_t encode_srgb_byte(float v);
}  // namespace noise

}  // namespace dunevar::game::sky
