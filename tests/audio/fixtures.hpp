#pragma once
// Sound data built directly in memory for sequencer tests, and helpers that
// drive a sequencer tick by tick.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/render.hpp"
#include "audio/sequencer.hpp"

namespace audio_test {

using namespace dunevar::audio;

// A looped sample of `length` samples of constant value `level`.
inline SampleRef flat_sample(std::size_t length, float level = 0.5f, bool looped = true) {
    auto s = std::make_shared<Sample>();
    s->samples.assign(length, level);
    s->looped = looped;
    s->loop_start = 0;
    s->loop_end = looped ? static_cast<std::uint32_t>(length) : 0;
    return s;
}

inline EnvelopeRef envelope(std::vector<EnvelopePoint> points) {
    return std::make_shared<const VolumeEnvelope>(VolumeEnvelope{std::move(points)});
}

// Bank 0: instrument 0 and drum 0 over `sample`; every sequence uses bank set {0}.
inline SoundDataRef sound_data(std::vector<std::vector<std::uint8_t>> sequences, SampleRef sample = flat_sample(64),
                               EnvelopeRef env = default_envelope()) {
    auto d = std::make_shared<SoundData>();
    Bank bank;
    Instrument inst;
    inst.envelope = env;
    inst.low = inst.normal = inst.high = BankSound{sample, 1.0f};
    inst.key_low = 0;
    inst.key_high = 127;
    inst.release_rate = 32;
    bank.instruments.push_back(inst);
    Drum drum;
    drum.envelope = env;
    drum.sound = BankSound{sample, 1.0f};
    drum.release_rate = 32;
    drum.pan = 20;
    bank.drums.push_back(drum);
    d->banks.push_back(std::move(bank));
    d->bank_sets.assign(sequences.size(), std::vector<std::uint8_t>{0});
    d->sequences = std::move(sequences);
    return d;
}

// One audio tick per call; tempo 10800 makes every tick a tatum.
inline void ticks(Sequencer& seq, int n) {
    for (int i = 0; i < n; ++i) audio_tick(seq);
}

inline std::size_t busy_voices(const Sequencer& seq) {
    std::size_t n = 0;
    for (const Voice& v : seq.voices) n += v.state != VoiceState::Free;
    return n;
}

// Frequency of the left channel of interleaved stereo frames, from its rising
// zero crossings (interpolated), after skipping the attack.
inline double measured_frequency(const std::vector<float>& buf, double rate, std::size_t skip_frames) {
    std::vector<double> crossings;
    for (std::size_t f = skip_frames + 1; f < buf.size() / 2; ++f) {
        const float a = buf[2 * (f - 1)], b = buf[2 * f];
        if (a < 0.0f && b >= 0.0f) crossings.push_back(double(f - 1) + double(a) / double(a - b));
    }
    if (crossings.size() < 2) return 0.0;
    return double(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

}  // namespace audio_test
