/*
 * Drives a simulated car through five manoeuvres and boils each down to a few figures. Each run
 * function first checks the time step, then builds its own run, so no state passes from one call
 * to the next. Its loop sets the controls, advances the car by one step and gathers peaks, times
 * or samples from the state after that step. Figures that need the whole run, such as mean
 * deceleration or the steering gradient, are worked out after the loop. Small rule functions hold
 * the thresholds, and the writers turn finished records into JSON.
 */
#include "wheelbase/sim/protocols.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/arith.hpp"
#include "wheelbase/body.hpp"
#include "wheelbase/sim/test_run.hpp"

namespace wheelbase::sim {

using base::fmax_nan;

namespace {

constexpr float kmh_50 = 13.888889f;   // m/s
constexpr float kmh_100 = 27.777779f;  // m/s
constexpr float kmh_160 = 44.444447f;  // m/s
constexpr float half_pi = std::numbers::pi_v<float> / 2.0f;

// Indexed by the numeric value of the enum, so the order here must match the declaration order of
// SkidpadDepartureMode. The strings also end up in the JSON, where a changed spelling changes the
// output.
constexpr std::array<std::string_view, 3> departure_names = {"Understeer", "OversteerSpin", "Timeout"};
constexpr std::array<std::string_view, 3> step_steer_names = {"Stable", "Drifting", "Spun"};

void put(base::json::Writer& w, const char* key, float v) {
    w.key(key);
    w.f32(v);
}

void put(base::json::Writer& w, const char* key, const std::optional<float>& v) {
    w.key(key);
    // An empty value still writes its key, with null, so records of one kind have the same set of
    // keys.
    if (v)
        w.f32(*v);
    else
        w.null();
}

void put_name(base::json::Writer& w, const char* key, std::string_view variant) {
    w.key(key);
    w.string(variant);
}

void put_surface(base::json::Writer& w, SurfaceType s) {
    w.key("surface");
    write_surface_type(w, s);
}

}  // namespace

std::string_view skidpad_departure_mode_name(SkidpadDepartureMode m) {
    return departure_names[static_cast<std::size_t>(m)];
}

std::string_view step_steer_status_name(StepSteerStatus s) { return step_steer_names[static_cast<std::size_t>(s)]; }

// Slip ratios are averaged by magnitude, so a braking wheel and a spinning one do not cancel out.
// With a drive share of 0.5 and slips 0.2, -0.2, 0.4, 0.4 the result is 0.3. A share of exactly
// 0.8 still averages all four.
float driven_wheel_slip(const std::array<float, 4>& r, float drive_bias) {
    if (drive_bias > 0.8f) return (std::fabs(r[0]) + std::fabs(r[1])) * 0.5f;
    if (drive_bias > 0.2f) return (std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]) + std::fabs(r[3])) * 0.25f;
    return (std::fabs(r[2]) + std::fabs(r[3])) * 0.5f;
}

float braking_efficiency(float avg_decel_g, SurfaceType surface) {
    return std::min(avg_decel_g / SURFACE_REFERENCE_DECEL_G[index_of(surface)], 1.5f);
}

float understeer_gradient(std::span<const float> steer_deg, std::span<const float> lateral_g) {
    const std::size_t n = std::min(steer_deg.size(), lateral_g.size());
    if (n < 10) return 0.0f;
    // Skipping the first quarter keeps the early part of the run out of the slope. With 40
    // entries, entry 10 is compared with entry 39.
    const std::size_t q = n / 4;
    const float spread = std::fabs(lateral_g[n - 1] - lateral_g[q]);
    // Written as a negation so that a NaN spread also returns 0 instead of reaching the division.
    if (!(spread > 0.05f)) return 0.0f;
    // From 4 to 6 degrees of steer while lateral acceleration goes from 0.3 to 0.8 g gives 2 / 0.5
    // = 4 degrees per g. The spread is a magnitude, so the sign comes from the steer change alone.
    return (steer_deg[n - 1] - steer_deg[q]) / spread;
}

