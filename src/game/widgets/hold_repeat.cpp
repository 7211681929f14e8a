/*
 * Turns a held direction into signed steps per frame. A new direction or row restarts the
 * countdown and steps once at once; later frames drain it, each expiry giving one step and a fresh
 * interval.
 */
#include "game/widgets/hold_repeat.hpp"

#include <algorithm>

namespace dunevar::game {

namespace {

constexpr float first_delay = 0.35f;   // seconds before the first repeat
constexpr float slow_interval = 0.065f;
constexpr float fast_interval = 0.025f;
constexpr float fast_after = 1.2f;     // seconds held before repeats speed up
constexpr float frame_cap = 0.1f;

}  // namespace

std::int32_t HoldRepeat::step(std::uint64_t selected_row, std::int8_t held_direction, float frame_time) {
    if (held_direction == 0) {
        clear();
        return 0;
    }
    if (held_direction != direction || selected_row != row) {
        row = selected_row;
        direction = held_direction;
        held = 0.0f;
        countdown = first_delay;
        return held_direction;
    }
    const float dt = frame_time > 0.0f ? std::min(frame_time, frame_cap) : 0.0f;
    held += dt;
    countdown -= dt;
    std::int32_t steps = 0;
    // One frame can cover several intervals: at 0.01 with dt 0.1, the countdown runs -0.09,
    // -0.025, 0.04, two slow steps.
    while (countdown <= 0.0f) {
        countdown += held < fast_after ? slow_interval : fast_interval;
        steps += held_direction;
    }
    return steps;
}

}  // namespace dunevar::game
