#pragma once
// The vehicle-physics configuration of a driving kart, made from its race
// stats: the normal variant, and the drift variant a computer-driven kart
// switches to while it drifts. The car's own copy tells which one it runs:
// stability control is on in the normal variant only.

#include <memory>

#include "kart/race_kart.hpp"
#include "wheelbase/car.hpp"
#include "wheelbase/config.hpp"

namespace dunevar::kart {

// The normal configuration, normalised.
wheelbase::CarConfigRaw kart_car_config(const Stats& stats);

// The normal configuration with half the tire grip, little downforce and no
// traction or stability control, normalised.
wheelbase::CarConfigRaw kart_drift_car_config(const Stats& stats);

// True when the car carries the drift variant.
bool runs_drift_config(const wheelbase::Car& car);

// A new heap slot holding the car.
std::unique_ptr<wheelbase::Car> box_car_state(wheelbase::Car car);

}  // namespace dunevar::kart