std::optional<SkidpadDepartureMode> skidpad_departure(float t, float sideslip_deg, float radius_error_m) {
    // Sideslip is compared without taking its magnitude, so callers must pass a non-negative
    // angle. The radius error may have either sign.
    if (sideslip_deg > 40.0f) return SkidpadDepartureMode::OversteerSpin;
    if (t > 1.5f && std::fabs(radius_error_m) > 4.5f) return SkidpadDepartureMode::Understeer;
    return std::nullopt;
}

float step_steer_input(float t) {
    if (t < 1.5f) return 0.4f;
    if (t < 3.0f) return -0.4f;
    return 0.0f;
}

StepSteerStatus step_steer_status(float max_sideslip_deg, float final_yaw_rate_deg_s, float final_sideslip_deg) {
    // The worst class is tested first, and one criterion is enough. A peak sideslip of 30 degrees
    // with little motion left at the end is Drifting, but a final yaw rate of 70 degrees per
    // second is Spun whatever the peak was. The final values are signed, hence the magnitudes.
    if (max_sideslip_deg > 55.0f || std::fabs(final_yaw_rate_deg_s) > 60.0f) return StepSteerStatus::Spun;
    if (max_sideslip_deg > 25.0f || std::fabs(final_sideslip_deg) > 15.0f) return StepSteerStatus::Drifting;
    return StepSteerStatus::Stable;
}

base::Result<ProtocolAResult> run_acceleration_test(const CarConfigRaw& config, SurfaceType surface,
                                                    float max_duration_s, float dt_s) {
    // Must come before the loop, which ends only by its clock unless a break condition is met.
    TRY_STATUS(check_time_step(dt_s, max_duration_s));
    TestRun run = new_test_run(config, dt_s);
    ProtocolAResult r;
    r.surface = surface;
    const std::array<float, 3> targets = {kmh_50, kmh_100, kmh_160};
    // Pointers into r, in the same order as targets, so one loop can fill the three members. Both
    // arrays must be changed together.
    const std::array<std::optional<float>*, 3> times = {&r.t50_s, &r.t100_s, &r.t160_s};
    const float drive_bias = run.car.config.drive_bias;
    CarControls controls;
    controls.throttle = 1.0f;

    while (run.elapsed_s < max_duration_s) {
        step_test_run(run, controls, surface);
        const Car& car = run.car;
        const float s = car.speed;
        const float x = car.position.x;
        const float t = run.elapsed_s;
        r.peak_accel_g = fmax_nan(r.peak_accel_g, car.acceleration.x / standard_gravity);
        // Only the first crossing is kept, and a single step may fill several entries. Times are
        // those at the end of a step, so they are coarse by up to one dt_s.
        for (std::size_t i = 0; i < targets.size(); ++i)
            if (!*times[i] && s >= targets[i]) *times[i] = t;
        if (!r.t400m_s && x >= 400.0f) {
            r.t400m_s = t;
            r.v400m_kmh = s * kmh_per_mps;
        }
        const float slip = driven_wheel_slip(wheel_slip_ratios(car), drive_bias);
        // Each step adds its length times a weight that rises from 0 at slip 0.15 to 1 at slip 1.0
        // and stays there. A slip of 0.575 gives (0.575 - 0.15) / 0.85 = 0.5, so half the step
        // counts.
        if (slip > 0.15f) r.wheelspin_loss_index += std::min((slip - 0.15f) / 0.85f, 1.0f) * dt_s;
        // At this point every split time and the 400 m values are filled, so further steps would
        // add little.
        if (s >= kmh_160 && x >= 400.0f) break;
        // A car that needs more than 15 s for 400 m and is still below 100 km/h is done.
        if (t > 15.0f && x >= 400.0f && s < kmh_100) break;
    }
    // This is the speed when the loop ended, which after an early break can be below what the car
    // could finally reach.
    r.v_terminal_kmh = run.car.speed * kmh_per_mps;
    r.total_sim_time_s = run.elapsed_s;
    return r;
}

