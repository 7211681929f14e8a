#pragma once
// The audio tool modes over the cartridge's sound data: --audio-probe plays
// the menu music silently through the real output for three seconds and
// reports whether the stream runs; --sfx renders sound effects offline and
// reports their loudness (optionally as WAV files); --music renders one
// sequence offline into a WAV file. The offline modes open no device.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sequencer.hpp"
#include "base/result.hpp"
#include "main/dispatch.hpp"

namespace dunevar::main {

// A hexadecimal sound id: "0x" prefixes removed (repeatedly), an optional
// "+", then one to eight hexadecimal digits of either case.
std::optional<std::uint32_t> parse_sound_id(std::string_view text);

// The ids after the first --sfx, up to the next argument that begins with
// "--"; values that do not read are skipped.
std::vector<std::uint32_t> sfx_ids(const Arguments& args);

struct MusicOptions {
    std::uint64_t sequence = 3;
    std::string output;       // the file as given; default "seq{sequence}.wav"
    float seconds = 30.0f;
};

// The arguments after the first --music, by position, whatever they look
// like; a value that does not read falls back to its default.
MusicOptions music_options(const Arguments& args);

// Frames of a render of that many seconds at 32,000 per second: none for a
// negative length or NaN, and no more than a WAV file holds (`capped` then).
struct MusicLength {
    std::uint64_t frames = 0;
    bool capped = false;
};
MusicLength music_length(float seconds);

// "(a, b)": voices in use, and those of them still playing a note of a
// sequence channel.
std::string voice_counts(const audio::Sequencer& seq);

// The largest absolute value (0 for none) and the root mean square over
// every value of both channels (0 for none).
float buffer_peak(std::span<const float> buffer);
float buffer_rms(std::span<const float> buffer);

base::Status run_audio_probe(const world::CourseSource& courses, const Print& print);
base::Status run_sfx_render(const Arguments& args, const world::CourseSource& courses, const Print& print);
base::Status run_music_render(const Arguments& args, const world::CourseSource& courses, const Print& print);

}  // namespace dunevar::main
