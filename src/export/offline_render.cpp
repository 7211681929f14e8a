#include "export/offline_render.hpp"

#include <algorithm>

#include "audio/render.hpp"

namespace dunevar::exports {

void render_in_chunks(audio::Sequencer& seq, std::span<float> buffer,
                      const std::function<void(std::size_t chunk)>& after_chunk) {
    std::size_t chunk = 0;
    for (std::size_t at = 0; at < buffer.size(); at += render_chunk_values, ++chunk) {
        audio::render_audio(seq, buffer.subspan(at, std::min(render_chunk_values, buffer.size() - at)));
        if (after_chunk) after_chunk(chunk);
    }
}

}  // namespace dunevar::exports
