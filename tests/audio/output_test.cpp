/*
 * Calls the audio callback directly on hand-made state, then opens a real output and lets the
 * driver call it. The direct tests look at how the rendered stereo block reaches the device
 * buffer, at the counters, and at silence after a failure. The later tests cover the lifetime of
 * the device and a failed open. The counters from audio_output_stats outlast a single output, so
 * tests compare them with a value read beforehand.
 */
#include "audio/output.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "support/scratch_settings.hpp"
#include "support/script_builder.hpp"

namespace {

using namespace audio_test;

// A shared sequencer playing one loud note on player 0.
SharedAudio playing_audio() {
    Sequencer seq = new_sequencer(sound_data({support::one_note_sequence(39, 0x7FFF)}, flat_sample(64, 0.9f)), 48000.0f);
    play_sequence(seq, 0, 0);
    return SharedAudio(std::move(seq));
}

TEST(AudioCallback, SpreadsStereoOverTheDeviceChannels) {
    OutputState state{{}, playing_audio(), 6, 1.0f};
    // Filled with a value the note cannot produce, so a device sample left unwritten would fail
    // the comparison.
    std::vector<float> device(6 * 480, -5.0f);
    audio_data_callback(state, device);
    EXPECT_EQ(state.scratch.size(), 960u);  // 480 stereo frames rendered
    for (std::size_t f = 0; f < 480; ++f) {
        for (std::size_t c = 0; c < 6; ++c) {
            // Even device channels repeat the left sample and odd ones the right. A mono device,
            // below, gets the left sample alone.
            ASSERT_EQ(device[f * 6 + c], state.scratch[2 * f + (c & 1)]) << f << " " << c;
        }
    }
    OutputState mono{{}, playing_audio(), 1, 1.0f};
    std::vector<float> one(100);
    audio_data_callback(mono, one);
    for (std::size_t f = 0; f < 100; ++f) EXPECT_EQ(one[f], mono.scratch[2 * f]);
}

TEST(AudioCallback, ZeroGainStillCountsAndMeters) {
    OutputState state{{}, playing_audio(), 2, 0.0f};
    std::vector<float> device(2 * 4800, 1.0f);
    const OutputStats before = audio_output_stats();
    for (int i = 0; i < 3; ++i) audio_data_callback(state, device);
    const OutputStats after = audio_output_stats();
    EXPECT_EQ(after.callbacks, before.callbacks + 3);
    for (float v : device) ASSERT_EQ(v, 0.0f);
    // Gain is applied on the way to the device, so scratch still holds the full signal while the
    // device gets zeros.
    float peak = 0.0f;
    for (float v : state.scratch) peak = std::max(peak, std::fabs(v));
    ASSERT_GT(peak, 0.1f);
    // Scratch holds the last block only, and an earlier callback may have been louder, so the
    // recorded peak can be higher.
    EXPECT_GE(after.peak_milli, std::uint64_t(peak * 1000.0f));
}

TEST(AudioCallback, BrokenLockGivesSilence) {
    SharedAudio audio = playing_audio();
    try {
        // The exception destroys the lock while unwinding, and from then on locking reports
        // failure.
        auto lock = audio.lock();
        throw std::runtime_error("sound system failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(audio.lock().ok());
    OutputState state{{}, audio, 2, 1.0f};
    std::vector<float> device(2 * 4800, 1.0f);
    audio_data_callback(state, device);
    for (float v : device) ASSERT_EQ(v, 0.0f);
}

TEST(AudioOutput, RunsOnTheDummyDriverAndStopsWhenClosed) {
    SharedAudio audio = playing_audio();
    // Read before opening, because callbacks may begin before open_audio_output returns.
    const std::uint64_t start = audio_output_stats().callbacks;
    {
        auto out = open_audio_output(audio, 0.0f);
        ASSERT_TRUE(out.ok()) << out.error().short_form();
        EXPECT_GT(out->sample_rate(), 0.0f);
        // The sequencer takes over the device's rate, but not below 8000.
        EXPECT_EQ(audio.lock()->output_rate, std::max(out->sample_rate(), 8000.0f));
        EXPECT_EQ(audio.use_count(), 2);  // the callback holds the sequencer
        // The dummy driver calls back in real time; wait for one callback.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (audio_output_stats().callbacks == start && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_GT(audio_output_stats().callbacks, start);
    }
    // Closed: the callback state is gone and no further callback runs.
    EXPECT_EQ(audio.use_count(), 1);
    // Read after the output is destroyed; the pause then gives a leftover callback time to show up
    // in the count.
    const std::uint64_t closed = audio_output_stats().callbacks;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(audio_output_stats().callbacks, closed);
}

TEST(AudioOutput, NoDriverMeansNoDevice) {
    // The lambda limits the override to the open call, so the checks run after it has gone out of
    // scope.
    auto out = [] {
        const support::EnvOverride no_driver("SDL_AUDIODRIVER", "no-such-driver");
        return open_audio_output(playing_audio(), 1.0f);
    }();
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().short_form(), "no audio output device");
}

}  // namespace
