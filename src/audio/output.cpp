/*
 * Plays the shared sequencer on the default SDL output device. Opening chooses the rate and
 * channel count, stores the rate in the sequencer under its lock, and gives SDL a heap-held state
 * as callback userdata. SDL's audio thread then renders stereo into that state's scratch buffer,
 * updates the process-wide meters and spreads the result over the device's channels. The returned
 * owner must close the device before the state is freed.
 */
#include "audio/output.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include "audio/render.hpp"
#include "base/arith.hpp"

namespace dunevar::audio {
namespace {

// Written on the audio thread and read from others, hence atomic; the two are loaded separately,
// so a reader may see them from different callbacks.
std::atomic<std::uint64_t> callback_count{0};
std::atomic<std::uint64_t> peak_milli{0};

const char* format_name(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_S8: return "I8";
        case AUDIO_U8: return "U8";
        case AUDIO_S16LSB:
        case AUDIO_S16MSB: return "I16";
        case AUDIO_U16LSB:
        case AUDIO_U16MSB: return "U16";
        case AUDIO_S32LSB:
        case AUDIO_S32MSB: return "I32";
        default: return "F32";
    }
}

void sdl_callback(void* userdata, Uint8* stream, int len) {
    auto* state = static_cast<OutputState*>(userdata);
    // SDL counts bytes: a len of 4096 gives 1024 floats.
    const std::size_t count = len > 0 ? std::size_t(len) / sizeof(float) : 0;
    audio_data_callback(*state, {reinterpret_cast<float*>(stream), count});
}

// The device's own configuration; zero fields where the driver cannot say.
struct DefaultConfig {
    char* name = nullptr;  // SDL-owned copy, or none for the driver's default
    SDL_AudioSpec spec{};
};

DefaultConfig default_config(int device_count) {
    DefaultConfig c;
    if (SDL_GetDefaultAudioInfo(&c.name, &c.spec, 0) == 0) return c;
    // A null name makes SDL open its default device; the first listed device only supplies the
    // format.
    c.name = nullptr;
    c.spec = SDL_AudioSpec{};
    if (device_count > 0) (void)SDL_GetAudioDeviceSpec(0, 0, &c.spec);
    return c;
}

}  // namespace

OutputStats audio_output_stats() { return {callback_count.load(), peak_milli.load()}; }

void audio_data_callback(OutputState& state, std::span<float> buffer) {
    const std::size_t channels = std::max<std::size_t>(state.channels, 1);
    const std::size_t frames = buffer.size() / channels;
    state.scratch.resize(2 * frames);
    {
        SharedAudio::Lock lock = state.audio.lock();
        if (lock.ok()) {
            render_audio(*lock, state.scratch);
        } else {
            // Scratch still holds the previous buffer, which would otherwise be heard again.
            std::fill(state.scratch.begin(), state.scratch.end(), 0.0f);
        }
    }
    callback_count.fetch_add(1);

    float peak = 0.0f;
    for (float v : state.scratch) peak = base::fmax_nan(peak, std::fabs(v));
    const auto milli = base::sat_cast<std::uint64_t>(peak * 1000.0f);
    std::uint64_t seen = peak_milli.load();
    // A failed exchange reloads seen, so the loop ends once a peak at least as large is stored.
    while (milli > seen && !peak_milli.compare_exchange_weak(seen, milli)) {
    }

    const float gain = state.gain;
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < channels; ++c) {
            // With 4 channels, frame 3 fills buffer 12 to 15 from scratch 6, 7, 6, 7.
            buffer[f * channels + c] = state.scratch[2 * f + (c & 1)] * gain;
        }
    }
}

// Zeroing the source's device keeps its destructor from closing the stream; the state's heap
// address, held by SDL, survives the move.
AudioOutput::AudioOutput(AudioOutput&& other) noexcept
    : device_(std::exchange(other.device_, 0)), state_(std::move(other.state_)), rate_(other.rate_) {}

AudioOutput::~AudioOutput() {
    if (device_ == 0) return;
    // Closing joins the callback thread; only then may its state go.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

base::Result<AudioOutput> open_audio_output(const SharedAudio& audio, float gain) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return base::fail("no audio output device");
    const int device_count = SDL_GetNumAudioDevices(0);
    // A count of -1 means SDL cannot list devices, though the default may still open, so only 0
    // fails here.
    if (device_count == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return base::fail("no audio output device");
    }
    DefaultConfig config = default_config(device_count);
    const int rate = config.spec.freq > 0 ? config.spec.freq : 48000;
    const int channels = config.spec.channels > 0 ? config.spec.channels : 2;
    std::fputs(fmt::format("dunevar audio: {} Hz, {} ch, {}\n", rate, channels, format_name(config.spec.format)).c_str(),
               stderr);

    const float sample_rate = float(rate);
    {
        SharedAudio::Lock lock = audio.lock();
        lock->output_rate = std::max(sample_rate, 8000.0f);
    }

    auto state = std::make_unique<OutputState>(OutputState{{}, audio, static_cast<std::uint16_t>(channels), gain});
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_F32SYS;  // whatever the device's own format; SDL converts
    want.channels = static_cast<Uint8>(channels);
    want.samples = 0;  // the driver's default buffer size
    want.callback = sdl_callback;
    want.userdata = state.get();
    SDL_AudioSpec have{};
    // Allowing no changes makes SDL convert, so the callback gets the requested floats and channel
    // count.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(config.name, 0, &want, &have, 0);
    SDL_free(config.name);
    if (device == 0) {
        // Copied first, since shutting down the subsystem may change SDL's error text.
        base::Error error(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return error;
    }
    // SDL opens devices paused; callbacks begin here.
    SDL_PauseAudioDevice(device, 0);
    return AudioOutput(device, std::move(state), sample_rate);
}

}  // namespace dunevar::audio
