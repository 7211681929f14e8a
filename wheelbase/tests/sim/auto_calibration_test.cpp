// The calibration driver: its generation loop and stall rule, a short real
// run, the Markdown receipt and the saved configuration.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wheelbase/config_json.hpp"
#include "wheelbase/presets.hpp"
#include "wheelbase/sim/auto_calibration.hpp"

namespace wheelbase::sim {
namespace {

// A deliberately small calibration: six candidates per generation at 120 steps per second, with a
// fixed seed so that runs can be compared exactly. The parameter set is derived from the same
// constraint and base car and is dereferenced without a check, so the constraint passed in has to
// be valid.
AutoTunerConfig tuner(const DrivetrainConstraint& constraint, const CarConfigRaw& base, std::uint32_t generations) {
    AutoTunerConfig t;
    t.population = 6;
    t.max_generations = generations;
    t.seed = 2026;
    t.tolerance = 0.0001f;
    t.constraint_weight = 1.0f;
    t.dt_s = 1.0f / 120.0f;
    t.target = gt3_target();
    t.parameters = *calibration_parameter_set(constraint, base);
    t.constraint = constraint;
    return t;
}

// Bounds for n parameters that all range from 0 to 1 and start at 0.5, for searches where the cost
// function ignores its input.
std::vector<ParameterBound> unit_bounds(std::size_t n) {
    std::vector<ParameterBound> b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(*make_parameter_bound("p", 0, 1, 0.5f));
    return b;
}

// Drives the search with made-up cost functions, so its loop can be checked without simulating a
// car. The state is changed in place, which is why the generation counter is read from it
// afterwards.
TEST(CalibrationSearch, FlatCostStallsAfterSixteenGenerations) {
    CmaEsState s = cma_es_new(unit_bounds(3), 4, 1);
    const CandidateCost flat = [](std::span<const float>) -> base::Result<float> { return 2.0f; };
    const SearchOutcome out = *run_cma_es_search(s, s.mean, 100, 0.001f, flat);
    EXPECT_EQ(s.generation, 16u);  // the first sets the best cost, fifteen stall
    // Four candidates in each of the 16 generations.
    EXPECT_EQ(out.simulations, 64u);
    EXPECT_EQ(out.best_cost, 2.0f);

    CmaEsState endless = cma_es_new(unit_bounds(3), 4, 1);
    EXPECT_TRUE(run_cma_es_search(endless, endless.mean, 40, 0.0f, flat).ok());
    EXPECT_EQ(endless.generation, 40u);  // no tolerance: every generation runs

    CmaEsState failing = cma_es_new(unit_bounds(3), 4, 1);
    // An error from the cost function ends the search with an error instead of being treated as a
    // bad candidate.
    const CandidateCost broken = [](std::span<const float>) -> base::Result<float> { return base::fail("no"); };
    EXPECT_FALSE(run_cma_es_search(failing, failing.mean, 5, 0.0f, broken).ok());
}

// With no generations the result is the baseline itself, so cost and metrics must match exactly.
// The baseline still has to be simulated to get these metrics, but it is not counted in
// simulations.
TEST(CalibrationRun, NoGenerationsRepeatsTheBaseline) {
    const CarConfigRaw base = default_car_config();
    const CalibrationResult r = *run_auto_calibration(tuner(OpenDiff{}, base, 0), "Zero", base);
    EXPECT_EQ(r.generations, 0u);
    EXPECT_EQ(r.simulations, 0u);
    EXPECT_EQ(r.final_cost, r.initial_cost);
    EXPECT_EQ(r.cost_improvement_pct, 0.0f);
    EXPECT_EQ(r.final_metrics.turning_diameter_m, r.baseline_metrics.turning_diameter_m);
    EXPECT_EQ(r.run_label, "Zero");
    EXPECT_EQ(r.target_name, "SRO GT3 Homologation Window");
    EXPECT_EQ(r.constraint_text, "OpenDiff");
    EXPECT_GE(r.execution_time_s, 0.0f);
}

// Three generations of six candidates make 18 simulations. The constraint forces a limited-slip
// rear differential and caps its preload at 60 Nm, whatever the search proposes.
TEST(CalibrationRun, ShortRunImprovesAndRepeatsForTheSameSeed) {
    const CarConfigRaw base = default_car_config();
    const AutoTunerConfig t = tuner(SalisburyRwd{0.2f, 60.0f, 8.0f}, base, 3);
    const CalibrationResult a = *run_auto_calibration(t, "RWD", base);
    EXPECT_EQ(a.generations, 3u);
    EXPECT_EQ(a.simulations, 18u);
    EXPECT_EQ(a.calibrated_config.rear_differential.kind, DifferentialKind::LimitedSlip);
    EXPECT_LE(a.calibrated_config.rear_differential.preload_nm, 60.0f);
    // The same seed must give the same costs and the same car down to the last bit. The execution
    // time is left out of the comparison because it differs between runs.
    const CalibrationResult b = *run_auto_calibration(t, "RWD", base);
    EXPECT_EQ(a.final_cost, b.final_cost);
    EXPECT_EQ(a.calibrated_config, b.calibrated_config);
    EXPECT_FLOAT_EQ(a.cost_improvement_pct, cost_improvement_pct(a.initial_cost, a.final_cost));
}

TEST(CalibrationRun, MalformedRegimeOrStepGivesNoResult) {
    const CarConfigRaw base = default_car_config();
    AutoTunerConfig t = tuner(SalisburyRwd{0.2f, 60.0f, 8.0f}, base, 2);
    // Replaced after tuner() has run, because tuner() needs a valid constraint to build the
    // parameters. The preload limit of 3 Nm is what makes this regime malformed, and the run
    // reports it as an error.
    t.constraint = SalisburyRwd{0.2f, 3.0f, 8.0f};
    EXPECT_FALSE(run_auto_calibration(t, "bad", base).ok());
    AutoTunerConfig stepless = tuner(OpenDiff{}, base, 2);
    stepless.dt_s = -1.0f;
    EXPECT_FALSE(run_auto_calibration(stepless, "bad", base).ok());
}

// The improvement is relative to the starting cost: (20 - 15) / 20 = 25 %, and a cost that rises
// from 10 to 12 gives -20 %. A start as small as 0.00005 yields 0, since dividing by it would turn
// noise into huge percentages.
TEST(CalibrationRun, ImprovementNeedsAMeasurableStartingCost) {
    EXPECT_EQ(cost_improvement_pct(0.00005f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(cost_improvement_pct(20.0f, 15.0f), 25.0f);
    EXPECT_FLOAT_EQ(cost_improvement_pct(10.0f, 12.0f), -20.0f);
}

// A hand-filled result for the receipt and file tests, so no calibration has to run. Its numbers
// are printed in the expected texts below; changing one here means changing it there too.
CalibrationResult sample_result() {
    CalibrationResult r;
    r.run_label = "GT3 sweep";
    r.constraint_text = drivetrain_constraint_text(SalisburyRwd{0.15f, 60.0f, 9.0f});
    r.target_name = "SRO GT3 Homologation Window";
    r.calibrated_config = default_car_config();
    r.calibrated_config.rear_differential = DifferentialType::limited_slip(0.5f, 0.25f, 45.0f);
    r.generations = 40;
    r.simulations = 480;
    // Some values sit on rounding edges. 7.125 is exact in binary and prints as 7.12, because ties
    // go to the even digit; 10.955 is stored slightly too low and prints as 10.95. The second
    // value is a ratio shown as a percentage, 0.1234 becoming 12.3%. The sixth has no row in the
    // table.
    r.baseline_metrics = {12.5f, 0.1234f, 7.125f, 9.5f, 1.25f, 0.0f};
    r.final_metrics = {10.955f, 0.2f, 6.0f, 8.25f, 0.5f, 0.0f};
    r.initial_cost = 20.0f;
    r.final_cost = 15.0f;
    r.cost_improvement_pct = 25.0f;
    r.execution_time_s = 1.5f;
    return r;
}

// The receipt up to the verdict on the constraints, compared character by character. It ends with
// an empty line, so that either verdict can follow directly.
const char* const receipt_head =
    "# 🏁 Auto-Calibration Receipt: GT3 sweep\n"
    "\n"
    "* **Target Benchmark**: SRO GT3 Homologation Window\n"
    "* **Constraint Regime**: SalisburyRwd { min_power_coast_delta: 0.15, max_preload_nm: 60.0, "
    "max_yaw_acceleration_rad_s2: 9.0 }\n"
    "* **Generations Evaluated**: 40\n"
    "* **Total Simulations**: 480\n"
    "* **Execution Time**: 1.500 s\n"
    "* **Cost Improvement**: 25.0% (Initial: 20.00 -> Final: 15.00)\n"
    "\n"
    "## 📊 Dynamic Metrics Telemetry Comparison\n"
    "\n"
    "| Metric | Baseline | Optimized Calibrated | Unit |\n"
    "| :--- | :---: | :---: | :---: |\n"
    "| Turning Circle Diameter | 12.50 | **10.95** | meters |\n"
    "| Inside Rear Unloading | 12.3% | **20.0%** | load ratio |\n"
    "| Trail-Braking Peak Yaw Accel | 7.12 | **6.00** | rad/s² |\n"
    "| Max Body Sideslip | 9.50° | **8.25°** | degrees |\n"
    "| Differential Slip Integral | 1.25 | **0.50** | rad·s |\n"
    "\n";

// The part after the verdict. Apart from the rear differential, which sample_result() sets, these
// values are those of default_car_config(), so a changed default changes this text as well. Most
// numbers have a fixed count of decimals, whereas the differential's locks print as short as they
// can: 0.5 and 0.25.
const char* const receipt_tail =
    "### ⚙️ Calibrated Vehicle Parameters (values as CarConfigRaw members in C++ notation)\n"
    "\n"
    "```cpp\n"
    "tire.grip: 1.000,\n"
    "tire.peak_slip_angle_deg: 10.50,\n"
    "angular_damping: 120.0,\n"
    "roll_balance: 0.66,\n"
    "weight_transfer_hz: 3.0,\n"
    "brake_bias: 0.56,\n"
    "max_steer_angle: 0.68,\n"
    "caster_jacking_factor: 0.00,\n"
    "drive_bias: 0.00,\n"
    "rear_differential: LimitedSlip { power_lock: 0.5, coast_lock: 0.25, preload_nm: 45.0 },\n"
    "```\n";

TEST(CalibrationReceipt, WithoutViolations) {
    EXPECT_EQ(write_calibration_receipt(sample_result()),
              std::string(receipt_head) +
                  "✅ **Constraint Verification**: All physical, kinematic, and homologation constraints strictly "
                  "satisfied!\n"
                  "\n" +
                  receipt_tail);
}

// Violations take the place of the line that reports success. They keep the order of the vector:
// 0.25 stands before 2.0 and Trail before Excessive, so they are sorted neither by size nor by
// name.
TEST(CalibrationReceipt, ListsViolationsInOrder) {
    CalibrationResult r = sample_result();
    r.final_violations = {{"Trail-Braking Yaw Acceleration Divergence", 0.25f}, {"Excessive Body Sideslip", 2.0f}};
    EXPECT_EQ(write_calibration_receipt(r), std::string(receipt_head) +
                                                "⚠️ **Active Constraint Boundaries**:\n"
                                                "- *Trail-Braking Yaw Acceleration Divergence*: deviation = 0.250\n"
                                                "- *Excessive Body Sideslip*: deviation = 2.000\n"
                                                "\n" +
                                                receipt_tail);
}

// Gives each test a folder of its own below the system's temporary directory. The test name in the
// path keeps tests apart that run at the same time, and TearDown removes the folder even after a
// failed assertion.
class SavedConfig : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("wheelbase-sim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(SavedConfig, WritesTheConfigurationAsJsonWithoutAFinalNewline) {
    CalibrationResult r = sample_result();
    const std::filesystem::path file = folder_ / "calibrated.json";
    {
        // The inner block closes the stream, so the old text is on disk before the save replaces
        // it.
        std::ofstream old(file);
        old << "an older, longer file that must be replaced entirely";
    }
    ASSERT_TRUE(save_calibrated_config(r, file).ok());
    // Binary mode keeps line ends untouched on every platform, so the comparison sees the bytes as
    // written.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), car_config_json(r.calibrated_config));
    EXPECT_NE(text.str().back(), '\n');
    // Reading the text back must give an equal configuration, so no value may lose precision on
    // its way through JSON.
    EXPECT_EQ(*parse_car_config_raw(text.str()), r.calibrated_config);
}

TEST_F(SavedConfig, ReportsTheFileError) {
    // The parent folder does not exist and saving does not create it. The failure comes back as a
    // status whose message carries the operating system's error.
    const base::Status s = save_calibrated_config(sample_result(), folder_ / "missing" / "calibrated.json");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().message().find("os error"), std::string::npos) << s.error().message();
}

}  // namespace
}  // namespace wheelbase::sim
