#pragma once
// The spin-ball of SONIC or SHADOW: a child of the car that stands in for
// the body while the kart is curled into its ball form.

#include <memory>

#include "engine/entity.hpp"
#include "sonic/character_import.hpp"

namespace dunevar::game::sonic {

struct Ball {
    engine::Entity car;                                     // also the ball's parent
    std::shared_ptr<const dunevar::sonic::SpinBall> model;  // null: the shaded sphere
    float angle = 0.0f;                                     // roll in radians, [0, 2 pi)
};

}  // namespace dunevar::game::sonic
