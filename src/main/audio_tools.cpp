/*
 * Runs three sound jobs from the command line: a three-second check of the live audio device, a
 * render of chosen effects, and a render of one music sequence to a WAV file. Each fetches the
 * sound data, makes a sequencer, starts a sequence and lets it run, then prints levels and voice
 * counts. The effect and music jobs render offline with their own sequencer, while the device
 * check shares one with the audio output and must take its lock to touch it. Argument parsing and
 * level measuring are kept in functions of their own.
 */
#include "main/audio_tools.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "audio/output.hpp"
#include "audio/render.hpp"
#include "audio/shared_audio.hpp"
#include "base/arith.hpp"
#include "base/parse.hpp"
#include "base/text.hpp"
#include "export/offline_render.hpp"
#include "export/wav_writer.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "world/course_source.hpp"

namespace dunevar::main {
namespace {

namespace fs = std::filesystem;
using exports::offline_rate;
using exports::render_chunk_values;

constexpr std::size_t effects_player = 2;  // the sound-effect sequence runs here
constexpr std::size_t music_player = 0;
constexpr std::size_t effects_sequence = 0;
constexpr std::size_t menu_sequence = 2;

// The longest render a WAV file holds: its RIFF size, 36 + 4 bytes a frame, fits 32 bits.
constexpr std::uint64_t max_music_frames = exports::wav_max_values / 2;

// The jobs call this before they make a sequencer, so absent sound data ends them with an error
// instead of a null reference.
base::Result<audio::SoundDataRef> sound_data_of(const world::CourseSource& courses) {
    audio::SoundDataRef data = courses.sound_data();
    if (!data) return base::fail("no sound data");
    return data;
}

// The values are thrown away: the render only moves the sequencer on.
void render_and_discard(audio::Sequencer& seq, std::size_t values) {
    std::vector<float> scratch(values);
    audio::render_audio(seq, scratch);
}

bool starts_option(std::string_view arg) { return arg.size() > 1 && arg.starts_with("--"); }

// The peak and the root mean square of values taken in pieces, the same
// figures to the last bit as over all of them at once.
struct SignalLevel {
    float peak = 0.0f;
    // Summed in double because a long render adds millions of small squares, which a float total
    // would soon round away.
    double squares = 0.0;
    std::uint64_t values = 0;

