#pragma once
// Rendering a sequencer into memory, faster than real time, for the WAV
// files of the export and the audio tool modes.

#include <cstddef>
#include <functional>
#include <span>

#include "audio/sequencer.hpp"

namespace dunevar::exports {

// Every offline render runs at the WAV writer's rate.
inline constexpr float offline_rate = 32000.0f;
// One second of interleaved stereo values at that rate.
inline constexpr std::size_t render_chunk_values = 64000;

// Fills the buffer front to back in chunks of at most one second, calling
// `after_chunk` (when set) with each chunk's number from 0.
void render_in_chunks(audio::Sequencer& seq, std::span<float> buffer,
                      const std::function<void(std::size_t chunk)>& after_chunk = {});

}  // namespace dunevar::exports
