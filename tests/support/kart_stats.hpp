#pragma once
// The handling numbers the kart and race tests drive with: a modest kart
// that laps the kit loops comfortably.

#include "wire/race_records.hpp"

namespace support {

inline dunevar::network::Stats kart_stats(float top_speed = 300.0f, float acceleration = 450.0f,
                                          bool flying = false) {
    dunevar::network::Stats s;
    s.top_speed = top_speed;
    s.acceleration = acceleration;
    s.grip = 0.875f;
    s.steering = 2.0f;
    s.flying = flying;
    return s;
}

}  // namespace support
