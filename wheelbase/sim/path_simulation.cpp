/*
 * Runs a closed loop in which a driver looks at the car, picks controls, the car is stepped, and
 * the result is measured against the path. PathDriver aims at a point ahead and limits speed by
 * the curvature it previews. After each step PathTally gathers maxima and sums, then the finish
 * test runs, and PathFailureWatch is asked only if the run has not finished. When the loop ends,
 * the tallies are turned into the maxima, means and percentages of the result.
 */
#include "wheelbase/sim/path_simulation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "base/arith.hpp"
#include "base/text.hpp"
#include "wheelbase/body.hpp"
#include "wheelbase/sim/test_run.hpp"

namespace wheelbase::sim {
namespace {

// Indexed by the enum's numeric value, so the order must match PathSimulationStatus.
constexpr std::array<std::string_view, 5> status_names = {"Completed", "BoggedDown", "DepartedCorridor",
                                                          "YawInstability", "TimeLimit"};

// The driver's look-ahead steering and curvature-based speed choice.
class PathDriver {
public:
    PathDriver(const SimPath& path, SurfaceType surface, float top_speed_mps, float dt_s)
        : path_(path), dt_(dt_s), top_speed_(top_speed_mps) {
        grip_ = surface_grip_accel(surface);
        // Plans braking at 70% of grip, held between 1.5 and 7.5 m/s^2: a grip of 9 gives 6.3, a
        // grip of 2 gives 1.5.
        brake_ = std::min(7.5f, std::max(1.5f, 0.7f * grip_));
    }

