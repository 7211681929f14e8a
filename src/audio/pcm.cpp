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

namespace {

// One voice's share of one frame, the voice moved on by a frame; nothing,
// and no move, once its clip has played out.
struct ClipPlay {
    const PcmClip& clip;
    double h;     // fade length
    double step;  // clip samples per output frame

    ClipPlay(const PcmVoice& v, double out_rate)
        : clip(*v.clip),
          h(std::min(std::max(double(clip.sample_rate) * 0.003, 1.0), double(clip.samples.size()) * 0.5)),
          step(double(clip.sample_rate) / out_rate) {}

    bool frame(PcmVoice& v, float& share) const {
        const double p = v.position;
        const std::size_t n = clip.samples.size();
        const std::size_t i = p > 0.0 ? std::size_t(p) : 0;
        if (i >= n) return false;
        const float s0 = clip.samples[i];
        const float s1 = clip.samples[std::min(n - 1, i + 1)];
        const float value = s0 + (s1 - s0) * float(p - double(i));
        // A short fade at both ends keeps clips from clicking in and out;
        // away from both ends it is exactly 1.
        const double rest = double(n) - p;
        const double fade = p >= h && rest >= h ? 1.0 : std::clamp(std::min(p / h, rest / h), 0.0, 1.0);
        share = value * float(fade) * v.gain;
        v.position = p + step;
        return true;
    }
};

bool finished(const PcmVoice& v) { return !(v.position < double(v.clip->samples.size())); }

double out_rate_of(float output_rate) { return std::max(double(output_rate), 8000.0); }

}  // namespace

float mix_pcm_voices(std::vector<PcmVoice>& voices, float output_rate) {
    float sum = 0.0f;
    const double out_rate = out_rate_of(output_rate);
    for (PcmVoice& v : voices) {
        float share;
        if (ClipPlay(v, out_rate).frame(v, share)) sum += share;
    }
    std::erase_if(voices, finished);
    return sum;
}

std::size_t mix_pcm_block(std::vector<PcmVoice>& voices, float output_rate, std::span<float> sums) {
    if (voices.empty()) return 0;
    std::fill(sums.begin(), sums.end(), 0.0f);
    const double out_rate = out_rate_of(output_rate);
    std::size_t heard = 0;
    // Voice by voice instead of frame by frame: each frame still sums the
    // voices in list order, and a voice stops at the frame it finishes in.
    for (PcmVoice& v : voices) {
        const ClipPlay play(v, out_rate);
        std::size_t f = 0;
        for (; f < sums.size(); ++f) {
            float share;
            if (play.frame(v, share)) sums[f] += share;
            if (finished(v)) break;
        }
        heard = std::max(heard, f < sums.size() ? f + 1 : sums.size());
    }
    std::erase_if(voices, finished);
    return heard;
}

void clear_pcm_voices(std::vector<PcmVoice>& voices) { voices.clear(); }

}  // namespace dunevar::audio
