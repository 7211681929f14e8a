#pragma once
// The working values of one car step, passed from stage to stage. It lives on
// the stack of step_car; each stage reads what the earlier ones produced.

#include <array>
#include <cmath>

#include "wheelbase/car.hpp"
#include "wheelbase/tire.hpp"

namespace wheelbase {

inline constexpr float gravity = 9.81f;       // loads and forces
inline constexpr float jump_gravity = 13.5f;  // the car's own jump state
inline constexpr float pi = 3.14159265358979f;
inline constexpr float two_pi = 2.0f * pi;
inline constexpr float deg_to_rad = 0.017453292f;

// tanh that reads exactly +-1 from an argument of 4 on.
inline float saturating_tanh(float x) {
    if (x >= 4.0f) return 1.0f;
    if (x <= -4.0f) return -1.0f;
    return std::tanh(x);
}

inline float smoothstep(float t) { return (3.0f - 2.0f * t) * (t * t); }

struct StepFrame {
    float dt = 0;
    CarControls in{};  // clamped
    std::array<SurfaceType, 4> surface{};
    bool all_curb = false;
    bool any_curb = false;
    float dir = 1;  // -1 when reversing

    // Body at the step start.
    float sin_h = 0, cos_h = 1;
    Vec2 fwd{1, 0}, right{0, -1};
    float u = 0, w = 0, v = 0;  // forward, lateral, speed
    float yaw_rate = 0;         // as left by the previous step (or the caller)
    float sideslip = 0;         // as left by the previous step

    // Vertical state and road.
    float landing_speed = 0;
    bool bank_used = false, grade_used = false;
    float sin_bank = 0, cos_bank = 1, sin_grade = 0, cos_grade = 1;
    float ground_factor = 1;

    // Steering.
    std::array<float, 4> wheel_angle{};

    // Loads and suspension.
    std::array<float, 4> load{};
    std::array<float, 4> camber{};
    std::array<float, 4> camber_grip{};
    std::array<float, 4> travel{};
    std::array<float, 4> travel_speed{};
    std::array<bool, 4> bottomed{};

    // Drive.
    float drive_force = 0;   // N along the body
    float pedal_brake = 0;   // N
    bool tcs_evaluate = false;
    bool tcs_flag = false;
    bool abs_flag = false;

    // Per wheel.
    std::array<float, 4> grip{};     // surface grip factor
    std::array<Vec2, 4> lever{};     // world offset of the contact patch from the centre of gravity
    std::array<Vec2, 4> contact_velocity{};
    std::array<Vec2, 4> wheel_fwd{};
    std::array<Vec2, 4> wheel_right{};
    std::array<float, 4> ground_speed{};  // along the wheel's heading
    std::array<float, 4> slip_angle{};
    std::array<LateralSlip, 4> lateral{};  // the slip angle's share of the normalised slip
    std::array<float, 4> budget{};

    // Yaw stability.
    float ideal_yaw_rate = 0;
    bool yaw_unstable = false;

    // Sums of the tire forces.
    Vec2 tire_force{};
    float tire_torque = 0;
};

// Sub-steps 1 to 4 of step_car: step outputs reset, jump state, clamped
// controls and the body frame. The stages after it take the frame in order:
// update_steering, update_loads, compute_drive_force, compute_surface_grip,
// compute_wheel_kinematics, check_yaw_stability, run_axles,
// apply_tire_forces, integrate_body.
void begin_step(Car& car, const CarControls& controls, const std::array<SurfaceType, 4>& surfaces, float dt,
                StepFrame& f);

}  // namespace wheelbase
