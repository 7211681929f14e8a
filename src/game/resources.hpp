#pragma once
// Resources of the game application that other screens' systems share.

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

}  // namespace dunevar::game

namespace dunevar::game {

// The process arguments, program path first, for systems that read options.
struct GameArguments {
    std::vector<std::string> args;
};

}  // namespace dunevar::game
