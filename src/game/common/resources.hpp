#pragma once
// Resources of the game application that other screens' systems share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/shared_audio.hpp"

namespace dunevar::game {

// The game's sequencer when the audio output opened; empty when audio is
// off (screenshot run, no sound data, or the output failed). Sound systems
// touch the sequencer only when it is present.
struct SharedAudio {
    std::optional<audio::SharedAudio> sequencer;
};

// The chunk selection the course-chunk view applied last: the track section
// and the facing quadrant (0 to 3). Empty at every race start.
struct CourseChunkTable {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> applied;
};

// What the race audio remembers between frames; zeroed at every race start
// and every new online round. The one-time cues go from false to true once
// per race; the was_ flags hold last frame's conditions for edge detection.
struct RaceSoundState {
    std::optional<std::size_t> post_race_music;   // sequence chosen at the finish
    std::optional<std::uint32_t> surface_sound;   // now on the surface channel
    std::optional<std::uint32_t> rival_engine;    // now on the rival-engine channel
    std::optional<std::pair<float, std::uint32_t>> finish_voice;  // race clock to speak at, fallback sound
    std::uint32_t beeps = 0;                      // countdown sounds played, 0..4
    float air_time = 0.0f;                        // seconds off the ground
    float drift_time = 0.0f;                      // seconds of the current drift
    float step_timer = 0.0f;                      // seconds to a character car's next footstep
    bool music_started = false;
    bool star_music = false;
    bool final_lap = false;
    bool finish_seen = false;
    bool engine_started = false;
    bool was_nitro = false;
    bool was_flipping = false;
    bool was_drifting = false;
    bool was_wall_hit = false;
    bool was_bumped = false;
    bool was_on_boost = false;
    bool was_respawning = false;
    bool was_curled = false;
    bool was_grounded = false;
    bool spark_played = false;                    // the current drift's spark sounded

    bool operator==(const RaceSoundState&) const = default;
};

}  // namespace dunevar::game

namespace dunevar::game {

// The process arguments, program path first, for systems that read options.
struct GameArguments {
    std::vector<std::string> args;
};

}  // namespace dunevar::game
