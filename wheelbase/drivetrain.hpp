#pragma once
// The longitudinal side of the car step: drive force from throttle, engine
// health and speed limiter, traction-control throttle cut and traction help,
// engine braking and the brake pedal; then per axle the brake split, drive
// split, differentials, traction control on torque and on wheel speed, ABS,
// the handbrake, the yaw controller's brake release and the wheel spin.

#include <array>

#include "wheelbase/car.hpp"
#include "wheelbase/step_frame.hpp"

namespace wheelbase {

// 1 when the engine is healthy (>= 0.8), falling to 0.4 when it is broken.
float engine_power_factor(const Car& car);

// TCS slip-ratio targets of the two wheels of an axle (0 front, 1 rear):
// peak slip ratio x factor x direction (-1 when reversing).
std::array<float, 2> tcs_slip_targets(const Car& car, int axle, float factor, float direction);

// Front share of the pedal brake: brake_bias, raised to the front tires'
// share of the grip when ABS is on; within [0, 1].
float front_brake_share(const Car& car, const std::array<float, 4>& budgets);

// Sub-step 7: drive force, throttle cut, traction help, engine braking, pedal.
void compute_drive_force(Car& car, StepFrame& f);

// Sub-step 10: brake split and both axles, front first; stores tcs_active.
void run_axles(Car& car, StepFrame& f);

}  // namespace wheelbase
