/*
 * Renders a sequencer in one-second steps, either into a caller's buffer or straight into a WAV
 * file. Both ways advance the same sequencer from chunk to chunk, so the pieces follow on from
 * each other.
 */
#include "export/offline_render.hpp"

#include <algorithm>

#include "audio/render.hpp"
#include "export/wav_writer.hpp"

namespace dunevar::exports {

void render_in_chunks(audio::Sequencer& seq, std::span<float> buffer,
                      const std::function<void(std::size_t chunk)>& after_chunk) {
    std::size_t chunk = 0;
    for (std::size_t at = 0; at < buffer.size(); at += render_chunk_values, ++chunk) {
        // The last chunk may be short: 150,000 values give chunks of 64,000, 64,000 and 22,000.
        audio::render_audio(seq, buffer.subspan(at, std::min(render_chunk_values, buffer.size() - at)));
        if (after_chunk) after_chunk(chunk);
    }
}

base::Status render_wav_in_chunks(
    audio::Sequencer& seq, const std::filesystem::path& path, std::uint64_t values,
    const std::function<void(std::size_t chunk, std::span<const float> values)>& after_chunk) {
    std::size_t chunk = 0;
    return write_wav_in_pieces(path, values, render_chunk_values, [&](std::span<float> samples) {
        audio::render_audio(seq, samples);
        if (after_chunk) after_chunk(chunk, samples);
        ++chunk;
    });
}

}  // namespace dunevar::exports
