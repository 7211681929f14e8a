// Synthesizer cost: how many seconds of 48 kHz stereo one CPU second renders
// for a busy sequence (one small looped sample), for a busy sequence whose
// channels play 48 different samples (several MiB, as a cartridge bank is)
// while 12 PCM clips play, and the time of one device callback of 480 frames.

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/output.hpp"
#include "audio/render.hpp"
#include "audio/sequencer.hpp"
#include "support/script_builder.hpp"

namespace {

using namespace dunevar::audio;

// Sixteen channels with vibrato and spread pans, four layers each, every
// layer starting a note every six tatums: more notes than the 48 voices, so
// voices are stolen and released all the time. Channel c plays instrument c
// of the bank, or all of them instrument 0.
std::vector<std::uint8_t> busy_script(bool instrument_per_channel) {
    support::ScriptBuilder s;
    s.op({0xDD, 150});
    for (std::uint8_t c = 0; c < 16; ++c) s.byte(0x90 | c).ref("chan" + std::to_string(c));
    s.label("idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("idle");
    for (std::uint8_t c = 0; c < 16; ++c) {
        const std::uint8_t instrument = instrument_per_channel ? c : 0;
        s.label("chan" + std::to_string(c)).op({0xC1, instrument, 0xD8, 20, 0xD7, 40, 0xDD, 30, 0xDF, 90});
        for (std::uint8_t n = 0; n < 4; ++n) s.byte(0x90 | n).ref("layer" + std::to_string(n));
        s.op({0xFB}).ref("chan_idle");
    }
    s.label("chan_idle").op({0xFD}).var(0x7FFF).op({0xFB}).ref("chan_idle");
    for (std::uint8_t n = 0; n < 4; ++n) {
        const std::string name = "layer" + std::to_string(n);
        s.label(name).op({0xCA, static_cast<std::uint8_t>(20 + 30 * n), 0xC1, 100});
        s.label(name + "_loop")
            .op({static_cast<std::uint8_t>(0x18 + 3 * n), 6})
            .op({static_cast<std::uint8_t>(0x1C + 3 * n), 6})
            .op({0xFB})
            .ref(name + "_loop");
    }
    return s.build();
}

// A tone of the given period with an overtone; looped from its first quarter, or played once.
SampleRef tone(int length, double period, bool looped) {
    auto sample = std::make_shared<Sample>();
    for (int i = 0; i < length; ++i) {
        sample->samples.push_back(0.3f * float(std::sin(2.0 * std::numbers::pi * i / period)) +
                                  0.1f * float(std::sin(2.0 * std::numbers::pi * i / 9.0)));
    }
    sample->looped = looped;
    sample->loop_start = static_cast<std::uint32_t>(length / 4);
    sample->loop_end = static_cast<std::uint32_t>(length);
    return sample;
}

SoundDataRef sound_data(Bank bank, bool instrument_per_channel) {
    auto data = std::make_shared<SoundData>();
    data->banks.push_back(std::move(bank));
    data->sequences = {busy_script(instrument_per_channel)};
    data->bank_sets = {{0}};
    return data;
}

Instrument instrument(BankSound low, BankSound normal, BankSound high) {
    Instrument inst;
    inst.envelope = default_envelope();
    inst.low = std::move(low);
    inst.normal = std::move(normal);
    inst.high = std::move(high);
    inst.release_rate = 32;
    return inst;
}

// Every voice plays one 16 KiB sample.
SoundDataRef busy_data() {
    const BankSound sound{tone(4096, 64.0, true), 1.0f};
    Bank bank;
    Instrument inst = instrument(sound, sound, sound);
    inst.key_high = 127;
    bank.instruments.push_back(inst);
    return sound_data(std::move(bank), false);
}

// 48 samples of 64 to 240 KiB: each channel has its own instrument whose
// low, normal and high sounds are different samples, so the voices read
// memory far beyond the first-level cache.
SoundDataRef many_samples_data() {
    Bank bank;
    for (int c = 0; c < 16; ++c) {
        std::array<SampleRef, 3> sounds;
        for (int k = 0; k < 3; ++k) {
            const int id = 3 * c + k;
            sounds[k] = tone(4096 * (4 + id % 12), 40.0 + id, id % 4 != 3);  // every fourth plays once
        }
        Instrument inst = instrument({sounds[0], 1.0f}, {sounds[1], 0.75f}, {sounds[2], 1.25f});
        inst.key_low = 28;
        inst.key_high = 33;
        bank.instruments.push_back(inst);
    }
    return sound_data(std::move(bank), true);
}

// Voice clips of one to three seconds at the usual rates.
std::vector<PcmClipRef> voice_clips() {
    std::vector<PcmClipRef> clips;
    for (std::uint32_t k = 0; k < 12; ++k) {
        auto clip = std::make_shared<PcmClip>();
        clip->sample_rate = k % 2 == 0 ? 22050 : 44100;
        const std::uint32_t length = clip->sample_rate * (1 + k % 3);
        for (std::uint32_t i = 0; i < length; ++i) {
            clip->samples.push_back(0.5f * float(std::sin(2.0 * std::numbers::pi * i / (30.0 + k))));
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

Sequencer busy_sequencer(SoundDataRef data = busy_data()) {
    Sequencer seq = new_sequencer(std::move(data), 48000.0f);
    for (std::size_t p = 0; p < 3; ++p) play_sequence(seq, p, 0);
    std::vector<float> warm(2 * 48000);
    render_audio(seq, warm);  // every voice in use before timing
    return seq;
}

void report_voices(benchmark::State& state, const Sequencer& seq) {
    std::size_t busy = 0;
    for (const Voice& v : seq.voices) busy += v.state != VoiceState::Free;
    state.counters["voices"] = double(busy);
    // Seconds of output per second of CPU.
    state.counters["realtime_factor"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void render_busy_second(benchmark::State& state) {
    Sequencer seq = busy_sequencer();
    std::vector<float> buf(2 * 48000);
    for (auto _ : state) {
        render_audio(seq, buf);
        benchmark::DoNotOptimize(buf.data());
    }
    report_voices(state, seq);
}
BENCHMARK(render_busy_second)->Unit(benchmark::kMillisecond);

// Clips that ended are started again between the timed seconds, so twelve
// play through every one of them.
void render_many_samples_12_clips(benchmark::State& state) {
    Sequencer seq = busy_sequencer(many_samples_data());
    const std::vector<PcmClipRef> clips = voice_clips();
    std::vector<float> buf(2 * 48000);
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (seq.clips.size() < clips.size()) play_clip(seq, clips[next++ % clips.size()], 0.8f);
        state.ResumeTiming();
        render_audio(seq, buf);
        benchmark::DoNotOptimize(buf.data());
    }
    report_voices(state, seq);
}
BENCHMARK(render_many_samples_12_clips)->Unit(benchmark::kMillisecond);
void callback_480_frames(benchmark::State& state) {
    OutputState out{{}, SharedAudio(busy_sequencer()), 2, 1.0f};
    std::vector<float> device(2 * 480);
    for (auto _ : state) {
        audio_data_callback(out, device);
        benchmark::DoNotOptimize(device.data());
    }
}
BENCHMARK(callback_480_frames)->Unit(benchmark::kMicrosecond);

}  // namespace
