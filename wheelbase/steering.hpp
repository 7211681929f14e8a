#pragma once
// Steering and the two yaw controllers of the car step: the speed-dependent
// steering limit, the steering flick, counter-steer assist, the steering
// rate, the Ackermann split, the yaw-instability test the brake release uses,
// and the stability-control (ESC) yaw moment.

#include "wheelbase/car.hpp"
#include "wheelbase/step_frame.hpp"

namespace wheelbase {

// Road-wheel angle limit (rad) in [0, max_steer_angle] at a speed on a
// surface of the given grip; `overslip` above 1 allows steering past the
// grip limit.
float steer_limit_for_speed(const Car& car, float speed, float grip, float overslip);
float player_steer_limit(const Car& car, float speed, float grip);

struct YawCheck {
    float ideal_yaw_rate = 0;  // rad/s the steering asks for
    bool unstable = false;     // the car yaws well beyond that
};

YawCheck yaw_instability(float yaw_rate, float forward_speed, float steer_angle, float wheelbase);

struct EscMoment {
    float moment = 0;  // N m, added to the yaw torque
    bool active = false;
};

// `grip_sum` is the sum of the four wheels' surface grip factors; the other
// values are those of the step start.
EscMoment esc_yaw_moment(const Car& car, float grip_sum, float yaw_rate, float ideal_yaw_rate, float sideslip,
                         float forward_speed, float speed, bool handbrake);

// Sub-step 5: flick, steering target, counter-steer assist, rate, Ackermann.
void update_steering(Car& car, StepFrame& f);

// After the friction budgets: the ideal yaw rate and the instability flag.
void check_yaw_stability(const Car& car, StepFrame& f);

}  // namespace wheelbase
