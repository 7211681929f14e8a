/*
 * Builds test cars, places them and advances them while keeping the clock and the trace in step
 * with the car. A run is made at rest, optionally placed with a position and velocity, then
 * stepped repeatedly by its caller. The remaining functions supply the steering, time-step and
 * distance rules that those callers share.
 */
#include "wheelbase/sim/test_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/arith.hpp"
#include "base/text.hpp"

namespace wheelbase::sim {

TestRun new_test_run(const CarConfigRaw& config, float dt_s) {
    TestRun run;
    run.car = new_car(config);
    run.dt_s = dt_s;
    return run;
}

bool step_test_run(TestRun& run, const CarControls& controls, SurfaceType surface) {
    return step_test_run_on(run, controls, {surface, surface, surface, surface});
}

bool step_test_run_on(TestRun& run, const CarControls& controls, const std::array<SurfaceType, 4>& surfaces) {
    Car& car = run.car;
    // Must come first: a refused step returns before the clock moves or a sample is stored.
    if (!step_car(car, controls, surfaces, run.dt_s)) return false;
    run.elapsed_s += run.dt_s;
    if (!run.record_trace) return true;

    TraceSample s;
    for (int k = 0; k < 4; ++k) {
        s.wheel_slip_ratio[k] = car.telemetry[k].slip_ratio;
        s.wheel_slip_angle[k] = car.telemetry[k].slip_angle;
    }
    s.position = car.position;
    s.time_s = run.elapsed_s;
    s.speed_mps = car.speed;
    s.speed_kmh = car.speed * kmh_per_mps;
    s.accel_g = {car.acceleration.x / standard_gravity, car.acceleration.y / standard_gravity};
    s.heading = car.heading;
    s.yaw_rate = car.yaw_rate;
    s.steer_angle = car.steer_angle;
    s.sideslip = car.sideslip;
    s.abs_active = car.abs_active;
    s.tcs_active = car.tcs_active;
    s.esc_active = car.esc_active;
    // One sample per accepted step, so 60 s at 0.01 s stores about 6000 unless record_trace is
    // off.
    run.trace.push_back(s);
    return true;
}

TestRun place_test_car(TestRun run, float x, float y, float heading, float vx, float vy) {
    // Velocity is given along the world axes, not the car's: a car heading along +y needs its
    // speed in vy.
    run.car.position = {x, y};
    run.car.heading = heading;
    set_velocity(run.car, vx, vy);
    return run;
}

TestRun new_test_run_at_speed(const CarConfigRaw& config, float dt_s, float v_mps) {
    return place_test_car(new_test_run(config, dt_s), 0.0f, 0.0f, 0.0f, v_mps, 0.0f);
}

std::array<float, 4> wheel_slip_ratios(const Car& car) {
    return {car.telemetry[0].slip_ratio, car.telemetry[1].slip_ratio, car.telemetry[2].slip_ratio,
            car.telemetry[3].slip_ratio};
}

float circle_steer(const CarConfigRaw& config, float radius_m) {
    // Negative because negative input turns counter-clockwise. Wheelbase 2.5 m, radius 50 m and
    // lock 0.6 rad give about -0.083. The floor avoids dividing by a zero lock.
    return -std::atan(config.wheelbase / radius_m) / std::max(config.max_steer_angle, 0.001f);
}

base::Status check_time_step(float dt_s, float limit_s) {
    // The negated comparison also rejects NaN.
    if (!(dt_s > 0.0f) || !std::isfinite(dt_s))
        return base::fail("time step must be a positive number of seconds, got {}", base::display_f32(dt_s));
    if (!std::isfinite(limit_s))
        return base::fail("time limit must be a finite number of seconds, got {}", base::display_f32(limit_s));
    // A step of at least one unit in the last place of the limit moves every
    // smaller clock value forward.
    const float top = std::fabs(limit_s);
    // For a limit of 60 s this is about 0.0000038 s.
    const float ulp = std::nextafter(top, std::numeric_limits<float>::infinity()) - top;
    if (dt_s < ulp)
        return base::fail("time step {} s is too small to advance the clock to {} s", base::display_f32(dt_s),
                          base::display_f32(limit_s));
    return base::ok();
}

float divisor_distance(float distance_m) { return base::fmax_nan(distance_m, 0.1f); }

}  // namespace wheelbase::sim
