#pragma once
// VADPCM: the cartridge's 4-bit adaptive differential sample coding. Nine-byte
// frames of 16 codes, each frame predicted through one table of its codebook.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace dunevar::audio {

inline constexpr std::uint32_t vadpcm_max_order = 8;
inline constexpr std::uint32_t vadpcm_max_predictors = 16;
inline constexpr std::size_t vadpcm_frame_bytes = 9;
inline constexpr std::size_t vadpcm_frame_samples = 16;

// One predictor expanded: row k gives output k of a half frame as the dot
// product of the row with (order history values, 8 codes); the first
// order + 8 columns of each row are used.
struct AdpcmTable {
    std::array<std::array<std::int32_t, vadpcm_max_order + 8>, 8> rows{};
};

// Expands a stored codebook (coefficient c(p, i, k) is value p*order*8 + i*8 + k;
// values missing at the end count as 0). Order must be 1..8; any other order
// yields no tables.
std::vector<AdpcmTable> expand_adpcm_book(std::span<const std::int16_t> coefficients,
                                          std::uint32_t order, std::uint32_t predictors);

// Decodes whole frames to samples in -1..1; a trailing partial frame is
// ignored and a frame naming a predictor past the tables ends the sample.
std::vector<float> decode_vadpcm(std::span<const std::uint8_t> data,
                                 std::span<const AdpcmTable> tables, std::uint32_t order);

}  // namespace dunevar::audio
