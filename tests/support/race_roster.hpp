#pragma once
// The field of the whole-race tests and benchmarks: eight computer drivers
// whose top speeds differ a little, so the field spreads out along the course.

#include <cstddef>
#include <vector>

#include "kart/race_kart.hpp"

namespace support {

inline std::vector<dunevar::kart::RaceEntry> eight_computer_roster() {
    std::vector<dunevar::kart::RaceEntry> roster;
    for (std::size_t i = 0; i < 8; ++i) {
        dunevar::kart::RaceEntry e;
        e.car = i;
        e.stats.top_speed = 560.0f + 10.0f * static_cast<float>(i);
        e.stats.acceleration = 0.6f * e.stats.top_speed;
        e.stats.grip = 0.94f;
        e.stats.steering = 2.3f;
        roster.push_back(e);
    }
    return roster;
}

}  // namespace support
