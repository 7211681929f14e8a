#pragma once
// Note layers: the per-channel note scripts, the choice of instrument, sample
// and pitch for each note, and the allocation and stealing of voices.

#include <cstddef>
#include <cstdint>

#include "audio/sequencer.hpp"

namespace dunevar::audio {

// Commands one script may run in one tatum before it is cut off.
inline constexpr int script_command_limit = 4096;

// Puts a fresh layer running at `offset` into slot n, releasing the old one.
void start_layer(Sequencer& seq, std::size_t player, std::size_t channel, std::size_t n,
                 std::uint64_t offset);

// One tatum of layer n of a channel (present and enabled).
void process_layer(Sequencer& seq, std::size_t player, std::size_t channel, std::size_t n);

// Velocity factor of a velocity byte: v^2 / 16129, unlimited.
inline float velocity_from_byte(std::uint32_t v) { return float(v * v) / 16129.0f; }

}  // namespace dunevar::audio
