#pragma once
// The sequence and channel scripts: one audio tick of a sequence player.

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/sequencer.hpp"

namespace dunevar::audio {

// Tempo units per tatum: the accumulator runs one tatum each time it passes this.
inline constexpr std::uint32_t tempo_per_tatum = 10800;

// One audio tick of a player: its fade, its tempo and, when a tatum is due,
// its sequence script, waiting sound requests, channel scripts and note layers.
void sequence_step(Sequencer& seq, std::size_t player);

// Envelope written inside a sequence: big-endian (delay, level) pairs up to
// and including the first non-positive delay, at most 32 points; bytes past
// the end read as 0xFF.
VolumeEnvelope read_sequence_envelope(std::span<const std::uint8_t> sequence, std::uint64_t offset);

// Big-endian word at an offset of a sequence, 0xFF bytes past the end.
std::uint16_t sequence_word(std::span<const std::uint8_t> sequence, std::uint64_t at);

}  // namespace dunevar::audio