    void add(std::span<const float> piece) {
        for (const float x : piece) {
            // A NaN value fails the comparison inside max and leaves the peak as it was, but it
            // does turn the sum of squares, and so the rms, into NaN.
            peak = std::max(peak, std::fabs(x));
            squares += double(x) * double(x);
        }
        values += piece.size();
    }
    float rms() const { return values == 0 ? 0.0f : static_cast<float>(std::sqrt(squares / double(values))); }
};

}  // namespace

// Reads a hexadecimal id with or without prefix: "0x1F" and "1F" both give 31. Repeated "0x"
// prefixes are dropped, then one plus sign. More than eight digits are refused even if the extra
// ones are leading zeros.
std::optional<std::uint32_t> parse_sound_id(std::string_view text) {
    while (text.starts_with("0x")) text.remove_prefix(2);
    if (text.starts_with("+")) text.remove_prefix(1);
    if (text.empty() || text.size() > 8) return std::nullopt;
    return base::parse_hex_u32(text);
}

std::vector<std::uint32_t> sfx_ids(const Arguments& args) {
    std::vector<std::uint32_t> ids;
    auto it = std::find(args.begin(), args.end(), "--sfx");
    if (it == args.end()) return ids;
    // The list runs to the next option or the end of the arguments; a word that is no valid id is
    // skipped and does not end it.
    for (++it; it != args.end() && !starts_option(*it); ++it)
        if (auto id = parse_sound_id(*it)) ids.push_back(*id);
    return ids;
}

MusicOptions music_options(const Arguments& args) {
    MusicOptions o;
    auto it = std::find(args.begin(), args.end(), "--music");
    const std::span<const std::string> values =
        it == args.end() ? std::span<const std::string>() : std::span(std::next(it), args.end());
    // The values go by position: sequence, output file, seconds. One that is absent or does not
    // parse leaves its default in place.
    if (values.size() > 0)
        if (auto n = base::parse_u64(values[0])) o.sequence = *n;
    // Comes after the sequence is read because the default name contains it: "--music 5" writes
    // seq5.wav.
    o.output = values.size() > 1 ? values[1] : fmt::format("seq{}.wav", o.sequence);
    if (values.size() > 2)
        if (auto s = base::parse_f32(values[2], base::Special::Accept)) o.seconds = *s;
    return o;
}

MusicLength music_length(float seconds) {
    // Counted in frames, not values. The caller doubles the result for two values a frame, and the
    // cap keeps that product within wav_max_values.
    const std::uint64_t frames = base::sat_cast<std::uint64_t>(seconds * offline_rate);
    if (frames > max_music_frames) return {max_music_frames, true};
    return {frames, false};
}

// Gives a pair: the voices in use, then how many of those are attached. "(5, 3)" means two
// sounding voices are no longer attached.
std::string voice_counts(const audio::Sequencer& seq) {
    std::size_t busy = 0, of_channels = 0;
    for (const audio::Voice& v : seq.voices) {
        if (v.state == audio::VoiceState::Free) continue;
        ++busy;
        if (v.attached) ++of_channels;
    }
    return fmt::format("({}, {})", busy, of_channels);
}

float buffer_peak(std::span<const float> buffer) {
    SignalLevel level;
    level.add(buffer);
    return level.peak;
}

float buffer_rms(std::span<const float> buffer) {
    SignalLevel level;
    level.add(buffer);
    return level.rms();
}

base::Status run_audio_probe(const world::CourseSource& courses, const Print& print) {
    TRY_ASSIGN(const audio::SoundDataRef data, sound_data_of(courses));
    const audio::SharedAudio shared(audio::new_sequencer(data, 48000.0f));
    {
        // The block ends the lock before the output opens. Held through the sleep below, it would
        // keep the sequencer from anyone else who locks it for the full three seconds.
        auto seq = shared.lock();
        audio::play_sequence(*seq, effects_player, effects_sequence);
        audio::play_sequence(*seq, music_player, menu_sequence);
        seq->players[music_player].volume = 0.55f;
    }
    // Gain 0: the device plays silence while the sequencer and the meters run.
    TRY_ASSIGN(const audio::AudioOutput output, audio::open_audio_output(shared, 0.0f));
    std::this_thread::sleep_for(std::chrono::seconds(3));

    // Locked again to read the player and the voices at one moment. The guard is declared after
    // the output, so on return it lets go before the output is destroyed.
    auto seq = shared.lock();
    const audio::OutputStats stats = audio::audio_output_stats();
    print(fmt::format("rate {}, callbacks {}, peak {}, menu music playing {}, voices {}\n",
                      base::display_f32(output.sample_rate()), stats.callbacks,
                      base::fixed(double(stats.peak_milli) / 1000.0, 3), seq->players[music_player].enabled,
                      voice_counts(*seq)));
    return base::ok();
}

base::Status run_sfx_render(const Arguments& args, const world::CourseSource& courses, const Print& print) {
    const std::vector<std::uint32_t> ids = sfx_ids(args);
    const std::optional<std::string> folder = platform::arg_value(args, "--sfx-out");
    TRY_ASSIGN(const audio::SoundDataRef data, sound_data_of(courses));

    audio::Sequencer seq = audio::new_sequencer(data, offline_rate);
    audio::play_sequence(seq, effects_player, effects_sequence);
    // Half a second lets the effects sequence get going before the first effect is asked for.
    render_and_discard(seq, render_chunk_values / 2);
    // One second of sound to measure; three seconds when it is kept as a file.
    const std::size_t values = folder ? 3 * render_chunk_values : render_chunk_values;
    for (const std::uint32_t id : ids) {
        // One sequencer serves the whole list, so the effects sequence is started afresh for each
        // id and given a twentieth of a second to run before the sound is requested.
        audio::play_sequence(seq, effects_player, effects_sequence);
        render_and_discard(seq, render_chunk_values / 20);
        (void)audio::play_sound(seq, effects_player, id);
        // The result of play_sound is dropped, so an id that starts nothing still gets a buffer, a
        // printed line and, with a folder, a file.
        std::vector<float> buffer(values);
        audio::render_audio(seq, buffer);
        // Files are named by the id in eight hex digits, so 0x1F becomes 0000001F.wav. A failed
        // write ends the job, and the ids after it are not rendered.
        if (folder)
            TRY_STATUS(exports::write_wav(platform::path_from_text(*folder) / fmt::format("{:08X}.wav", id), buffer));
        print(fmt::format("sfx {:08X}: peak {} rms {} voices {}\n", id, base::fixed(buffer_peak(buffer), 3),
                          base::fixed(buffer_rms(buffer), 4), voice_counts(seq)));
    }
    return base::ok();
}

base::Status run_music_render(const Arguments& args, const world::CourseSource& courses, const Print& print) {
    const MusicOptions o = music_options(args);
    const MusicLength length = music_length(o.seconds);
    TRY_ASSIGN(const audio::SoundDataRef data, sound_data_of(courses));
    if (length.capped) {
        const std::string note = fmt::format("{} s is more than a WAV file holds; rendering {} s\n",
                                             base::display_f32(o.seconds),
                                             base::fixed(double(max_music_frames) / offline_rate, 2));
        // The note goes to standard error, apart from the results that go through print.
        std::fwrite(note.data(), 1, note.size(), stderr);
    }
    const std::uint64_t frames = length.frames;

    audio::Sequencer seq = audio::new_sequencer(data, offline_rate);
    if (auto solo = platform::env_var("DUNEVAR_SOLO")) {
        // A value that is not a number is ignored and all channels play; solo and its channel are
        // set together.
        if (auto channel = base::parse_u64(*solo)) {
            seq.solo = true;
            seq.solo_channel = *channel;
        }
    }
    audio::play_sequence(seq, music_player, o.sequence);

    // Up to nine hours of music: it goes to the file as it is rendered.
    const bool debug = platform::env_defined("DUNEVAR_DEBUG");
    SignalLevel level;
    // The length is in values, two to a frame. The callback sees each piece as it passes, so the
    // level of the whole render is gathered without holding it in memory.
    TRY_STATUS(exports::render_wav_in_chunks(seq, platform::path_from_text(o.output), 2 * frames,
                                             [&](std::size_t chunk, std::span<const float> values) {
                                                 level.add(values);
                                                 if (debug) {
                                                     // A chunk is one second long, so its index serves as
                                                     // the time.
                                                     print(fmt::format("  t={:2}s voices {}\n", chunk,
                                                                       voice_counts(seq)));
                                                 }
                                             }));
    // Printed only after the file was written without error; the player's state shows whether the
    // sequence outlasted the render.
    print(fmt::format("seq {}: {} s -> {} (peak {}, rms {}, still playing: {})\n", o.sequence,
                      base::display_f32(o.seconds), o.output, base::fixed(level.peak, 2),
                      base::fixed(level.rms(), 3), seq.players[music_player].enabled));
    return base::ok();
}

}  // namespace dunevar::main
