#pragma once
// Hold-to-repeat for menu rows: a press steps once at once, a held direction
// steps again after a pause and then faster the longer it is held. A menu
// input system keeps one for itself from frame to frame.

#include <cstdint>

namespace dunevar::game {

struct HoldRepeat {
    std::uint64_t row = 0;
    float held = 0.0f;       // seconds the current hold has lasted
    float countdown = 0.0f;  // seconds to the next repeated step
    std::int8_t direction = 0;  // +1 right, -1 left, 0 none

    void clear() { *this = HoldRepeat{}; }

    // The signed steps of this frame for the selected row and the held
    // direction (0: nothing held, which clears the hold). A new row or
    // direction starts a new hold with one step at once.
    std::int32_t step(std::uint64_t selected_row, std::int8_t held_direction, float frame_time);
};

}  // namespace dunevar::game
