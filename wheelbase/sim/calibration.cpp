/*
 * Turns a candidate vector into one cost, lower being better. evaluate_calibration_candidate
 * writes the coordinates onto a copy of the base configuration, forces the regime's drivetrain on
 * it, drives it through four manoeuvres and adds weighted metrics, target misses and constraint
 * penalties. calibration_parameter_set supplies the parameter list whose order gives each
 * coordinate its meaning, so list and vector must stay in step. No state is kept between
 * evaluations; each builds its own configuration and cars from the job.
 */
#include "wheelbase/sim/calibration.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "base/arith.hpp"
#include "base/text.hpp"
#include "wheelbase/car.hpp"
#include "wheelbase/sim/test_run.hpp"

namespace wheelbase::sim {

using base::clamp_keep_nan;
using base::debug_f32;

namespace {

constexpr float load_gravity = 9.81f;  // the car model's own g

// Merges several lambdas into one callable whose overloads std::visit picks by the variant's type;
// the guide below deduces the lambda types from the braces.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The callers pass different minimums because each has its own lower preload limit: 10 for the
// tuning bounds, 5 for the clamp on a finished configuration. The negated comparison refuses NaN
// as well.
base::Status check_salisbury(const SalisburyRwd& c, float min_preload, const char* what) {
    if (!(c.max_preload_nm >= min_preload))
        return base::fail("SalisburyRwd regime needs max_preload_nm of at least {} for {}, got {}",
                          base::display_f32(min_preload), what, base::display_f32(c.max_preload_nm));
    return base::ok();
}

// Equal ends are accepted and pin the bias to one value; a NaN end is refused.
base::Status check_multi_lsd(const MultiLsdAwd& c) {
    if (!(c.drive_bias_range.first <= c.drive_bias_range.second))
        return base::fail("MultiLsdAwd regime has drive_bias_range ({}, {}) with its minimum above its maximum",
                          debug_f32(c.drive_bias_range.first), debug_f32(c.drive_bias_range.second));
    return base::ok();
}

// The configuration members a parameter may name.
struct NamedMember {
    std::string_view name;
    float CarConfigRaw::*member;
};
constexpr std::array<NamedMember, 11> named_members = {{
    {"brake_bias", &CarConfigRaw::brake_bias},
    {"drive_bias", &CarConfigRaw::drive_bias},
    {"steer_speed", &CarConfigRaw::steer_speed},
    {"steer_return_speed", &CarConfigRaw::steer_return_speed},
    {"roll_balance", &CarConfigRaw::roll_balance},
    {"angular_damping", &CarConfigRaw::angular_damping},
    {"max_steer_angle", &CarConfigRaw::max_steer_angle},
    {"weight_transfer_hz", &CarConfigRaw::weight_transfer_hz},
    {"air_drag_coefficient", &CarConfigRaw::air_drag_coefficient},
    {"caster_jacking_factor", &CarConfigRaw::caster_jacking_factor},
    {"downforce_coefficient", &CarConfigRaw::downforce_coefficient},
}};

// A name that matches nothing is ignored without an error, so its coordinate has no effect on the
// configuration.
void write_parameter(CarConfigRaw& c, std::string_view name, float value) {
    if (name == "tire_grip") {
        c.tire.grip = value;
        return;
    }
    if (name == "tire_peak_slip_angle_deg") {
        c.tire.peak_slip_angle_deg = value;
        return;
    }
    for (const NamedMember& m : named_members) {
        if (m.name == name) {
            c.*m.member = value;
            return;
        }
    }
    // The lock settings exist only on a limited-slip rear axle.
    DifferentialType& rear = c.rear_differential;
    // Values are written before the regime sets its layout, so the kind tested here is that of the
    // base configuration.
    if (rear.kind != DifferentialKind::LimitedSlip) return;
    if (name == "power_lock")
        rear.power_lock = value;
    else if (name == "coast_lock")
        rear.coast_lock = value;
    else if (name == "preload_nm")
        rear.preload_nm = value;
}

struct Readings {
    DynamicMetrics metrics;
    float peak_lateral_g = 0;
    float t100_s = 0;  // 0 when 100 km/h was never reached
};

constexpr std::array<SurfaceType, 4> asphalt = {SurfaceType::Asphalt, SurfaceType::Asphalt, SurfaceType::Asphalt,
                                                SurfaceType::Asphalt};

CarControls held(float throttle, float steer, float brake) {
    CarControls c;
    c.throttle = throttle;
    c.steer = steer;
    c.brake = brake;
    return c;
}

Car car_at(const CarConfigRaw& config, float speed) {
    Car car = new_car(config);
    if (speed != 0.0f) set_velocity(car, speed, 0.0f);
    return car;
}

Readings measure(const CarConfigRaw& config, float dt) {
    Readings r;
    DynamicMetrics& m = r.metrics;

    // 1. Turning from rest at full lock.
    {
        Car car = car_at(config, 0.0f);
        // Load on one rear wheel at rest: 1000 kg with the centre of gravity 1.5 m behind the
        // front axle of a 2.5 m wheelbase gives 0.6 * 1000 * 9.81 * 0.5 = 2943 N.
        const float static_rear = config.cg_to_front / config.wheelbase * config.mass * load_gravity * 0.5f;
        float min_rear = static_rear;
        const CarControls c = held(0.2f, 1.0f, 0.0f);
        for (int k = 0; k < 120; ++k) {
            step_car(car, c, asphalt, dt);
            min_rear = std::min({min_rear, car.telemetry[2].normal_load, car.telemetry[3].normal_load});
        }
        const float yaw = std::fabs(car.yaw_rate);
        // Diameter from speed over yaw rate at the last step: 4 m/s at 0.8 rad/s gives 10 m. A car
        // that hardly turns gets 50 m instead of a division by almost zero, and the 1 m/s floor
        // stops a near-standstill from passing as a tiny circle.
        m.turning_diameter_m = yaw <= 0.01f ? 50.0f : 2.0f * std::max(std::fabs(car.local_velocity.x), 1.0f) / yaw;
        // The share of its static load that the lightest rear wheel lost at the worst step: 2943 N
        // falling to 2207 N gives about 0.25. The divisor's floor of 1 avoids dividing by zero.
        m.inside_rear_unloading =
            clamp_keep_nan((static_rear - min_rear) / std::max(static_rear, 1.0f), 0.0f, 1.0f);
    }
    // 2. Acceleration from 40 km/h with a little steer.
    {
        Car car = car_at(config, 11.111112f);
        const CarControls c = held(1.0f, 0.2f, 0.0f);
        bool reached = false;
        for (int k = 0; k < 180; ++k) {
            step_car(car, c, asphalt, dt);
            // The first crossing counts, even if the speed drops and rises again; crossing at k =
            // 60 with dt 0.02 gives 1.2 s.
            if (!reached && car.local_velocity.x >= 27.777779f) {
                reached = true;
                r.t100_s = static_cast<float>(k) * dt;
            }
            m.diff_slip_integral += std::fabs(car.wheels[2].spin_rate - car.wheels[3].spin_rate) * dt;
        }
    }
    // 3. Trail braking into a turn from 120 km/h.
    {
        Car car = car_at(config, 33.333336f);
        const CarControls c = held(0.0f, 0.35f, 1.0f);
        float previous = 0.0f;
        for (int k = 0; k < 120; ++k) {
            step_car(car, c, asphalt, dt);
            // Yaw acceleration as the change between neighbouring steps: 0.10 to 0.16 rad/s within
            // 0.02 s is 3 rad/s². previous must be updated after this, or the difference would be
            // zero.
            m.trail_brake_peak_yaw_accel =
                base::fmax_nan(m.trail_brake_peak_yaw_accel, std::fabs(car.yaw_rate - previous) / dt);
            previous = car.yaw_rate;
            m.max_body_sideslip_deg = base::fmax_nan(m.max_body_sideslip_deg, std::fabs(car.sideslip) * rad_to_deg);
        }
    }
    // 4. Steady cornering from 60 km/h.
    {
        Car car = car_at(config, 16.666668f);
        const CarControls c = held(0.6f, 0.4f, 0.0f);
        for (int k = 0; k < 150; ++k) {
            step_car(car, c, asphalt, dt);
            r.peak_lateral_g =
                base::fmax_nan(r.peak_lateral_g, std::fabs(car.local_velocity.x * car.yaw_rate) / load_gravity);
        }
    }
    // Taken from the configuration, not from a manoeuvre, so that the drive-bias rule can be
    // checked like the measured ones.
    m.front_drive_bias = config.drive_bias;
    return r;
}

// The penalty grows with the square of the deviation: 0.5 m too wide at weight 1 and scale 100
// adds 25, 1 m adds 100. Squaring hides the sign, so callers must pass the positive distance
// beyond the limit.
void add_violation(ConstraintCheck& check, const char* name, float deviation, float weight, float scale) {
    check.penalty += weight * deviation * deviation * scale;
    check.violations.push_back({name, deviation});
}

}  // namespace

// A regime added to the variant does not compile here until it has its own lambda. The if chains
// further down give no such warning: their last branch would treat it as OpenDiff.
std::string drivetrain_constraint_text(const DrivetrainConstraint& constraint) {
    return std::visit(
        Overloaded{
            [](const SpoolAxle& c) {
                return fmt::format("SpoolAxle {{ max_turning_diameter_m: {}, min_caster_jacking_unloading_ratio: {} }}",
                                   debug_f32(c.max_turning_diameter_m), debug_f32(c.min_caster_jacking_unloading_ratio));
            },
            [](const SalisburyRwd& c) {
                return fmt::format(
                    "SalisburyRwd {{ min_power_coast_delta: {}, max_preload_nm: {}, max_yaw_acceleration_rad_s2: {} }}",
                    debug_f32(c.min_power_coast_delta), debug_f32(c.max_preload_nm),
                    debug_f32(c.max_yaw_acceleration_rad_s2));
            },
            [](const MultiLsdAwd& c) {
                return fmt::format("MultiLsdAwd {{ drive_bias_range: ({}, {}), strict_torque_conservation: {} }}",
                                   debug_f32(c.drive_bias_range.first), debug_f32(c.drive_bias_range.second),
                                   c.strict_torque_conservation);
            },
            [](const OpenDiff&) { return std::string("OpenDiff"); },
        },
        constraint);
}

// The initializers follow the member order of CalibrationTarget. The cost reads the third value,
// the turning diameter (2.54 here), and the sixth, the lateral g (2.65 here); reordering the
// members would silently shift them.
CalibrationTarget karting_sprint_target() {
    return {"FIA Karting Sprint Regulation", "kart", 2.54f, 3.8f, 2, 2.65f, 0.02f, 9.0f};
}
CalibrationTarget trans_am_target() {
    return {"Trans-Am TA1 Homologation Spec", "nascar", 11.05f, 3.1f, 5, 3.5f, 0.06f, 8.0f};
}
CalibrationTarget extreme_offroad_target() {
    return {"Extreme Off-Road Sand Rail Regulation", "extreme_offroad", 7.2f, 3.4f, 1, 1.55f, 0.01f, 18.0f};
}
CalibrationTarget gt3_target() { return {"SRO GT3 Homologation Window", "gt", 10.95f, 3.2f, 2, 2.85f, 0.05f, 7.5f}; }
CalibrationTarget world_rx_target() {
    return {"World RX Supercar Technical Regulations", "rally", 6.55f, 2.1f, 2, 1.65f, 0.01f, 14.0f};
}

base::Result<std::vector<ParameterBound>> calibration_parameter_set(const DrivetrainConstraint& constraint,
                                                                    const CarConfigRaw& base) {
    std::vector<ParameterBound> set;
    const auto add = [&set](std::string_view name, float lo, float hi, float initial) -> base::Status {
        TRY_ASSIGN(ParameterBound b, make_parameter_bound(name, lo, hi, initial));
        set.push_back(std::move(b));
        return base::ok();
    };
    const float grip = base.tire.grip;
    const float damping = base.angular_damping;
    // 15% either way within 0.5 to 1.8: a grip of 1.2 gives 1.02 to 1.38, 1.7 gives 1.445 to 1.8.
    // A grip of 2.2 would put the minimum, 1.87, above the maximum, and is refused.
    TRY_STATUS(add("tire_grip", std::max(0.85f * grip, 0.5f), std::min(1.15f * grip, 1.8f), grip));
    TRY_STATUS(add("tire_peak_slip_angle_deg", 6.0f, 15.0f, base.tire.peak_slip_angle_deg));
    // Both ends take the larger value, so the range spans at least 10 to 30 for weak damping: 20
    // gives 14 to 30, 50 gives 35 to 70.
    TRY_STATUS(add("angular_damping", std::max(0.7f * damping, 10.0f), std::max(1.4f * damping, 30.0f), damping));
    TRY_STATUS(add("roll_balance", 0.35f, 0.65f, base.roll_balance));
    TRY_STATUS(add("weight_transfer_hz", 2.0f, 10.0f, base.weight_transfer_hz));
    TRY_STATUS(add("brake_bias", 0.5f, 0.7f, base.brake_bias));

    if (const auto* c = std::get_if<SalisburyRwd>(&constraint)) {
        // Checked before the bounds are built, because 10 is the lower preload bound and a smaller
        // maximum would invert the range.
        TRY_STATUS(check_salisbury(*c, 10.0f, "its preload bounds"));
        TRY_STATUS(add("power_lock", 0.2f, 0.9f, 0.5f));
        TRY_STATUS(add("coast_lock", 0.05f, 0.6f, 0.25f));
        TRY_STATUS(add("preload_nm", 10.0f, c->max_preload_nm, std::min(c->max_preload_nm, 45.0f)));
    } else if (const auto* c = std::get_if<MultiLsdAwd>(&constraint)) {
        TRY_STATUS(check_multi_lsd(*c));
        TRY_STATUS(add("drive_bias", c->drive_bias_range.first, c->drive_bias_range.second, base.drive_bias));
    } else if (const auto* c = std::get_if<SpoolAxle>(&constraint)) {
        // The same 0.1 threshold as in apply_drivetrain_constraint. The lower bound of 0.2 keeps
        // tuned values clear of the reset to 0.8 there.
        if (c->min_caster_jacking_unloading_ratio > 0.1f)
            TRY_STATUS(add("caster_jacking_factor", 0.2f, 1.8f, base.caster_jacking_factor));
        TRY_STATUS(add("max_steer_angle", 0.4f, 0.8f, base.max_steer_angle));
    }
    return set;
}

// Overwrites whatever the parameters wrote: a tuned drive_bias is lost under SpoolAxle and
// SalisburyRwd, which set it to 0, and is clamped to the range under MultiLsdAwd, which leaves
// both differentials alone.
base::Status apply_drivetrain_constraint(const DrivetrainConstraint& constraint, CarConfigRaw& c) {
    if (const auto* s = std::get_if<SpoolAxle>(&constraint)) {
        c.rear_differential = DifferentialType::spool();
        c.front_differential = DifferentialType::open();
        c.drive_bias = 0.0f;
        if (s->min_caster_jacking_unloading_ratio > 0.1f && c.caster_jacking_factor < 0.2f)
            c.caster_jacking_factor = 0.8f;
    } else if (const auto* s = std::get_if<SalisburyRwd>(&constraint)) {
        TRY_STATUS(check_salisbury(*s, 5.0f, "its preload limit"));
        c.front_differential = DifferentialType::open();
        c.drive_bias = 0.0f;
        DifferentialType& rear = c.rear_differential;
        if (rear.kind == DifferentialKind::LimitedSlip) {
            // The power lock must be settled first, as the coast ceiling derives from it: power
            // 0.6 with a delta of 0.2 cuts a coast lock of 0.5 to 0.4. The ceiling does not drop
            // below 0.05, so with power 0.2 and a delta of 0.3 the margin gives way to that floor.
            rear.power_lock = clamp_keep_nan(rear.power_lock, 0.1f, 1.0f);
            const float ceiling = base::fmax_nan(rear.power_lock - s->min_power_coast_delta, 0.05f);
            rear.coast_lock = base::fmin_nan(ceiling, base::fmax_nan(0.05f, rear.coast_lock));
            rear.preload_nm = base::fmin_nan(s->max_preload_nm, base::fmax_nan(5.0f, rear.preload_nm));
        } else {
            // Another kind of rear axle is replaced with starting values instead of clamped ones;
            // a delta of 0.2 gives 0.5 - 0.2 = 0.3 for the second.
            rear = DifferentialType::limited_slip(0.5f, base::fmax_nan(0.5f - s->min_power_coast_delta, 0.1f),
                                                  base::fmin_nan(s->max_preload_nm, 45.0f));
        }
    } else if (const auto* s = std::get_if<MultiLsdAwd>(&constraint)) {
        TRY_STATUS(check_multi_lsd(*s));
        c.drive_bias = clamp_keep_nan(c.drive_bias, s->drive_bias_range.first, s->drive_bias_range.second);
    } else {
        c.front_differential = DifferentialType::open();
        c.rear_differential = DifferentialType::open();
    }
    return base::ok();
}

base::Result<CarConfigRaw> apply_calibration_parameters(const CalibrationJob& job, std::span<const float> vector) {
    // Extra coordinates are accepted and ignored; missing ones would be read past the end of the
    // span.
    if (vector.size() < job.parameters.size())
        return base::fail("candidate has {} coordinates for {} parameters", vector.size(), job.parameters.size());
    CarConfigRaw c = job.base_config;
    for (std::size_t i = 0; i < job.parameters.size(); ++i) {
        const ParameterBound& p = job.parameters[i];
        // Maps 0..1 onto the bounds: 0.25 between 6 and 15 gives 8.25, and a sample of 1.3 is held
        // at 15.
        write_parameter(c, p.name, p.min + clamp_keep_nan(vector[i], 0.0f, 1.0f) * (p.max - p.min));
    }
    // The regime comes after the parameters so that they cannot break its layout, and
    // normalisation comes last so that it sees the final values.
    TRY_STATUS(apply_drivetrain_constraint(job.constraint, c));
    normalize_car_config(c);
    return c;
}

// A metric exactly on its limit is no violation. Rules of one regime add up, except the two
// drive-bias ones, which exclude each other.
ConstraintCheck check_calibration_constraints(const DrivetrainConstraint& constraint, const DynamicMetrics& m,
                                              float w) {
    ConstraintCheck check;
    if (const auto* c = std::get_if<SpoolAxle>(&constraint)) {
        if (m.turning_diameter_m > c->max_turning_diameter_m)
            add_violation(check, "Turning Diameter Exceeded", m.turning_diameter_m - c->max_turning_diameter_m, w,
                          100.0f);
        if (m.inside_rear_unloading < c->min_caster_jacking_unloading_ratio)
            add_violation(check, "Insufficient Caster Jacking Unloading",
                          c->min_caster_jacking_unloading_ratio - m.inside_rear_unloading, w, 200.0f);
    } else if (const auto* c = std::get_if<SalisburyRwd>(&constraint)) {
        if (m.trail_brake_peak_yaw_accel > c->max_yaw_acceleration_rad_s2)
            add_violation(check, "Trail-Braking Yaw Acceleration Divergence",
                          m.trail_brake_peak_yaw_accel - c->max_yaw_acceleration_rad_s2, w, 50.0f);
        if (m.max_body_sideslip_deg > 15.0f)
            add_violation(check, "Excessive Body Sideslip", m.max_body_sideslip_deg - 15.0f, w, 10.0f);
    } else if (const auto* c = std::get_if<MultiLsdAwd>(&constraint)) {
        const auto [lo, hi] = c->drive_bias_range;
        if (m.front_drive_bias < lo)
            add_violation(check, "Front Drive Bias Below Range", lo - m.front_drive_bias, w, 100.0f);
        else if (m.front_drive_bias > hi)
            add_violation(check, "Front Drive Bias Above Range", m.front_drive_bias - hi, w, 100.0f);
    } else {
        if (m.max_body_sideslip_deg > 18.0f)
            add_violation(check, "Sideslip Spinout", m.max_body_sideslip_deg - 18.0f, w, 10.0f);
    }
    return check;
}

base::Result<CandidateEvaluation> evaluate_calibration_candidate(const CalibrationJob& job,
                                                                 std::span<const float> vector) {
    // Must come first: measure divides by the step.
    TRY_STATUS(check_time_step(job.dt_s, 0.0f));
    TRY_ASSIGN(const CarConfigRaw config, apply_calibration_parameters(job, vector));
    const Readings r = measure(config, job.dt_s);

    CandidateEvaluation e;
    e.metrics = r.metrics;
    ConstraintCheck check = check_calibration_constraints(job.constraint, r.metrics, job.constraint_weight);
    const std::optional<float>& turning_target = job.target.target_turning_diameter_m;
    // Slip 4, 100 km/h after 3 s, 2.0 g against 2.65 and 4.54 m against 2.54 give 0.6 + 9 + 3.25 +
    // 4 = 16.85 before penalties. Missing 100 km/h costs 15, as much as taking 5 s; at dt 0.02 the
    // latest time is 3.58 s, so reaching it late is still cheaper. Without a turning target that
    // term is 0.
    e.cost = 0.15f * r.metrics.diff_slip_integral + (r.t100_s > 0.0f ? 3.0f * r.t100_s : 15.0f) +
             5.0f * std::fabs(r.peak_lateral_g - job.target.target_lateral_g) +
             (turning_target ? 2.0f * std::fabs(r.metrics.turning_diameter_m - *turning_target) : 0.0f) +
             check.penalty;
    e.violations = std::move(check.violations);
    return e;
}

}  // namespace wheelbase::sim