base::Result<ProtocolBResult> run_braking_test(const CarConfigRaw& config, SurfaceType surface, float v0_kmh,
                                               float dt_s) {
    constexpr float limit_s = 30.0f;
    TRY_STATUS(check_time_step(dt_s, limit_s));
    const float v = v0_kmh / kmh_per_mps;
    TestRun run = new_test_run_at_speed(config, dt_s, v);
    ProtocolBResult r;
    r.surface = surface;
    r.v0_kmh = v0_kmh;
    CarControls controls;
    controls.brake = 1.0f;

    while (run.elapsed_s < limit_s) {
        step_test_run(run, controls, surface);
        const Car& car = run.car;
        // Braking from motion along +x gives a negative longitudinal acceleration, so the sign is
        // flipped to make the peak positive.
        r.peak_decel_g = fmax_nan(r.peak_decel_g, -car.acceleration.x / standard_gravity);
        bool locked = false;
        for (const WheelTelemetry& t : car.telemetry) locked = locked || std::fabs(t.slip_ratio) >= 0.95f;
        // Counted once per step however many wheels reach the threshold, so the total cannot
        // exceed the length of the run.
        if (locked) r.lockup_duration_s += dt_s;
        if (is_stopped(car)) break;
    }
    // Needs the entry speed, not the current one, and must run before the efficiency, which reads
    // the avg_decel_g it fills. A stop from 27.78 m/s in 40 m gives 771.6 / (2 * 40 * 9.80665),
    // about 0.98 g.
    record_stop(r, run, v);
    r.abs_efficiency = braking_efficiency(r.avg_decel_g, surface);
    return r;
}

base::Result<ProtocolCResult> run_skidpad_test(const CarConfigRaw& config, SurfaceType surface, float radius_m,
                                               float dt_s) {
    constexpr float limit_s = 60.0f;
    constexpr float start_speed = 4.166667f;  // 15 km/h
    TRY_STATUS(check_time_step(dt_s, limit_s));
    const float big_r = radius_m;
    // Starts on the circle at (radius, 0), facing +y, which is the tangent for counter-clockwise
    // travel around the origin.
    TestRun run = place_test_car(new_test_run(config, dt_s), big_r, 0.0f, half_pi, 0.0f, start_speed);
    ProtocolCResult r;
    r.surface = surface;
    r.radius_m = big_r;
    // Matches start_speed and stays in the result if no step shows a lateral acceleration above
    // zero.
    r.critical_speed_kmh = 15.0f;
    std::vector<float> steer_deg;
    std::vector<float> lateral_g;
    // Open-loop lock for the circle's curvature, corrected for radius and tangent errors.
    const float feed_forward = circle_steer(run.car.config, big_r);

    while (run.elapsed_s < limit_s) {
        const Car& car = run.car;
        const float t = run.elapsed_s;
        const float x = car.position.x;
        const float y = car.position.y;
        // The target speed climbs by 2 km/h each second, slowly enough to sweep the car up to its
        // grip limit. At 60 s it would be 37.5 m/s, or 135 km/h.
        const float e = start_speed + 0.5555556f * t - car.speed;
        CarControls controls;
        // Throttle and brake are never applied together. Being 1 m/s too slow gives 0.6 throttle,
        // and 1 m/s too fast gives 0.4 brake.
        controls.throttle = e > 0.0f ? std::min(0.6f * e, 1.0f) : 0.0f;
        controls.brake = e > 0.0f ? 0.0f : std::min(std::max(-0.4f * e, 0.0f), 1.0f);
        // The tangent direction at the car's position, less its heading. The second wrap keeps a
        // small error small when the two angles lie on either side of the wrap point.
        float a = wrap_heading(std::atan2(y, x) + half_pi);
        a = wrap_heading(a - car.heading);
        // Negative input turns counter-clockwise. A car 1 m outside the circle gets another -0.15,
        // which steers it inwards, and a heading that lags the tangent also makes the input more
        // negative.
        controls.steer =
            std::clamp(feed_forward - (0.15f * (std::sqrt(x * x + y * y) - big_r) + 1.8f * a), -1.0f, 1.0f);
        step_test_run(run, controls, surface);

        const float t1 = run.elapsed_s;
        const float ay = std::fabs(car.acceleration.y) / standard_gravity;
        const float beta = std::fabs(car.sideslip) * rad_to_deg;
        // Speed and sideslip are taken from the same step as the peak, so the three values
        // describe one moment. Equal later peaks do not replace the first.
        if (ay > r.peak_lateral_accel_g) {
            r.peak_lateral_accel_g = ay;
            r.critical_speed_kmh = car.speed * kmh_per_mps;
            r.sideslip_at_limit_deg = beta;
        }
        // The first second is left out as settling. Both lists grow together, because the gradient
        // pairs their entries by index.
        if (t1 > 1.0f) {
            steer_deg.push_back(std::fabs(car.steer_angle) * rad_to_deg);
            lateral_g.push_back(ay);
        }
        // Read again because x and y are copies from before the step, while car is a reference and
        // already shows the new state.
        const float rx = car.position.x;
        const float ry = car.position.y;
        // If no departure is found before the time limit, departure_mode keeps its default,
        // Timeout.
        if (const auto end = skidpad_departure(t1, beta, std::sqrt(rx * rx + ry * ry) - big_r)) {
            r.departure_mode = *end;
            break;
        }
    }
    r.understeer_gradient = understeer_gradient(steer_deg, lateral_g);
    r.test_duration_s = run.elapsed_s;
    return r;
}

