#pragma once
// The race screen's frame step, which a screenshot run that starts in a race
// fixes so that its captures repeat.

#include "engine/time.hpp"

namespace dunevar::game {

// Present only in a screenshot run that starts in a race: the systems that
// see it step by exactly 1/60 s per frame.
struct ShotMode {};

// The race screen's frame step: the frame time capped at 0.05 s, exactly
// 1/60 s in a screenshot run that started in a race.
float race_frame_step(const engine::Time& time, bool shot_mode);

}  // namespace dunevar::game
