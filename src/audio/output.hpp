#pragma once
// The audio output stream: the default output device, fed by a callback that
// renders the shared sequencer into every buffer the device asks for.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/shared_audio.hpp"
#include "base/result.hpp"

namespace dunevar::audio {

// What the data callback works with; lives as long as the stream.
struct OutputState {
    std::vector<float> scratch;  // stereo frames, reused between callbacks
    SharedAudio audio;
    std::uint16_t channels = 2;  // of the device
    float gain = 1.0f;
};

// Process-wide meters of the data callback.
struct OutputStats {
    std::uint64_t callbacks = 0;   // data callbacks so far
    std::uint64_t peak_milli = 0;  // largest rendered |sample| before the gain, x1000, truncated
};
OutputStats audio_output_stats();

// Renders one device buffer of interleaved samples (channels per frame):
// even channels get the left signal, odd ones the right, times the gain.
void audio_data_callback(OutputState& state, std::span<float> buffer);

// An open, playing output stream. Destroying it closes the stream and waits
// for a running callback, so none runs once the owner has let it go.
class AudioOutput {
public:
    AudioOutput(AudioOutput&& other) noexcept;
    AudioOutput& operator=(AudioOutput&&) = delete;
    ~AudioOutput();

    float sample_rate() const { return rate_; }

private:
    friend base::Result<AudioOutput> open_audio_output(const SharedAudio& audio, float gain);
    AudioOutput(std::uint32_t device, std::unique_ptr<OutputState> state, float rate)
        : device_(device), state_(std::move(state)), rate_(rate) {}

    std::uint32_t device_ = 0;
    std::unique_ptr<OutputState> state_;
    float rate_ = 0.0f;
};

// Opens the default output device with its own rate and channel count, sets
// the sequencer's output rate (at least 8000) and starts the stream. Gain 0
// plays silence while the sequencer and the meters run on.
base::Result<AudioOutput> open_audio_output(const SharedAudio& audio, float gain);

}  // namespace dunevar::audio
