#pragma once
// What one calibration candidate costs: the drivetrain regimes with their
// rules, the benchmark targets, the tuned parameters and their bounds, how a
// candidate vector becomes a configuration, the four short manoeuvres that
// measure it, and the cost with its constraint penalties.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "wheelbase/config.hpp"
#include "wheelbase/sim/optimizer.hpp"

namespace wheelbase::sim {

// Rear spool (karts): a tight turning circle, helped by caster jacking.
struct SpoolAxle {
    float max_turning_diameter_m = 0;
    float min_caster_jacking_unloading_ratio = 0;
};

// Rear-drive limited slip with a coast-lock margin and a yaw-acceleration limit.
struct SalisburyRwd {
    float min_power_coast_delta = 0;
    float max_preload_nm = 0;
    float max_yaw_acceleration_rad_s2 = 0;
};

// All-wheel drive with the front drive share inside a range.
struct MultiLsdAwd {
    std::pair<float, float> drive_bias_range{};  // min, max
    bool strict_torque_conservation = false;    // carried and printed only
};

// Open differentials front and rear.
struct OpenDiff {};

using DrivetrainConstraint = std::variant<SpoolAxle, SalisburyRwd, MultiLsdAwd, OpenDiff>;

// Record notation: "SpoolAxle { max_turning_diameter_m: 9.5, min_caster_jacking_unloading_ratio: 0.25 }",
// "OpenDiff"; numbers always with a fractional part.
std::string drivetrain_constraint_text(const DrivetrainConstraint& c);

struct CalibrationTarget {
    std::string name;
    std::string class_id;
    std::optional<float> target_turning_diameter_m;
    std::optional<float> extra_target;  // carried with the target, read by no rule
    std::uint32_t extra_code = 0;       // carried
    float target_lateral_g = 0;
    float extra_value_a = 0;  // carried
    float extra_value_b = 0;  // carried
};

CalibrationTarget karting_sprint_target();
CalibrationTarget trans_am_target();
CalibrationTarget extreme_offroad_target();
CalibrationTarget gt3_target();
CalibrationTarget world_rx_target();

struct AutoTunerConfig {
    std::optional<std::size_t> population;  // the optimizer's choice when absent
    std::uint32_t max_generations = 0;
    std::uint64_t seed = 0;  // 0: the optimizer's default seed
    float tolerance = 0;     // cost change below which a generation counts as stalled
    float constraint_weight = 0;
    float dt_s = 0;          // step of the evaluation manoeuvres
    CalibrationTarget target;
    std::vector<ParameterBound> parameters;
    DrivetrainConstraint constraint = OpenDiff{};
};

struct DynamicMetrics {
    float turning_diameter_m = 0;
    float inside_rear_unloading = 0;  // fraction 0..1
    float trail_brake_peak_yaw_accel = 0;  // rad/s^2
    float max_body_sideslip_deg = 0;
    float diff_slip_integral = 0;  // rad s
    float front_drive_bias = 0;
};

struct ConstraintViolation {
    std::string name;
    float deviation = 0;  // beyond the limit, positive
};

struct CandidateEvaluation {
    DynamicMetrics metrics;
    float cost = 0;
    std::vector<ConstraintViolation> violations;  // in rule order
};

struct CalibrationJob {
    std::vector<ParameterBound> parameters;
    CalibrationTarget target;
    CarConfigRaw base_config;
    DrivetrainConstraint constraint = OpenDiff{};
    float dt_s = 0;
    float constraint_weight = 0;
};

struct ConstraintCheck {
    float penalty = 0;
    std::vector<ConstraintViolation> violations;
};

// The tuned parameters for a regime, with bounds around the base values.
// Refused for a malformed regime or a base grip the bounds cannot hold.
base::Result<std::vector<ParameterBound>> calibration_parameter_set(const DrivetrainConstraint& constraint,
                                                                    const CarConfigRaw& base);

// The base configuration with the vector's values, the regime's layout and
// normalisation. The vector needs a coordinate per parameter.
base::Result<CarConfigRaw> apply_calibration_parameters(const CalibrationJob& job, std::span<const float> vector);

// Forces the regime's differential layout; refuses a malformed regime.
base::Status apply_drivetrain_constraint(const DrivetrainConstraint& constraint, CarConfigRaw& c);

// The four manoeuvres of a candidate on asphalt, each on a fresh car.
base::Result<CandidateEvaluation> evaluate_calibration_candidate(const CalibrationJob& job,
                                                                 std::span<const float> vector);

ConstraintCheck check_calibration_constraints(const DrivetrainConstraint& constraint, const DynamicMetrics& m,
                                              float weight);

}  // namespace wheelbase::sim
