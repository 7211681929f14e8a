#pragma once
// Advancing a race: `advance_race` turns one frame time into sub-steps short
// enough that no kart moves more than 20 course units in one, and
// `step_race` runs one sub-step: every kart's input (stored human input, the
// local input, or the computer drivers), the kart step, take-off flips and
// finish times, kart contacts, standings, items and shots.

#include <cstdint>

#include "race/race.hpp"

namespace dunevar::race {

inline constexpr float max_sub_step = 1.0f / 240.0f;   // seconds
inline constexpr float max_sub_step_travel = 20.0f;    // course units the fastest kart may move in one
inline constexpr float dropped_remainder = 1.0e-6f;    // seconds left over that are not stepped
// A kart whose speed is absurdly large would otherwise shrink the sub-step
// without bound; past this many sub-steps the rest of the frame is dropped.
inline constexpr std::uint32_t max_sub_steps = 2048;

// Adds the frame time to the clock and steps the time after 0 (the
// countdown stands still). The local input's stunt request counts in the
// first sub-step only. A frame time that is not finite is ignored.
// `assist` steers the local player's kart along the road. Returns the
// number of sub-steps run.
std::uint32_t advance_race(Race& race, float frame_dt, KartInput local_input, bool assist);

// The next sub-step with `remaining` seconds of the frame left and the
// fastest kart at `fastest` (at least 1) course units per second.
float sub_step_length(float remaining, float fastest);

// One sub-step of dt seconds starting at race time `time`. `local_input`
// drives the human-driven karts that have no stored input. A step that is
// not a finite time of 0 or more is refused and changes nothing.
void step_race(Race& race, float dt, float time, const KartInput& local_input, bool assist);

// The largest speed of any kart, at least 1; a speed that is not finite is left out.
float fastest_kart_speed(const Race& race);

}  // namespace dunevar::race
