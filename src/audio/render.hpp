#pragma once
// The software synthesizer: audio ticks 180 times per second of output, and
// between them resampling and mixing of the voices and PCM clips.

#include <span>

#include "audio/sequencer.hpp"

namespace dunevar::audio {

inline constexpr float ticks_per_second = 180.0f;

// Envelope points one tick may pass through before a chain of jump points
// that never reaches a timed point is taken as a hang on the current level.
inline constexpr int envelope_visit_limit = 32;

// Fills the buffer with interleaved stereo frames (left, right) at the
// sequencer's output rate; an odd last value is left untouched.
void render_audio(Sequencer& seq, std::span<float> buffer);

// One audio tick: every player's sequence step, then every voice's owner
// levels, envelope, vibrato, rate and gains.
void audio_tick(Sequencer& seq);

}  // namespace dunevar::audio
