#pragma once
// The running race as the race screen's systems reach it: the race world,
// the player's trick taps, the course's chunk lists, the label shown for the
// course and whether the player's kart is held on the road.

#include <cstdint>
#include <string>
#include <vector>

#include "kart/flips.hpp"
#include "race/race.hpp"

namespace dunevar::game {

struct ActiveRace {
    race::Race race;
    kart::DoubleTapState taps;  // down, left, right
    // Entry (section - 1) * 4 + quadrant: the chunks seen from that track
    // section when facing that quadrant.
    std::vector<std::vector<std::uint32_t>> chunk_lists;
    std::string course_label;  // "{name}  ({game})"
    bool road_lock = false;    // asked for, and the course has a path
};

}  // namespace dunevar::game
