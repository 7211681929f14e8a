#pragma once
// A small VADPCM encoder for fixtures: closed-loop, so the frames decode
// through the same prediction the player uses.

#include <cstdint>
#include <span>
#include <vector>

namespace support {

// A codebook as stored: order x predictors x 8 coefficients, predictor, then
// column, then row.
struct AdpcmBook {
    std::uint32_t order = 2;
    std::uint32_t predictors = 1;
    std::vector<std::int16_t> coefficients;
};

// Order 2, one predictor of all zeros: every code passes straight through,
// scaled by its frame's exponent.
AdpcmBook plain_book();
// Order 2, one predictor x[n] = 2 x[n-1] - x[n-2] (coefficients in 1/2048),
// which follows smooth waves closely.
AdpcmBook smooth_book();

// Encodes the samples (zero-padded to whole frames of 16), choosing per frame
// the predictor and scale exponent with the smallest error.
std::vector<std::uint8_t> encode_vadpcm(std::span<const std::int16_t> samples, const AdpcmBook& book);

// Sine wave of `period` samples, `cycles` periods, peak `amplitude`.
std::vector<std::int16_t> sine_pcm(std::size_t period, std::size_t cycles, double amplitude = 20000.0);

}  // namespace support
