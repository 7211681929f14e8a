#include "audio/pcm.hpp"

#include <algorithm>
#include <cmath>

namespace dunevar::audio {

void add_pcm_voice(std::vector<PcmVoice>& voices, PcmClipRef clip, float gain) {
    if (!(gain > 0.0f) || !std::isfinite(gain) || !clip || clip->samples.empty()) return;
    if (voices.size() >= max_pcm_voices) voices.erase(voices.begin());
    if (voices.capacity() < max_pcm_voices) voices.reserve(max_pcm_voices);
    voices.push_back({std::move(clip), 0.0, std::min(gain, 1.0f)});
}

float mix_pcm_voices(std::vector<PcmVoice>& voices, float output_rate) {
    float sum = 0.0f;
    const double out_rate = std::max(double(output_rate), 8000.0);
    for (PcmVoice& v : voices) {
        const PcmClip& clip = *v.clip;
        const double p = v.position;
        const std::size_t n = clip.samples.size();
        const std::size_t i = p > 0.0 ? std::size_t(p) : 0;
        if (i >= n) continue;
        const float s0 = clip.samples[i];
        const float s1 = clip.samples[std::min(n - 1, i + 1)];
        const float value = s0 + (s1 - s0) * float(p - double(i));
        // A short fade at both ends keeps clips from clicking in and out.
        double h = std::max(double(clip.sample_rate) * 0.003, 1.0);
        h = std::min(h, double(n) * 0.5);
        const double fade = std::clamp(std::min(p / h, (double(n) - p) / h), 0.0, 1.0);
        sum += value * float(fade) * v.gain;
        v.position = p + double(clip.sample_rate) / out_rate;
    }
    std::erase_if(voices, [](const PcmVoice& v) { return !(v.position < double(v.clip->samples.size())); });
    return sum;
}

void clear_pcm_voices(std::vector<PcmVoice>& voices) { voices.clear(); }

}  // namespace dunevar::audio
