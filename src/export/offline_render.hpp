#pragma once
// Rendering a sequencer into memory, faster than real time, for the WAV
// files of the export and the audio tool modes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "audio/sequencer.hpp"
#include "base/result.hpp"

namespace dunevar::exports {

// Every offline render runs at the WAV writer's rate.
inline constexpr float offline_rate = 32000.0f;
// One second of interleaved stereo values at that rate.
inline constexpr std::size_t render_chunk_values = 64000;

// Fills the buffer front to back in chunks of at most one second, calling
// `after_chunk` (when set) with each chunk's number from 0.
void render_in_chunks(audio::Sequencer& seq, std::span<float> buffer,
                      const std::function<void(std::size_t chunk)>& after_chunk = {});

// Renders `values` values in the same chunks straight into a WAV file, so
// that only one chunk is held however long the render; `after_chunk` (when
// set) gets each chunk's number and values before they are written.
base::Status render_wav_in_chunks(
    audio::Sequencer& seq, const std::filesystem::path& path, std::uint64_t values,
    const std::function<void(std::size_t chunk, std::span<const float> values)>& after_chunk = {});

}  // namespace dunevar::exports
