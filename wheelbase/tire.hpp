#pragma once
// The tire of one wheel: normalised combined slip, the force it gives, the
// wheel's spin under drive and brake torque, and the tire's heat and wear.
// All operations are plain arithmetic on one wheel: no allocation, no failure.
//
// The budget is the force the tire transmits at the peak of the curve (N),
// with the normal load and every grip factor already in it. The slip ratio of
// a wheel is (r w - u) / max(|u|, 4): positive under drive, -1 when locked.

#include "wheelbase/wheel.hpp"

namespace wheelbase {

// Forces are zero below this budget (N).
inline constexpr float min_tire_budget = 1e-4f;

struct NormalizedSlip {
    float sx = 0;  // slip ratio over the peak slip ratio
    float sy = 0;  // tan(slip angle) over tan(peak slip angle), signed
};

NormalizedSlip normalized_slip(const PacejkaTireConfig& t, float slip_ratio, float slip_angle);

// The lateral part of the normalised slip of one slip angle. The car step
// computes it once per wheel and passes it to the overloads below, which give
// the same results as those taking the slip angle.
struct LateralSlip {
    float sy = 0;
};

LateralSlip lateral_slip(const PacejkaTireConfig& t, float slip_angle);

struct TireForce {
    float fx = 0;  // longitudinal, N
    float fy = 0;  // lateral, N, the sign of tan(slip angle)
};

TireForce combined_tire_force(const WheelAssembly& w, float slip_ratio, float slip_angle, float budget);
TireForce combined_tire_force(const WheelAssembly& w, float slip_ratio, LateralSlip lateral, float budget);

// Braking force the tire takes at slip ratio -0.6 k x peak slip ratio.
float tire_force(const WheelAssembly& w, float k, float slip_angle, float budget);
float tire_force(const WheelAssembly& w, float k, LateralSlip lateral, float budget);

// Drive torque the tire transmits at a slip ratio; `scale` is the driving
// direction (+1, or -1 in reverse).
float traction_torque(const WheelAssembly& w, float slip_ratio, float slip_angle, float budget, float scale);
float traction_torque(const WheelAssembly& w, float slip_ratio, LateralSlip lateral, float budget, float scale);

// Spin rate that gives `target` slip ratio at ground speed u.
float spin_rate_for_slip(const WheelAssembly& w, float ground_speed, float target);

// Rotational inertia plus the tire's force stiffness over one step, so the
// spin integrator stays stable at small time steps (implicit damping).
float effective_wheel_inertia(const WheelAssembly& w, float ground_speed, float slip_angle, float budget, float dt);
float effective_wheel_inertia(const WheelAssembly& w, float ground_speed, LateralSlip lateral, float budget, float dt);

// One step of spin under drive and brake torque; returns and stores the
// locked flag.
bool integrate_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed,
                          float slip_angle, float budget, float effective_inertia, float dt);
bool integrate_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed,
                          LateralSlip lateral, float budget, float effective_inertia, float dt);

// effective_wheel_inertia then integrate_wheel_spin; `inertia_out` receives
// the inertia used.
bool update_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed, float slip_angle,
                       float budget, float dt, float* inertia_out = nullptr);
bool update_wheel_spin(WheelAssembly& w, float drive_torque, float brake_torque, float ground_speed,
                       LateralSlip lateral, float budget, float dt, float* inertia_out = nullptr);

// Grip factor of the tire's temperature, in [0.82, 1.08].
float thermal_grip_factor(const WheelAssembly& w);

// Heats the tire by its slip power, cools it towards 25 degrees, wears it.
void update_tire_thermal(WheelAssembly& w, float fy, float fx, float slip_angle, float slip_ratio,
                         float contact_speed, float dt);

}  // namespace wheelbase
