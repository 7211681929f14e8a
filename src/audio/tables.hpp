#pragma once
// The synthesizer's fixed lookup tables, generated once at first use with the
// rounding the cartridge player's tables were written with.

#include <array>
#include <cstdint>

namespace dunevar::audio {

// Playback ratio per bend step: entry 0 = 0.5, entry i = 2^((i - 128) / 127),
// six significant decimals (entry 128 = 1.0, entry 255 = 2.0).
const std::array<float, 256>& pitch_table();

// Equal-power pan: entry i = cos(i * pi / 254), six decimals.
const std::array<float, 128>& pan_table();

// Ratio of note n to the reference note 39: 2^((n - 39) / 12), six significant
// decimals; notes 117..127 repeat 105..115, an octave below the rule.
const std::array<float, 128>& note_frequency_table();

// Short-note velocities and gates used when a sequence brings no table.
inline constexpr std::array<std::uint8_t, 16> builtin_velocities = {
    12, 25, 38, 51, 57, 64, 71, 76, 83, 89, 96, 102, 109, 115, 121, 127};
inline constexpr std::array<std::uint8_t, 16> builtin_gates = {
    229, 203, 177, 151, 139, 126, 113, 100, 87, 74, 61, 48, 36, 23, 10, 0};

}  // namespace dunevar::audio