base::Result<ProtocolDResult> run_step_steer_test(const CarConfigRaw& config, SurfaceType surface, float speed_kmh,
                                                  float dt_s) {
    constexpr float limit_s = 5.0f;
    TRY_STATUS(check_time_step(dt_s, limit_s));
    const float v = speed_kmh / kmh_per_mps;
    TestRun run = new_test_run_at_speed(config, dt_s, v);
    float peak_yaw = 0.0f;
    float peak_sideslip = 0.0f;
    std::optional<float> delay;

    while (run.elapsed_s < limit_s) {
        CarControls controls;
        // Only the throttle holds the speed: 1.25 m/s too slow already asks for full throttle, and
        // a car that is too fast is left to slow down without braking.
        controls.throttle = std::clamp((v - run.car.speed) * 0.8f, 0.0f, 1.0f);
        controls.steer = step_steer_input(run.elapsed_s);
        step_test_run(run, controls, surface);
        const float yaw = std::fabs(run.car.yaw_rate);
        peak_yaw = fmax_nan(peak_yaw, yaw);
        peak_sideslip = fmax_nan(peak_sideslip, std::fabs(run.car.sideslip));
        if (!delay && peak_yaw > 0.1f && yaw >= 0.9f * peak_yaw) delay = run.elapsed_s;
    }
    ProtocolDResult r;
    r.surface = surface;
    r.test_speed_kmh = speed_kmh;
    r.peak_yaw_rate_deg_s = peak_yaw * rad_to_deg;
    // A result of 0 also stands for a car whose yaw rate never passed 0.1 rad/s.
    r.yaw_response_delay_s = delay.value_or(0.0f);
    r.max_sideslip_deg = peak_sideslip * rad_to_deg;
    // The last yaw rate and sideslip are read about two seconds after the steering input returned
    // to zero, so they show whether the car settled.
    r.recovery_status = step_steer_status(r.max_sideslip_deg, run.car.yaw_rate * rad_to_deg,
                                          run.car.sideslip * rad_to_deg);
    return r;
}

