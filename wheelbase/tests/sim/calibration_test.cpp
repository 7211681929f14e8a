// Calibration candidates: parameter sets per regime, applying a vector, the
// regimes' layouts and rules, and the cost of a real candidate.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wheelbase/presets.hpp"
#include "wheelbase/sim/calibration.hpp"

namespace wheelbase::sim {
namespace {

// Checks the way from a drivetrain regime and a base car to a scored candidate. The parameter set
// turns the two into named bounds, a vector of unit coordinates is mapped onto those bounds and
// fitted to the regime's layout, and the constraint check puts a price on the metrics that break
// the regime's rules. Jobs built by job_for carry their own parameter set, so the length and order
// a vector needs follow from the regime. The lookup by name returns a pointer into the vector it
// was given, or null for an unknown name, so that vector must outlive the pointer.
const ParameterBound* find(const std::vector<ParameterBound>& set, const std::string& name) {
    for (const ParameterBound& b : set)
        if (b.name == name) return &b;
    return nullptr;
}

// Keeps the order of the set, so comparing the result with a list also pins which coordinate of a
// candidate vector belongs to which parameter.
std::vector<std::string> names(const std::vector<ParameterBound>& set) {
    std::vector<std::string> out;
    for (const ParameterBound& b : set) out.push_back(b.name);
    return out;
}

// The parameter set is dereferenced without a check, so pass only a regime and base car that
// calibration_parameter_set accepts. The same base and constraint go into the job, which keeps the
// bounds in step with the car they are applied to.
CalibrationJob job_for(const DrivetrainConstraint& constraint, const CarConfigRaw& base) {
    CalibrationJob job;
    job.parameters = *calibration_parameter_set(constraint, base);
    job.target = gt3_target();
    job.base_config = base;
    job.constraint = constraint;
    job.dt_s = 1.0f / 120.0f;
    // With a weight of 1 the constraint penalty enters unscaled.
    job.constraint_weight = 1.0f;
    return job;
}

TEST(CalibrationParameters, BoundsFollowTheBaseConfiguration) {
    CarConfigRaw base = default_car_config();
    base.tire.grip = 1.7f;
    base.angular_damping = 5.0f;
    const std::vector<ParameterBound> set = *calibration_parameter_set(OpenDiff{}, base);
    // The order matters as much as the names: these six come first in every regime tested here,
    // and a regime's own parameters follow from index 6.
    EXPECT_EQ(names(set), (std::vector<std::string>{"tire_grip", "tire_peak_slip_angle_deg", "angular_damping",
                                                    "roll_balance", "weight_transfer_hz", "brake_bias"}));
    // Both references point into set, which therefore has to stay alive and unchanged while they
    // are read.
    const ParameterBound& grip = *find(set, "tire_grip");
    // The lower bound is 0.85 of the base grip, 0.85 * 1.7 = 1.445. The upper one would be 1.15 *
    // 1.7 = 1.955 but is capped at 1.8, so the range is not symmetric around the start value.
    EXPECT_FLOAT_EQ(grip.min, 1.445f);
    EXPECT_EQ(grip.max, 1.8f);
    EXPECT_EQ(grip.initial, 1.7f);
    const ParameterBound& damping = *find(set, "angular_damping");
    EXPECT_EQ(damping.min, 10.0f);
    EXPECT_EQ(damping.max, 30.0f);
    // The base value of 5 lies under the range of 10 to 30, so the start is moved up to the lower
    // bound instead of the range being widened.
    EXPECT_EQ(damping.initial, 10.0f);
    EXPECT_EQ(find(set, "roll_balance")->initial, 0.65f);  // 0.66 clamped

    base.tire.grip = 0.3f;  // hi 0.345 below lo 0.5
    // Scaling and limits can leave an empty range. The set is then refused as a whole, and the
    // caller gets an error rather than a swapped bound.
    EXPECT_FALSE(calibration_parameter_set(OpenDiff{}, base).ok());
}

TEST(CalibrationParameters, RegimesAddTheirOwn) {
    const CarConfigRaw base = default_car_config();
    // The required unloading ratio decides how many parameters a spool gets: 0.1 gives seven, 0.15
    // gives eight.
    EXPECT_EQ(calibration_parameter_set(SpoolAxle{9.5f, 0.1f}, base)->size(), 7u);
    const std::vector<ParameterBound> spool = *calibration_parameter_set(SpoolAxle{9.5f, 0.15f}, base);
    EXPECT_EQ(spool.size(), 8u);
    // Caster jacking sits before the steering angle, so max_steer_angle has no fixed index across
    // spool regimes. Look it up by name.
    EXPECT_EQ(spool[6].name, "caster_jacking_factor");
    EXPECT_EQ(spool[7].name, "max_steer_angle");

    const std::vector<ParameterBound> rwd = *calibration_parameter_set(SalisburyRwd{0.2f, 30.0f, 8.0f}, base);
    ASSERT_EQ(rwd.size(), 9u);
    EXPECT_EQ(rwd[6].name, "power_lock");
    EXPECT_EQ(rwd[8].name, "preload_nm");
    // The regime's preload limit of 30 becomes the upper bound, and the start value lies right on
    // it.
    EXPECT_EQ(rwd[8].max, 30.0f);
    EXPECT_EQ(rwd[8].initial, 30.0f);

    const std::vector<ParameterBound> awd = *calibration_parameter_set(MultiLsdAwd{{0.3f, 0.5f}, true}, base);
    ASSERT_EQ(awd.size(), 7u);
    EXPECT_EQ(awd[6].name, "drive_bias");
    // The search starts at the lower end of the regime's front drive range, 0.3 to 0.5.
    EXPECT_EQ(awd[6].initial, 0.3f);
}

TEST(CalibrationParameters, MalformedRegimesAreRefused) {
    const CarConfigRaw base = default_car_config();
    // A preload limit of 8 is too small for a parameter set, although applying the same regime to
    // a car succeeds further down. The two functions have different minimums.
    EXPECT_FALSE(calibration_parameter_set(SalisburyRwd{0.2f, 8.0f, 8.0f}, base).ok());
    EXPECT_FALSE(calibration_parameter_set(MultiLsdAwd{{0.6f, 0.4f}, false}, base).ok());
    CarConfigRaw c = base;
    // The local variable base does not get in the way of base::Status, because a name in front of
    // :: is looked up only among namespaces, types and templates.
    const base::Status low = apply_drivetrain_constraint(SalisburyRwd{0.2f, 4.0f, 8.0f}, c);
    ASSERT_FALSE(low.ok());
    EXPECT_EQ(low.error().message(),
              "SalisburyRwd regime needs max_preload_nm of at least 5 for its preload limit, got 4");
    // The configuration is passed by reference and changed in place, so a refusal has to come
    // before the first write to it.
    EXPECT_EQ(c, base);  // nothing built
    EXPECT_TRUE(apply_drivetrain_constraint(SalisburyRwd{0.2f, 8.0f, 8.0f}, c).ok());
    // A drive range whose lower end lies above its upper end is refused here as well as by the
    // parameter set.
    EXPECT_FALSE(apply_drivetrain_constraint(MultiLsdAwd{{0.6f, 0.4f}, false}, c).ok());
}

TEST(CalibrationParameters, VectorsMapOntoTheBoundsAndTheRegimeLayout) {
    CarConfigRaw base = default_car_config();
    // An open rear is set on purpose: with a limited-slip one the lock coordinates would have
    // something to write to, and the results would differ between the two vectors below.
    base.rear_differential = DifferentialType::open();
    const CalibrationJob job = job_for(SalisburyRwd{0.2f, 60.0f, 8.0f}, base);
    // The rear is not limited-slip when the lock coordinates are written, so
    // they are ignored and the regime fits its own.
    for (float x : {0.0f, 1.0f}) {
        // All coordinates 0 puts every parameter on its lower bound, all 1 on its upper bound.
        // That gives a brake bias of 0.5 and 0.7.
        const std::vector<float> v(job.parameters.size(), x);
        const CarConfigRaw c = *apply_calibration_parameters(job, v);
        // The fitted coast lock is the power lock less the regime's minimum gap, 0.5 - 0.2. It is
        // spelled as a subtraction because the comparison is exact and the float result need not
        // equal the literal 0.3f.
        EXPECT_EQ(c.rear_differential, DifferentialType::limited_slip(0.5f, 0.5f - 0.2f, 45.0f));
        EXPECT_EQ(c.front_differential, DifferentialType::open());
        EXPECT_EQ(c.drive_bias, 0.0f);
        EXPECT_FLOAT_EQ(c.brake_bias, x == 0.0f ? 0.5f : 0.7f);
        // Grip is a search parameter held on the car, and the wheels keep their own copy. The two
        // must agree after a vector is applied, or the wheels would run on the old tire.
        EXPECT_EQ(c.wheels[0].tire_model.grip, c.tire.grip);  // normalised
    }
    const std::vector<float> beyond(job.parameters.size(), 2.0f);  // clamped to the box
    EXPECT_FLOAT_EQ(apply_calibration_parameters(job, beyond)->brake_bias, 0.7f);

    // One coordinate short, 8 for 9. Too many or too few cannot be matched to parameters, so the
    // vector is refused, unlike values outside the box, which are clamped.
    const std::vector<float> short_vector(job.parameters.size() - 1, 0.5f);
    const auto refused = apply_calibration_parameters(job, short_vector);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "candidate has 8 coordinates for 9 parameters");
    EXPECT_FALSE(evaluate_calibration_candidate(job, short_vector).ok());
}

TEST(CalibrationParameters, LimitedSlipRearIsClampedToTheRegime) {
    CarConfigRaw c = default_car_config();
    // Each value lies outside its range: power lock 1.4 comes down to 1, coast lock 0.02 goes up
    // to 0.05, and preload 200 comes down to the regime's 80. The gap of 0.95 left between the
    // locks already exceeds the required 0.3.
    c.rear_differential = DifferentialType::limited_slip(1.4f, 0.02f, 200.0f);
    ASSERT_TRUE(apply_drivetrain_constraint(SalisburyRwd{0.3f, 80.0f, 8.0f}, c).ok());
    EXPECT_EQ(c.rear_differential.power_lock, 1.0f);
    EXPECT_EQ(c.rear_differential.coast_lock, 0.05f);
    EXPECT_EQ(c.rear_differential.preload_nm, 80.0f);

    CarConfigRaw kart = default_car_config();
    ASSERT_TRUE(apply_drivetrain_constraint(SpoolAxle{3.0f, 0.2f}, kart).ok());
    EXPECT_EQ(kart.rear_differential, DifferentialType::spool());
    EXPECT_EQ(kart.caster_jacking_factor, 0.8f);

    CarConfigRaw awd = default_car_config();
    // A front share of 0.9 is pulled back to the nearer end of the range, 0.5, not to its middle.
    awd.drive_bias = 0.9f;
    ASSERT_TRUE(apply_drivetrain_constraint(MultiLsdAwd{{0.3f, 0.5f}, false}, awd).ok());
    EXPECT_EQ(awd.drive_bias, 0.5f);

    CarConfigRaw open = default_car_config();
    ASSERT_TRUE(apply_drivetrain_constraint(OpenDiff{}, open).ok());
    EXPECT_EQ(open.rear_differential, DifferentialType::open());
}

TEST(CalibrationConstraints, ViolationsInRuleOrderWithTheirPenalties) {
    struct Case {
        const char* name;
        DrivetrainConstraint constraint;
        DynamicMetrics metrics;
        float penalty;
        std::vector<std::string> violations;
        std::vector<float> deviations;
    };
    DynamicMetrics wide;
    wide.turning_diameter_m = 11.0f;
    wide.inside_rear_unloading = 0.1f;
    DynamicMetrics sliding;
    // 20 degrees lies 2 over the open regime's limit and 5 over the limited-slip regime's, so one
    // set of metrics yields different deviations. The yaw acceleration of 9 counts only in the
    // second.
    sliding.max_body_sideslip_deg = 20.0f;
    sliding.trail_brake_peak_yaw_accel = 9.0f;
    DynamicMetrics biased;
    biased.front_drive_bias = 0.4f;
    DynamicMetrics rear_biased;
    rear_biased.front_drive_bias = 0.1f;
    const Case cases[] = {
        {"open diff spins out", OpenDiff{}, sliding, 40.0f, {"Sideslip Spinout"}, {2.0f}},
        {"spool", SpoolAxle{10.0f, 0.25f}, wide, 1.0f * 100 + 0.0225f * 200,
         {"Turning Diameter Exceeded", "Insufficient Caster Jacking Unloading"}, {1.0f, 0.15f}},
        {"salisbury", SalisburyRwd{0.2f, 60.0f, 8.0f}, sliding, 50.0f + 250.0f,
         {"Trail-Braking Yaw Acceleration Divergence", "Excessive Body Sideslip"}, {1.0f, 5.0f}},
        {"awd inside its range", MultiLsdAwd{{0.3f, 0.5f}, false}, biased, 0.0f, {}, {}},
        {"awd below its range", MultiLsdAwd{{0.3f, 0.5f}, false}, rear_biased, 4.0f,
         {"Front Drive Bias Below Range"}, {0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConstraintCheck check = check_calibration_constraints(c.constraint, c.metrics, 1.0f);
        EXPECT_NEAR(check.penalty, c.penalty, 1e-3f);
        // The sizes must match before the loop indexes both lists, so this one stops the test on
        // failure.
        ASSERT_EQ(check.violations.size(), c.violations.size());
        for (std::size_t i = 0; i < c.violations.size(); ++i) {
            EXPECT_EQ(check.violations[i].name, c.violations[i]);
            EXPECT_NEAR(check.violations[i].deviation, c.deviations[i], 1e-5f);
        }
    }
    // The last argument scales the penalty linearly: the 40 from the first case times 2.5 is 100.
    EXPECT_EQ(check_calibration_constraints(OpenDiff{}, sliding, 2.5f).penalty, 100.0f);
}

TEST(CalibrationConstraints, RecordNotation) {
    // Whole numbers keep a decimal, as in 60.0, and a regime without fields prints its bare name
    // with no braces.
    EXPECT_EQ(drivetrain_constraint_text(SpoolAxle{9.5f, 0.25f}),
              "SpoolAxle { max_turning_diameter_m: 9.5, min_caster_jacking_unloading_ratio: 0.25 }");
    EXPECT_EQ(drivetrain_constraint_text(SalisburyRwd{0.15f, 60.0f, 9.0f}),
              "SalisburyRwd { min_power_coast_delta: 0.15, max_preload_nm: 60.0, max_yaw_acceleration_rad_s2: 9.0 }");
    EXPECT_EQ(drivetrain_constraint_text(MultiLsdAwd{{0.3f, 0.5f}, true}),
              "MultiLsdAwd { drive_bias_range: (0.3, 0.5), strict_torque_conservation: true }");
    EXPECT_EQ(drivetrain_constraint_text(OpenDiff{}), "OpenDiff");
}

TEST(CalibrationTargets, BuiltInTargets) {
    const CalibrationTarget kart = karting_sprint_target();
    EXPECT_EQ(kart.name, "FIA Karting Sprint Regulation");
    EXPECT_EQ(kart.class_id, "kart");
    EXPECT_EQ(kart.target_turning_diameter_m, 2.54f);
    EXPECT_EQ(kart.extra_code, 2u);
    EXPECT_EQ(kart.target_lateral_g, 2.65f);
    EXPECT_EQ(trans_am_target().class_id, "nascar");
    EXPECT_EQ(extreme_offroad_target().extra_value_b, 18.0f);
    EXPECT_EQ(gt3_target().target_turning_diameter_m, 10.95f);
    EXPECT_EQ(world_rx_target().name, "World RX Supercar Technical Regulations");
}

TEST(CalibrationCandidate, DefaultCarMeasuresPlausiblyAndRepeats) {
    const CalibrationJob job = job_for(OpenDiff{}, default_car_config());
    std::vector<float> x0;
    for (const ParameterBound& b : job.parameters) x0.push_back(normalised_initial(b));
    // The start values are converted to unit coordinates first, since the evaluation expects a
    // vector in the box and not physical values.
    const CandidateEvaluation e = *evaluate_calibration_candidate(job, x0);
    EXPECT_GT(e.metrics.turning_diameter_m, 2.0f);
    EXPECT_LE(e.metrics.turning_diameter_m, 50.0f);
    EXPECT_GE(e.metrics.inside_rear_unloading, 0.0f);
    EXPECT_LE(e.metrics.inside_rear_unloading, 1.0f);
    EXPECT_GT(e.metrics.trail_brake_peak_yaw_accel, 0.0f);
    EXPECT_EQ(e.metrics.front_drive_bias, 0.0f);
    EXPECT_TRUE(std::isfinite(e.cost));
    EXPECT_GT(e.cost, 0.0f);
    const CandidateEvaluation again = *evaluate_calibration_candidate(job, x0);
    // Exact equality is intended: an evaluation may carry nothing over to the next one, or costs
    // of equal candidates could not be compared.
    EXPECT_EQ(again.cost, e.cost);

    CalibrationJob stepless = job;
    // Only the time step differs from the job that worked, so the refusal can come from nothing
    // else.
    stepless.dt_s = 0.0f;
    EXPECT_FALSE(evaluate_calibration_candidate(stepless, x0).ok());
}

}  // namespace
}  // namespace wheelbase::sim
