#pragma once
// The tire side of the car step: the surface grip of each wheel, its contact
// kinematics and friction budget, and the final tire forces with their heat,
// wear, skid and dirt bookkeeping and the telemetry.

#include "wheelbase/car.hpp"
#include "wheelbase/step_frame.hpp"

namespace wheelbase {

// Sub-step 8: surface grip factor of each wheel.
void compute_surface_grip(const Car& car, StepFrame& f);

// Sub-step 9: contact velocity, slip angle, friction budget, spin-up of idle wheels.
void compute_wheel_kinematics(Car& car, StepFrame& f);

// Sub-step 11: tire forces, heat, wear, skid, dirt and telemetry, wheels 0 to 3;
// stores abs_active.
void apply_tire_forces(Car& car, StepFrame& f);

}  // namespace wheelbase
