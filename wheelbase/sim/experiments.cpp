/*
 * Runs braking and reversing experiments on a simulated car and condenses each into a result with
 * a rating. Each run refuses an unusable time step first, then loops: choose controls from the
 * elapsed time, step the car, read its state, and stop at standstill or at a time limit. Straight
 * and split-friction braking share one braking loop, and cadence braking hands its release timing
 * to CadenceReleaseTracker. The rating functions take plain numbers and hold the thresholds, so
 * they can be used without a run.
 */
#include "wheelbase/sim/experiments.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "base/arith.hpp"
#include "wheelbase/body.hpp"
#include "wheelbase/sim/test_run.hpp"

namespace wheelbase::sim {

using base::fmax_nan;

namespace {

constexpr float half_pi = std::numbers::pi_v<float> / 2.0f;

// Works on the magnitude, so a wheel turning too slowly and one spinning too fast both count.
bool slipping(float ratio, float limit) { return std::fabs(ratio) >= limit; }

// What a straight stop measures, step by step.
struct BrakingTally {
    // Counts every step taken, as the base for the ABS percentage.
    std::uint32_t steps = 0;
    std::uint32_t abs_steps = 0;
    float peak_decel_g = 0;
    float peak_yaw_rate = 0;  // rad/s
    float peak_sideslip = 0;  // rad
    float front_lock_time_s = 0;
    float rear_lock_time_s = 0;
};

// Full brakes (with the optional steering pulse) until the car stops or the limit.
BrakingTally brake_to_stop(TestRun& run, const std::array<SurfaceType, 4>& surfaces, bool steer_pulse,
                           float limit_s) {
    BrakingTally tally;
    while (run.elapsed_s < limit_s) {
        CarControls controls;
        controls.brake = 1.0f;
        // Read before the step, so the pulse depends on the time at which the step starts.
        controls.steer = braking_pulse_steer(run.elapsed_s, steer_pulse);
        step_test_run_on(run, controls, surfaces);
        const Car& car = run.car;
        ++tally.steps;
        // The car brakes against its own x axis, so deceleration is the negated acceleration.
        // Starting from 0, the peak cannot become negative.
        tally.peak_decel_g = fmax_nan(tally.peak_decel_g, -car.acceleration.x / standard_gravity);
        tally.peak_sideslip = fmax_nan(tally.peak_sideslip, std::fabs(car.sideslip));
        tally.peak_yaw_rate = fmax_nan(tally.peak_yaw_rate, std::fabs(car.yaw_rate));
        if (car.abs_active) ++tally.abs_steps;
        const std::array<float, 4> r = wheel_slip_ratios(car);
        // Wheels 0 and 1 are the front axle, 2 and 3 the rear. The time counts once per axle: both
        // front wheels locked for ten steps of 0.01 s add 0.1 s, not 0.2 s.
        if (slipping(r[0], 0.95f) || slipping(r[1], 0.95f)) tally.front_lock_time_s += run.dt_s;
        if (slipping(r[2], 0.95f) || slipping(r[3], 0.95f)) tally.rear_lock_time_s += run.dt_s;
        // Checked after the tally, so the step that brings the car to rest is still counted.
        if (is_stopped(car)) break;
    }
    return tally;
}

// Full brakes from the speed along +x until the car stops or 30 s pass, and
// what straight and split-friction braking report alike.
template <typename R>
base::Result<BrakingTally> brake_from(const CarConfigRaw& config, const std::array<SurfaceType, 4>& surfaces,
                                      float speed_kmh, bool steer_pulse, float dt_s, R& r) {
    constexpr float limit_s = 30.0f;
    // A refused time step returns before anything is written to r.
    TRY_STATUS(check_time_step(dt_s, limit_s));
    // The simulation works in m/s: 100 km/h becomes about 27.8. The result keeps the caller's km/h
    // figure.
    const float v = speed_kmh / kmh_per_mps;
    TestRun run = new_test_run_at_speed(config, dt_s, v);
    const BrakingTally tally = brake_to_stop(run, surfaces, steer_pulse, limit_s);
    r.speed_kmh = speed_kmh;
    record_stop(r, run, v);
    r.peak_yaw_rate_deg_s = tally.peak_yaw_rate * rad_to_deg;
    r.peak_sideslip_deg = tally.peak_sideslip * rad_to_deg;
    // The run starts along +x, so any final y is sideways drift.
    r.lateral_drift_m = std::fabs(run.car.position.y);
    r.heading_change_deg = std::fabs(run.car.heading) * rad_to_deg;
    return tally;
}

std::array<SurfaceType, 4> all_on(SurfaceType s) { return {s, s, s, s}; }

CarControls reversing(float steer) {
    CarControls c;
    c.throttle = 1.0f;
    c.steer = steer;
    c.reverse = true;
    return c;
}

// Peak |yaw rate| (deg/s) reversing with a fixed steer, read before each step.
float reverse_peak_yaw(const CarConfigRaw& config, SurfaceType surface, float steer, float dt_s) {
    TestRun run = new_test_run(config, dt_s);
    float peak = 0.0f;
    while (run.elapsed_s < 1.5f) {
        // The yaw rate left by the last step is not read, since the loop ends before coming back
        // here.
        peak = fmax_nan(peak, std::fabs(run.car.yaw_rate) * rad_to_deg);
        step_test_run(run, reversing(steer), surface);
    }
    return peak;
}

}  // namespace

float braking_pulse_steer(float elapsed_s, bool steer_pulse) {
    // Both ends are inclusive: a step starting at 0.10 s steers 0.25, one at 0.13 s steers 0. A
    // time step longer than the 0.07 s window can jump over the pulse altogether.
    return steer_pulse && elapsed_s >= 0.05f && elapsed_s <= 0.12f ? 0.25f : 0.0f;
}

BrakingStabilityRating braking_stability(float peak_yaw_rate_deg_s, float heading_change_deg) {
    // The worst rating is tested first, and either figure alone is enough for it. The limits are
    // strict: exactly 30 deg/s with no heading change falls through to MinorInstability, because
    // 30 is above 8.
    if (peak_yaw_rate_deg_s > 30.0f || heading_change_deg > 45.0f) return BrakingStabilityRating::MajorInstability;
    if (heading_change_deg > 10.0f || peak_yaw_rate_deg_s > 8.0f) return BrakingStabilityRating::MinorInstability;
    return BrakingStabilityRating::StableStop;
}

SplitMuStatus split_mu_status(float heading_change_deg, float peak_sideslip_deg, float lateral_drift_m) {
    // A spin outranks drift: a sideslip of 36 degrees gives SpunOut even if the car ends in its
    // lane. A drift of exactly 1.5 m with a heading change of exactly 5 degrees is still HeldLane.
    if (heading_change_deg > 45.0f || peak_sideslip_deg > 35.0f) return SplitMuStatus::SpunOut;
    if (lateral_drift_m > 1.5f || heading_change_deg > 5.0f) return SplitMuStatus::Pulled;
    return SplitMuStatus::HeldLane;
}

CorneringBrakingBehavior cornering_braking_behavior(float peak_sideslip_deg, float max_radial_deviation_m) {
    // Sideslip is judged before the line, so 40 degrees and 8 m off the radius is SpunOut, not
    // RanWide.
    if (peak_sideslip_deg > 35.0f) return CorneringBrakingBehavior::SpunOut;
    if (max_radial_deviation_m > 6.0f) return CorneringBrakingBehavior::RanWide;
    return CorneringBrakingBehavior::HeldLine;
}

ReverseSteerStatus reverse_steer_status(float jturn_peak_sideslip_deg, float final_yaw_rate_deg_s,
                                        float peak_yaw_rate_deg_s) {
    // Spinning is tested before lack of response. With sideslip 10, final yaw 3 and peak yaw 4 the
    // answer is Unresponsive; a peak of exactly 5 is Responsive.
    if (jturn_peak_sideslip_deg > 45.0f || final_yaw_rate_deg_s > 45.0f) return ReverseSteerStatus::SpunOut;
    if (peak_yaw_rate_deg_s < 5.0f) return ReverseSteerStatus::Unresponsive;
    return ReverseSteerStatus::Responsive;
}

void CadenceReleaseTracker::after_step(float t, const std::array<float, 4>& slip_ratio) {
    // Number of the cadence period that t falls in, from 0. A cycle is counted on entering a later
    // period, so a stop at 0.7 s has counted 2; a stop within the first period has counted none
    // and is reported as 1.
    const std::uint32_t k = base::sat_cast<std::uint32_t>(std::floor(t / period_s));
    if (k > last_period_) {
        last_period_ = k;
        ++cycles_;
    }
    // One release per period: a release that has recovered is not opened
    // again in the same release phase.
    const bool released = std::fmod(t, period_s) >= 0.5f * period_s;
    // The flag opened_any_ is needed because opened_period_ starts at 0, which would otherwise
    // look like a release already opened in period 0. While a release is open no other starts,
    // even if it lasts into later periods.
    if (released && !open_ && !(opened_any_ && opened_period_ == k)) {
        open_ = true;
        opened_any_ = true;
        opened_period_ = k;
        opened_at_ = t;
        bool locked = false;
        // One wheel at 0.9 or more is enough to count the release as locked, and it counts once
        // however many wheels are locked.
        for (float r : slip_ratio) locked = locked || slipping(r, 0.9f);
        if (locked) ++locked_releases_;
    }
    if (open_) {
        bool recovered = true;
        // Every wheel has to be below 0.12. This also runs in the call that opened the release, so
        // wheels that are already rolling freely record a recovery of 0 ms.
        for (float r : slip_ratio) recovered = recovered && std::fabs(r) < 0.12f;
        if (recovered) {
            // Opened at 0.15 s and recovered at 0.21 s gives 60 ms.
            recoveries_ms_.push_back((t - opened_at_) * 1000.0f);
            open_ = false;
        }
    }
}

float CadenceReleaseTracker::mean_recovery_ms() const {
    // Avoids dividing by zero. A release still open when the run ends has no entry, so 0 can also
    // mean that no release recovered.
    if (recoveries_ms_.empty()) return 0.0f;
    float sum = 0.0f;
    for (float r : recoveries_ms_) sum += r;
    return sum / static_cast<float>(recoveries_ms_.size());
}

base::Result<BrakingStraightLineResult> run_braking_straight_line(const CarConfigRaw& config, SurfaceType surface,
                                                                  float speed_kmh, bool steer_pulse, float dt_s) {
    BrakingStraightLineResult r;
    // brake_from fills the fields shared with the split-friction result; the rating below reads
    // two of them and so has to come after it.
    TRY_ASSIGN(const BrakingTally tally, brake_from(config, all_on(surface), speed_kmh, steer_pulse, dt_s, r));
    r.peak_decel_g = tally.peak_decel_g;
    r.front_lock_time_s = tally.front_lock_time_s;
    r.rear_lock_time_s = tally.rear_lock_time_s;
    r.abs_active_pct =
        tally.steps > 0 ? static_cast<float>(tally.abs_steps) / static_cast<float>(tally.steps) * 100.0f : 0.0f;
    r.surface = surface;
    r.stability = braking_stability(r.peak_yaw_rate_deg_s, r.heading_change_deg);
    r.steer_pulse = steer_pulse;
    return r;
}

base::Result<BrakingSplitMuResult> run_braking_split_mu(const CarConfigRaw& config, SurfaceType left,
                                                        SurfaceType right, float speed_kmh, float dt_s) {
    BrakingSplitMuResult r;
    // The wheel order is front left, front right, rear left, rear right, so alternating the
    // surfaces puts each side of the car on its own. The tally is dropped, as this result has no
    // lock or ABS fields.
    TRY_STATUS(brake_from(config, {left, right, left, right}, speed_kmh, false, dt_s, r));
    r.surface_left = left;
    r.surface_right = right;
    r.status = split_mu_status(r.heading_change_deg, r.peak_sideslip_deg, r.lateral_drift_m);
    return r;
}

base::Result<BrakingCorneringResult> run_braking_cornering(const CarConfigRaw& config, SurfaceType surface,
                                                           float radius_m, float speed_kmh, float dt_s) {
    constexpr float limit_s = 15.0f;
    constexpr float brake_from_s = 0.2f;
    TRY_STATUS(check_time_step(dt_s, limit_s));
    const float v = speed_kmh / kmh_per_mps;
    const float big_r = radius_m;
    // The car starts at (radius, 0) heading +y, which is tangent to a circle about the origin and
    // makes the turn left-handed. The deviation and displacement formulas below depend on this
    // placement.
    TestRun run = place_test_car(new_test_run(config, dt_s), big_r, 0.0f, half_pi, 0.0f, v);
    // A tight radius can ask for more than full steer, which is limited to the range of the
    // control.
    const float steer = std::clamp(circle_steer(run.car.config, big_r), -1.0f, 1.0f);
    float max_deviation = 0.0f;
    float peak_yaw = 0.0f;
    float peak_sideslip = 0.0f;

    while (run.elapsed_s < limit_s) {
        CarControls controls;
        controls.steer = steer;
        // Light throttle carries the car through the first 0.2 s of the turn; after that the
        // brakes are fully on with the steer unchanged.
        if (run.elapsed_s < brake_from_s)
            controls.throttle = 0.1f;
        else
            controls.brake = 1.0f;
        step_test_run(run, controls, surface);
        const Car& car = run.car;
        // Uses the time after the step, so the approach is left out of the peaks.
        if (run.elapsed_s >= brake_from_s) {
            const Vec2 p = car.position;
            // The distance from the origin is the car's current radius. On a 50 m circle, position
            // (36, 48) is 60 m out, a deviation of 10 m, which is past the 6 m limit for RanWide.
            max_deviation = fmax_nan(max_deviation, std::fabs(std::sqrt(p.x * p.x + p.y * p.y) - big_r));
            peak_yaw = fmax_nan(peak_yaw, std::fabs(car.yaw_rate));
            peak_sideslip = fmax_nan(peak_sideslip, std::fabs(car.sideslip));
        }
        if (is_stopped(car)) break;
    }
    const Vec2 p = run.car.position;
    BrakingCorneringResult r;
    r.speed_kmh = speed_kmh;
    r.radius_m = big_r;
    r.peak_yaw_rate_deg_s = peak_yaw * rad_to_deg;
    r.peak_sideslip_deg = peak_sideslip * rad_to_deg;
    // Straight-line distance from the starting point, not the length of the path driven.
    r.stop_displacement_m = std::sqrt((p.x - big_r) * (p.x - big_r) + p.y * p.y);
    r.max_radial_deviation_m = max_deviation;
    r.surface = surface;
    r.behavior = cornering_braking_behavior(r.peak_sideslip_deg, r.max_radial_deviation_m);
    return r;
}

base::Result<BrakingCadenceResult> run_braking_cadence(const CarConfigRaw& config, SurfaceType surface,
                                                       float speed_kmh, float dt_s) {
    constexpr float limit_s = 30.0f;
    constexpr float period = CadenceReleaseTracker::period_s;
    TRY_STATUS(check_time_step(dt_s, limit_s));
    const float v = speed_kmh / kmh_per_mps;
    TestRun run = new_test_run_at_speed(config, dt_s, v);
    CadenceReleaseTracker tracker;

    while (run.elapsed_s < limit_s) {
        CarControls controls;
        // Full brake for the first 0.15 s of each 0.3 s period, then none. It shares period_s with
        // the tracker, so both agree on when the brake lets go.
        controls.brake = std::fmod(run.elapsed_s, period) < 0.5f * period ? 1.0f : 0.0f;
        step_test_run(run, controls, surface);
        // The tracker gets the time at the end of the step, while the brake was chosen at its
        // start. The step that crosses into the release half was therefore still braked, and its
        // slip ratios show whether the wheels were locked as the brake let go.
        tracker.after_step(run.elapsed_s, wheel_slip_ratios(run.car));
        if (is_stopped(run.car)) break;
    }
    BrakingCadenceResult r;
    r.speed_kmh = speed_kmh;
    record_stop(r, run, v);
    r.mean_recovery_ms = tracker.mean_recovery_ms();
    r.locked_release_count = tracker.locked_release_count();
    r.brake_cycle_count = tracker.brake_cycle_count();
    r.surface = surface;
    return r;
}

base::Result<ReverseStraightLineResult> run_reverse_straight_line(const CarConfigRaw& config, SurfaceType surface,
                                                                  float duration_s, float dt_s) {
    TRY_STATUS(check_time_step(dt_s, duration_s));
    TestRun run = new_test_run(config, dt_s);
    while (run.elapsed_s < duration_s) step_test_run(run, reversing(0.0f), surface);

    float peak = 0.0f;
    // The peak is taken from the recorded trace once the run is over, not during the loop.
    for (const TraceSample& s : run.trace) peak = fmax_nan(peak, std::fabs(s.yaw_rate) * rad_to_deg);
    const Car& car = run.car;
    ReverseStraightLineResult r;
    r.duration_s = duration_s;
    r.final_speed_kmh = car.speed * kmh_per_mps;
    r.distance_m = std::sqrt(car.position.x * car.position.x + car.position.y * car.position.y);
    r.heading_deviation_deg = std::fabs(wrap_heading(car.heading)) * rad_to_deg;
    r.lateral_drift_m = std::fabs(car.position.y);
    r.peak_yaw_rate_deg_s = peak;
    r.surface = surface;
    // All three limits have to hold, so a car that ends up straight but swayed on the way does not
    // pass.
    r.tracks_straight = r.heading_deviation_deg < 0.1f && r.lateral_drift_m < 0.05f && peak < 0.5f;
    return r;
}

base::Result<ReverseStepSteerResult> run_reverse_step_steer(const CarConfigRaw& config, SurfaceType surface,
                                                            float dt_s) {
    constexpr float limit_s = 4.5f;
    TRY_STATUS(check_time_step(dt_s, limit_s));
    // Each direction gets its own fresh run with a fixed steer, so neither affects the other or
    // the J-turn below.
    const float b = reverse_peak_yaw(config, surface, 0.5f, dt_s);
    const float d = reverse_peak_yaw(config, surface, -0.5f, dt_s);
    const float peak = std::max(b, d);

    // A reversing J-turn: steer one way, then the other, then let go.
    TestRun run = new_test_run(config, dt_s);
    float peak_sideslip = 0.0f;
    float stored_sign = 0.0f;  // 0 until the yaw first exceeds 1 deg/s
    std::optional<float> reversal;
    while (run.elapsed_s < limit_s) {
        const float t = run.elapsed_s;
        const float w = run.car.yaw_rate * rad_to_deg;
        peak_sideslip = fmax_nan(peak_sideslip, std::fabs(run.car.sideslip) * rad_to_deg);
        float steer = 0.0f;
        if (t < 1.5f) {
            steer = 0.5f;
            // Keeps the direction of the first clear yaw and never replaces it, so the
            // countersteer phase has a fixed sign to compare with.
            if (std::fabs(w) > 1.0f && stored_sign == 0.0f) stored_sign = w > 0.0f ? 1.0f : -1.0f;
        } else if (t < 3.0f) {
            steer = -0.5f;
            // The first moment the yaw is opposite to the stored sign. Requiring more than 0.5
            // deg/s keeps a jitter around zero from passing as a reversal, and without a stored
            // sign there is nothing to reverse.
            if (!reversal && stored_sign != 0.0f && std::fabs(w) > 0.5f && (w > 0.0f ? 1.0f : -1.0f) != stored_sign)
                reversal = t;
        }
        step_test_run(run, reversing(steer), surface);
    }

    ReverseStepSteerResult r;
    r.peak_yaw_rate_pos_steer_deg_s = b;
    r.peak_yaw_rate_neg_steer_deg_s = d;
    // Difference relative to the larger peak: 20 and 18 deg/s give 10 %. A car that hardly yaws
    // either way reports 0 instead of dividing by almost nothing.
    r.yaw_asymmetry_pct = peak > 0.001f ? std::fabs(b - d) / peak * 100.0f : 0.0f;
    // Counted from the switch of steer at 1.5 s: a reversal seen at 1.85 s is 350 ms. The fallback
    // of 1500 ms is the full length of the countersteer phase.
    r.countersteer_response_ms = reversal ? std::max((*reversal - 1.5f) * 1000.0f, 0.0f) : 1500.0f;
    r.final_yaw_rate_deg_s = std::fabs(run.car.yaw_rate) * rad_to_deg;
    r.surface = surface;
    // Mixes two sources: sideslip and final yaw come from the J-turn, after 1.5 s with the steer
    // released, and the peak yaw from the fixed-steer runs.
    r.status = reverse_steer_status(peak_sideslip, r.final_yaw_rate_deg_s, peak);
    return r;
}

base::Result<std::vector<ReverseExperimentResult>> run_reverse_experiment(
    std::span<const ReverseExperimentEntry> entries, SurfaceType surface, float dt_s) {
    std::vector<ReverseExperimentResult> results;
    results.reserve(entries.size());
    for (const ReverseExperimentEntry& e : entries) {
        // The first failing run ends the whole experiment with its error, and results of earlier
        // vehicles are discarded.
        TRY_ASSIGN(ReverseStraightLineResult straight, run_reverse_straight_line(e.config, surface, 3.0f, dt_s));
        TRY_ASSIGN(ReverseStepSteerResult steer, run_reverse_step_steer(e.config, surface, dt_s));
        // The names are copied into strings, so the results do not depend on the entries
        // afterwards. The step-steer result goes first to match the field order, although it ran
        // second.
        results.push_back({std::string(e.vehicle_id), std::string(e.vehicle_name), std::string(e.category), steer,
                           straight});
    }
    return results;
}

}  // namespace wheelbase::sim
