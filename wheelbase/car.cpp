/*
 * Sets up cars and runs their simulation step. A step fills a fresh StepFrame with cleaned
 * controls, surfaces and the body frame, then passes it with the car through steering, loads,
 * drive, grip, wheel and tire stages to the final integration. Each stage may rely on what earlier
 * ones left in the frame or car, so their order matters. Configuration is held twice, in the car
 * and in its wheels, and the functions that change it here update both.
 */
#include "wheelbase/car.hpp"

#include <cmath>
#include <utility>

#include "base/arith.hpp"
#include "wheelbase/body.hpp"
#include "wheelbase/drivetrain.hpp"
#include "wheelbase/steering.hpp"
#include "wheelbase/suspension.hpp"
#include "wheelbase/tire_forces.hpp"

namespace wheelbase {

CarState default_car_state() { return CarState{}; }

Car new_car(CarConfigRaw config) {
    Car car;
    reconfigure_car(car, std::move(config));
    return car;
}

// The argument is a private copy, so normalising it leaves the caller's configuration alone.
// Wheels get their share only after normalising, so both copies agree.
void reconfigure_car(Car& car, CarConfigRaw config) {
    normalize_car_config(config);
    car.config = config;
    for (int k = 0; k < 4; ++k) car.wheels[k].config = config.wheels[k];
}

namespace {

// Infinity gives 0 too, not the nearer limit, so a broken input releases the control instead of
// applying it fully.
float control_value(float v, float lo, float hi) {
    if (!std::isfinite(v)) return 0.0f;
    return base::clamp_keep_nan(v, lo, hi);
}

// Counts a timer down to 0; a NaN timer stays NaN.
float count_down(float timer, float dt) {
    const float t = timer - dt;
    return t < 0.0f ? 0.0f : t;
}

}  // namespace

void begin_step(Car& car, const CarControls& controls, const std::array<SurfaceType, 4>& surfaces, float dt,
                StepFrame& f) {
    f.dt = dt;
    f.surface = surfaces;
    f.all_curb = true;
    for (SurfaceType s : surfaces) {
        f.all_curb = f.all_curb && s == SurfaceType::Curb;
        // any_curb is only ever switched on here, so the frame must arrive fresh, as step_car
        // provides it.
        f.any_curb = f.any_curb || s == SurfaceType::Curb;
    }

    // 1. Outputs of the step.
    car.traction_help_factor = 1.0f;
    car.tcs_throttle_factor = 1.0f;
    car.tcs_torque_factor = 1.0f;
    car.esc_moment = 0.0f;
    car.flick_timer = count_down(car.flick_timer, dt);
    car.flick_cooldown = count_down(car.flick_cooldown, dt);
    car.landed = false;

    // The yaw controllers and the drive read the yaw rate and sideslip the
    // car (or its owner) left before this step.
    f.yaw_rate = car.yaw_rate;
    f.sideslip = car.sideslip;

    // 2. Jump state.
    integrate_jump(car, f);

    // 3. Controls.
    f.in.throttle = control_value(controls.throttle, 0.0f, 1.0f);
    f.in.steer = control_value(controls.steer, -1.0f, 1.0f);
    f.in.brake = control_value(controls.brake, 0.0f, 1.0f);
    f.in.handbrake = controls.handbrake;
    f.in.reverse = controls.reverse;
    f.dir = controls.reverse ? -1.0f : 1.0f;
    car.braking = f.in.brake > 0.05f || f.in.handbrake;

    // 4. Body frame.
    f.sin_h = std::sin(car.heading);
    f.cos_h = std::cos(car.heading);
    f.fwd = {f.cos_h, f.sin_h};
    f.right = {f.sin_h, -f.cos_h};
    const Vec2 v = car.velocity;
    // These are projections on the forward and right axes: at a heading of 90 degrees, velocity
    // (0, 10) gives 10 forward and 0 sideways.
    car.local_velocity = {v.x * f.cos_h + v.y * f.sin_h, v.x * f.sin_h - v.y * f.cos_h};
    car.speed = length(v);
    f.u = car.local_velocity.x;
    f.w = car.local_velocity.y;
    f.v = car.speed;
}

bool step_car(Car& car, const CarControls& controls, const std::array<SurfaceType, 4>& surfaces, float dt) {
    // Written as a negation so that a NaN dt is refused as well, before the car is touched.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return false;
    StepFrame f;
    begin_step(car, controls, surfaces, dt, f);
    update_steering(car, f);
    update_loads(car, f);
    compute_drive_force(car, f);
    compute_surface_grip(car, f);
    compute_wheel_kinematics(car, f);
    check_yaw_stability(car, f);
    run_axles(car, f);
    apply_tire_forces(car, f);
    integrate_body(car, f);
    return true;
}

void set_velocity(Car& car, float vx, float vy) {
    car.velocity = {vx, vy};
    car.speed = length(car.velocity);
    const float u = vx * std::cos(car.heading) + vy * std::sin(car.heading);
    for (int k = 0; k < 4; ++k) {
        // Only the forward part of the velocity turns the wheels: 20 m/s on a 0.32 m radius gives
        // 62.5 rad/s. The 0.01 floor guards against a zero radius.
        const float spin = u / base::fmax_nan(car.wheels[k].config.tire_radius, 0.01f);
        car.wheels[k].spin_rate = spin;
        car.telemetry[k].spin_rate = spin;
    }
}

Car with_velocity(Car car, float vx, float vy) {
    set_velocity(car, vx, vy);
    return car;
}

void apply_compound(Car& car, CompoundId id) {
    apply_compound_to_wheels(car.config, id);
    // The car's configuration is changed first, then only the compound is copied, leaving the
    // other wheel settings as they were.
    for (int k = 0; k < 4; ++k) car.wheels[k].config.compound = car.config.wheels[k].compound;
}

}  // namespace wheelbase
