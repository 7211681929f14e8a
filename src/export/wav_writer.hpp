#pragma once
// 16-bit PCM WAV files of interleaved stereo float samples at 32,000 frames
// per second, the rate every offline render runs at.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace dunevar::exports {

inline constexpr std::uint32_t wav_frame_rate = 32000;
inline constexpr std::size_t wav_header_size = 44;

// The most float values one file holds: its RIFF size field, 36 + 2n bytes,
// must fit 32 bits.
inline constexpr std::uint64_t wav_max_values = (0xFFFFFFFFull - 36) / 2;

// Refuses more values than wav_max_values.
base::Status check_wav_length(std::uint64_t values);

// x * 32767, clamped to the i16 range and truncated toward zero; NaN gives 0.
std::int16_t wav_sample(float x);

// The file's bytes; more values than wav_max_values are refused.
base::Result<std::vector<std::uint8_t>> wav_bytes(std::span<const float> samples);

base::Status write_wav(const std::filesystem::path& path, std::span<const float> samples);

// The same file for `values` samples made while it is written, so that
// only one piece is held at a time: `fill` fills consecutive pieces of at
// most `piece` values, front to back, each just before it is written.
base::Status write_wav_in_pieces(const std::filesystem::path& path, std::uint64_t values, std::size_t piece,
                                 const std::function<void(std::span<float> samples)>& fill);

}  // namespace dunevar::exports
