#include "game/hold_repeat.hpp"

#include <algorithm>

namespace dunevar::game {
namespace {

constexpr float first_repeat = 0.35f;   // pause before the first repeated step
constexpr float slow_interval = 0.065f;
constexpr float fast_interval = 0.025f;
constexpr float fast_after = 1.2f;      // seconds of holding before the fast interval
constexpr float longest_frame = 0.1f;   // a stalled frame does not fire a burst of steps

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
        countdown = first_repeat;
        return held_direction;
    }
    const float dt = std::min(frame_time, longest_frame);
    held += dt;
    countdown -= dt;
    std::int32_t steps = 0;
    while (countdown <= 0.0f) {
        countdown += held < fast_after ? slow_interval : fast_interval;
        steps += direction;
    }
    return steps;
}

}  // namespace dunevar::game
