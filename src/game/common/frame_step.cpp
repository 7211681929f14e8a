/*
 * Yields a fixed step or the capped frame time: a 0.2 s stall counts as 0.05 s.
 */
#include "game/common/frame_step.hpp"

#include <algorithm>

namespace dunevar::game {

float race_frame_step(const engine::Time& time, bool shot_mode) {
    if (shot_mode) return 1.0f / 60.0f;
    return std::min(time.delta_secs(), 0.05f);
}

}  // namespace dunevar::game
