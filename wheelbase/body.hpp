#pragma once
// The body of the car step: stability control, drag, slope forces and the
// hold on a slope, integration of velocity, yaw rate, position and heading,
// the low-speed stop, sideslip and the drift state.

#include "wheelbase/car.hpp"
#include "wheelbase/step_frame.hpp"

namespace wheelbase {

// Whether a broken pushrod corner (health below 0.3) spoils the aerodynamics.
bool pushrod_damage_drag(const Car& car);

// Heading wrapped into (-pi, pi]. A value that is not finite is returned as it is.
float wrap_heading(float heading);

// Sub-step 12.
void integrate_body(Car& car, StepFrame& f);

}  // namespace wheelbase
