#pragma once
// Hold-to-repeat for menu rows: a press steps once at once, then again
// after a pause, then quickly, and faster still once held long. A menu input
// system keeps one for itself from frame to frame.

#include <cstdint>

namespace dunevar::game {

struct HoldRepeat {
    std::uint64_t row = 0;      // the row the hold is on
    float held = 0.0f;          // seconds the hold has lasted
    float countdown = 0.0f;     // seconds to the next step
    std::int8_t direction = 0;  // +1 right, -1 left, 0 none

    // The signed steps of this frame for the selected row and the held
    // direction (0: nothing held, which ends the hold). `frame_time` is in
    // seconds; it counts at most 0.1 s so a stalled frame does not burst.
    std::int32_t step(std::uint64_t selected_row, std::int8_t held_direction, float frame_time);
    void clear() { *this = HoldRepeat{}; }
};

}  // namespace dunevar::game
