#pragma once
// One-shot PCM clips (character voices) mixed beside the sequenced sound.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dunevar::audio {

struct PcmClip {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;  // samples per second
};
using PcmClipRef = std::shared_ptr<const PcmClip>;

struct PcmVoice {
    PcmClipRef clip;
    double position = 0.0;  // clip samples
    float gain = 1.0f;      // 0 < gain <= 1
};

inline constexpr std::size_t max_pcm_voices = 12;

// Adds a clip at the given gain (capped at 1); a full list drops its oldest
// voice. A gain that is not positive and finite, or an empty clip, adds nothing.
void add_pcm_voice(std::vector<PcmVoice>& voices, PcmClipRef clip, float gain);

// The mono sum of every voice for one output frame; advances the voices and
// drops the ones that finished.
float mix_pcm_voices(std::vector<PcmVoice>& voices, float output_rate);

// mix_pcm_voices for each frame of `sums` in turn, for the frames that
// start with a voice playing; returns how many frames those are (the frames
// after them are left untouched: every voice ended and was dropped before).
std::size_t mix_pcm_block(std::vector<PcmVoice>& voices, float output_rate, std::span<float> sums);

void clear_pcm_voices(std::vector<PcmVoice>& voices);

}  // namespace dunevar::audio