    // Call this once per simulated step and in order: the damping divides the change in heading
    // error since the previous call by dt_, and the path search resumes from the last index.
    CarControls controls(const Car& car) {
        const float x = car.position.x;
        const float y = car.position.y;
        const float v = car.speed;
        // Dereferenced without a check; simulate_sim_path turns away a path without points before
        // it builds a driver.
        const PathLocation loc = *locate_on_sim_path(path_, x, y, hint_);
        hint_ = loc.index;
        const float s = loc.station_m;

        // The aim point moves out with speed: 15 m at 20 m/s, and the 25 m limit from 45 m/s.
        const float look_ahead = std::min(25.0f, std::max(7.0f, 7.0f + 0.4f * v));
        const SimPathPoint target = sample_sim_path(path_, s, look_ahead);
        const float e = wrap_heading(std::atan2(target.position.y - y, target.position.x - x) - car.heading);
        float damping = 0.0f;
        // The first call has no earlier error to compare with. Wrapping the difference stops a
        // jump across the half-turn boundary from looking like a violent swing.
        if (!first_ && dt_ > 0.0001f) damping = 0.08f * wrap_heading(e - previous_error_) / dt_;
        previous_error_ = e;
        first_ = false;

        // Slow enough now to brake down to every corner speed in the preview.
        const float preview = std::min(120.0f, std::max(30.0f, v * v / 6.0f + 25.0f));
        float target_speed = top_speed_;
        // Samples 15 evenly spaced points and keeps the strictest limit. At 12 m/s the preview is
        // 49 m, so they lie about 3.3 m apart.
        for (int i = 1; i <= 15; ++i) {
            const float d = static_cast<float>(i) / 15.0f * preview;
            const float k = sample_sim_path(path_, s, d).curvature;
            // Bends wider than a radius of about 333 m set no limit, which also keeps a zero
            // curvature out of the division.
            if (k > 0.003f) {
                const float corner = 0.78f * std::sqrt(grip_ / k);
                // The highest speed now that still allows slowing to the corner speed within d.
                // With grip 9 and curvature 0.04 the corner allows 11.7 m/s; 20 m before it,
                // braking at 6.3 allows about 19.7.
                target_speed = std::min(target_speed, std::sqrt(corner * corner + 2.0f * brake_ * d));
            }
        }

        CarControls c;
        // Between 0.8 m/s too fast and 0.3 too slow a light throttle holds the speed, which avoids
        // flipping between pedals. Outside that band the minimum pedal is 0.2 or 0.35; being 3 m/s
        // too fast gives a brake of 0.6.
        const float dv = target_speed - v;
        if (dv > 0.3f) {
            c.throttle = std::min(1.0f, std::max(0.2f, 0.25f * dv));
        } else if (dv < -0.8f) {
            c.brake = std::min(1.0f, std::max(0.35f, dv / -5.0f));
        } else {
            c.throttle = 0.05f;
        }
        // Steer has the opposite sign to the heading error. The lateral correction weakens with
        // speed: 2 m off the line adds 0.44 at standstill but 0.11 at 50 m/s.
        c.steer = std::clamp(-(2.4f * e + damping + 0.22f * loc.lateral_m / (1.0f + 0.06f * v)), -1.0f, 1.0f);
        return c;
    }

private:
    // Held by reference, so the path must outlive the driver.
    const SimPath& path_;
    float dt_;
    float top_speed_;
    float grip_ = 0;
    float brake_ = 0;
    std::size_t hint_ = 0;
    float previous_error_ = 0;
    bool first_ = true;
};

// Running maxima and sums of the measurements.
struct PathTally {
    std::uint64_t steps = 0;
    float speed_sum = 0, speed_max = 0;
    // The furthest station seen, not a sum of distances, so driving backwards does not reduce it.
    float covered = 0;
    float lateral_max = 0, lateral_sq_sum = 0;
    float lat_g_max = 0, lat_g_sum = 0;
    float front_slip_sum = 0, rear_slip_sum = 0, slip_max = 0;
    float rr_max = 0, rr_sum = 0;
    float thrust_max = 0, thrust_sum = 0;
};

}  // namespace

std::string_view path_simulation_status_name(PathSimulationStatus s) {
    return status_names[static_cast<std::size_t>(s)];
}

float surface_grip_accel(SurfaceType s) { return standard_gravity * SURFACE_REFERENCE_DECEL_G[index_of(s)]; }

std::optional<PathSimulationStatus> PathFailureWatch::after_step(float t, float dt, float speed, float lateral_m,
                                                                 float sideslip_deg) {
    // The first two seconds are exempt because the car starts from rest. Moving again drains the
    // timer at double rate instead of clearing it: 2 s stuck followed by 0.5 s moving leaves 1 s.
    if (t > 2.0f && speed < 0.6f)
        stuck_s += dt;
    else
        stuck_s = std::max(stuck_s - 2.0f * dt, 0.0f);
    if (stuck_s > 3.0f) return PathSimulationStatus::BoggedDown;

    // Returning inside 22 m clears the timer at once, so only an unbroken excursion of more than
    // 1.5 s counts.
    if (std::fabs(lateral_m) > 22.0f)
        off_corridor_s += dt;
    else
        off_corridor_s = 0.0f;
    if (off_corridor_s > 1.5f) return PathSimulationStatus::DepartedCorridor;

    // Expects a magnitude: a negative angle would not start the timer. The caller passes the
    // absolute value.
    if (sideslip_deg > 55.0f)
        spin_s += dt;
    else
        spin_s = 0.0f;
    if (spin_s > 1.0f) return PathSimulationStatus::YawInstability;
    return std::nullopt;
}

base::Result<PathSimulationResult> simulate_sim_path(const CarConfigRaw& config, SurfaceType surface,
                                                     const SimPath& path, float max_duration_s, float dt_s) {
    if (path.points.empty()) return base::fail("Path \"{}\" has no points to drive along", path.name);
    // Apart from finishing or failing, the loop below ends only when the clock reaches the limit,
    // so the time step has to be checked first.
    TRY_STATUS(check_time_step(dt_s, max_duration_s));
    const SimPathPoint& start = path.points.front();
    TestRun run = place_test_car(new_test_run(config, dt_s), start.position.x, start.position.y,
                                 std::atan2(start.tangent.y, start.tangent.x), 0.0f, 0.0f);
    PathDriver driver(path, surface, run.car.config.top_speed_mps, dt_s);
    const float rolling = run.car.config.rolling_resistance_coefficient *
                          SURFACE_ROLLING_RESISTANCE_FACTOR[index_of(surface)];
    PathTally m;
    PathFailureWatch watch;
    // Kept apart from the driver's own hint, which belongs to the position before the step; this
    // one follows the position after it.
    std::size_t measure_hint = 0;

    PathSimulationResult r;
    r.path_name = path.name;
    r.surface = surface;
    // Running out of time leaves r.status at its TimeLimit default.
    while (run.elapsed_s < max_duration_s) {
        step_test_run(run, driver.controls(run.car), surface);
        const Car& car = run.car;

        ++m.steps;
        m.speed_sum += car.speed;
        m.speed_max = base::fmax_nan(m.speed_max, car.speed);
        const PathLocation loc = *locate_on_sim_path(path, car.position.x, car.position.y, measure_hint);
        measure_hint = loc.index;
        const float lat = loc.lateral_m;
        const float s2 = loc.station_m;
        m.covered = base::fmax_nan(m.covered, s2);
        m.lateral_max = base::fmax_nan(m.lateral_max, std::fabs(lat));
        m.lateral_sq_sum += lat * lat;
        const float lat_g = std::fabs(car.acceleration.y) / standard_gravity;
        m.lat_g_max = base::fmax_nan(m.lat_g_max, lat_g);
        m.lat_g_sum += lat_g;
        const auto& tel = car.telemetry;
        // Entries 0 and 1 are averaged as the front pair, 2 and 3 as the rear. Absolute values
        // keep opposite slips from cancelling.
        const float front = (std::fabs(tel[0].slip_angle) + std::fabs(tel[1].slip_angle)) * 0.5f * rad_to_deg;
        const float rear = (std::fabs(tel[2].slip_angle) + std::fabs(tel[3].slip_angle)) * 0.5f * rad_to_deg;
        m.front_slip_sum += front;
        m.rear_slip_sum += rear;
        m.slip_max = base::fmax_nan(m.slip_max, base::fmax_nan(front, rear));
        const float rr =
            rolling * (tel[0].normal_load + tel[1].normal_load + tel[2].normal_load + tel[3].normal_load);
        m.rr_max = base::fmax_nan(m.rr_max, rr);
        m.rr_sum += rr;
        float thrust = 0.0f;
        // Wheels with a backward force count as zero, so braking at one wheel does not hide thrust
        // at another.
        for (const WheelTelemetry& w : tel) thrust += std::max(0.0f, w.longitudinal_force);
        m.thrust_max = base::fmax_nan(m.thrust_max, thrust);
        m.thrust_sum += thrust;

        const float t = run.elapsed_s;
        // On a closed path the start also lies near station 0, so being there counts only after 5
        // s and once 95% of the length has been reached. A 1000 m lap needs a station of at least
        // 950 m, then one below 15. An open path finishes 8 m before its end.
        const bool finished = path.closed
                                  ? t > 5.0f && s2 < 15.0f && m.covered >= 0.95f * path.total_length_m
                                  : s2 >= path.total_length_m - 8.0f;
        if (finished) {
            r.status = PathSimulationStatus::Completed;
            break;
        }
        const float sideslip_deg = std::fabs(car.sideslip) * rad_to_deg;
        const std::optional<PathSimulationStatus> failed = watch.after_step(t, dt_s, car.speed, lat, sideslip_deg);
        if (failed) {
            r.status = *failed;
            switch (*failed) {
                case PathSimulationStatus::BoggedDown:
                    // Both forces are those of the final step, not the maxima or means kept in the
                    // tally.
                    r.failure_reason =
                        fmt::format("Vehicle bogged down at {} m/s (RR force {} N exceeded forward tire thrust {} N)",
                                    base::fixed(car.speed, 1), base::display_f32(rr), base::display_f32(thrust));
                    break;
                case PathSimulationStatus::DepartedCorridor:
                    r.failure_reason = fmt::format("Terminal understeer: departed corridor by {}m at progress {}m",
                                                   base::fixed(std::fabs(lat), 1), base::fixed(s2, 1));
                    break;
                case PathSimulationStatus::YawInstability:
                    r.failure_reason = fmt::format("Severe yaw instability: sideslip angle reached {}°",
                                                   base::fixed(sideslip_deg, 1));
                    break;
                // Not reached, as after_step returns no status besides the three above.
                default: break;
            }
            break;
        }
    }

    r.path_length_m = path.total_length_m;
    r.distance_covered_m = m.covered;
    // A completed run can show less than 100: a 500 m open path may finish at 492 m, which is
    // 98.4%.
    r.completion_pct = base::clamp_keep_nan(100.0f * m.covered / path.total_length_m, 0.0f, 100.0f);
    r.total_time_s = run.elapsed_s;
    r.max_speed_kmh = m.speed_max * kmh_per_mps;
    r.max_lateral_deviation_m = m.lateral_max;
    r.max_lateral_accel_g = m.lat_g_max;
    r.max_slip_angle_deg = m.slip_max;
    r.max_rolling_resistance_n = m.rr_max;
    r.max_drive_thrust_n = m.thrust_max;
    // If no step ran, the means stay at zero instead of becoming 0 / 0. All steps have the same
    // length, so dividing by their count gives time averages.
    if (m.steps > 0) {
        const float n = static_cast<float>(m.steps);
        r.avg_speed_kmh = m.speed_sum / n * kmh_per_mps;
        r.rms_lateral_deviation_m = std::sqrt(m.lateral_sq_sum / n);
        r.mean_lateral_accel_g = m.lat_g_sum / n;
        r.mean_front_slip_angle_deg = m.front_slip_sum / n;
        r.mean_rear_slip_angle_deg = m.rear_slip_sum / n;
        r.mean_rolling_resistance_n = m.rr_sum / n;
        r.mean_drive_thrust_n = m.thrust_sum / n;
    }
    return r;
}

}  // namespace wheelbase::sim