base::Result<ProtocolEResult> run_coast_down_test(const CarConfigRaw& config, SurfaceType surface, float v0_kmh,
                                                  float dt_s) {
    constexpr float limit_s = 60.0f;
    TRY_STATUS(check_time_step(dt_s, limit_s));
    const float v = v0_kmh / kmh_per_mps;
    TestRun run = new_test_run_at_speed(config, dt_s, v);
    while (run.elapsed_s < limit_s) {
        step_test_run(run, CarControls{}, surface);
        if (is_stopped(run.car)) break;
    }
    ProtocolEResult r;
    r.surface = surface;
    r.v0_kmh = v0_kmh;
    r.coast_time_s = run.elapsed_s;
    r.coast_distance_m = divisor_distance(run.car.position.x);
    // Uses the distance already raised to at least 0.1 m, so the division cannot be by zero. From
    // 10 m/s over 100 m the mean is about 0.051 g.
    r.avg_drag_decel_g = mean_decel_g(v, r.coast_distance_m);
    return r;
}

// The split and 400 m members are optional and pick the put overload that can write null, while
// the plain floats pick the other.
void write_protocol_a_result(base::json::Writer& w, const ProtocolAResult& r) {
    w.begin_object();
    put_surface(w, r.surface);
    put(w, "t50_s", r.t50_s);
    put(w, "t100_s", r.t100_s);
    put(w, "t160_s", r.t160_s);
    put(w, "t400m_s", r.t400m_s);
    put(w, "v400m_kmh", r.v400m_kmh);
    put(w, "peak_accel_g", r.peak_accel_g);
    put(w, "wheelspin_loss_index", r.wheelspin_loss_index);
    put(w, "v_terminal_kmh", r.v_terminal_kmh);
    put(w, "total_sim_time_s", r.total_sim_time_s);
    w.end_object();
}

void write_protocol_b_result(base::json::Writer& w, const ProtocolBResult& r) {
    w.begin_object();
    put_surface(w, r.surface);
    put(w, "v0_kmh", r.v0_kmh);
    put(w, "stopping_distance_m", r.stopping_distance_m);
    put(w, "stopping_time_s", r.stopping_time_s);
    put(w, "avg_decel_g", r.avg_decel_g);
    put(w, "peak_decel_g", r.peak_decel_g);
    put(w, "lockup_duration_s", r.lockup_duration_s);
    put(w, "abs_efficiency", r.abs_efficiency);
    w.end_object();
}

void write_protocol_c_result(base::json::Writer& w, const ProtocolCResult& r) {
    w.begin_object();
    put_surface(w, r.surface);
    put(w, "radius_m", r.radius_m);
    put(w, "peak_lateral_accel_g", r.peak_lateral_accel_g);
    put(w, "critical_speed_kmh", r.critical_speed_kmh);
    put(w, "sideslip_at_limit_deg", r.sideslip_at_limit_deg);
    put(w, "understeer_gradient", r.understeer_gradient);
    // Written as a name rather than a number, so readers do not depend on the enum's values.
    put_name(w, "departure_mode", skidpad_departure_mode_name(r.departure_mode));
    put(w, "test_duration_s", r.test_duration_s);
    w.end_object();
}

void write_protocol_d_result(base::json::Writer& w, const ProtocolDResult& r) {
    w.begin_object();
    put_surface(w, r.surface);
    put(w, "test_speed_kmh", r.test_speed_kmh);
    put(w, "peak_yaw_rate_deg_s", r.peak_yaw_rate_deg_s);
    put(w, "yaw_response_delay_s", r.yaw_response_delay_s);
    put(w, "max_sideslip_deg", r.max_sideslip_deg);
    put_name(w, "recovery_status", step_steer_status_name(r.recovery_status));
    w.end_object();
}

void write_protocol_e_result(base::json::Writer& w, const ProtocolEResult& r) {
    w.begin_object();
    put_surface(w, r.surface);
    put(w, "v0_kmh", r.v0_kmh);
    put(w, "coast_time_s", r.coast_time_s);
    put(w, "coast_distance_m", r.coast_distance_m);
    put(w, "avg_drag_decel_g", r.avg_drag_decel_g);
    w.end_object();
}

}  // namespace wheelbase::sim
