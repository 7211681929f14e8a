#pragma once
// The running race of the race screen: every race-screen system reaches the
// race through this resource. The race set-up inserts it (replacing the one
// of the previous race) once the race is built.

#include <cstdint>
#include <string>
#include <vector>

#include "kart/flips.hpp"
#include "race/race.hpp"

namespace dunevar::game {

struct ActiveRace {
    race::Race race;
    kart::DoubleTapState taps;                           // trick input of the player control
    std::vector<std::vector<std::uint32_t>> chunk_lists;  // the course's chunks per section and facing
    std::string course_label;                            // "{name}  ({game label})"
    bool road_lock = false;  // asked for, and the course has a path to lock onto
};

}  // namespace dunevar::game
