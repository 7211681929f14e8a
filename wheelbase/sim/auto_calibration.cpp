/*
 * Runs a whole calibration and turns its outcome into a receipt and a JSON file.
 * run_auto_calibration costs the starting point, lets run_cma_es_search sample, cost and update
 * the optimizer state generation by generation, then evaluates the winning vector again to fill a
 * CalibrationResult. The search knows nothing of cars: it handles vectors and a cost callback that
 * reads the job held by its caller. The receipt and the saved file work from the finished result
 * and run no simulation.
 */
#include "wheelbase/sim/auto_calibration.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "wheelbase/config_json.hpp"

namespace wheelbase::sim {
namespace {

constexpr int stall_limit = 15;

std::string fixed_text(float v, int decimals) { return base::fixed(v, decimals); }

}  // namespace

// With max_generations of 0 the start comes back with infinite cost and no simulations. Starting
// from infinity also lets the first generation with a finite best cost replace the start, even if
// the start was cheaper, since its cost is not known here.
base::Result<SearchOutcome> run_cma_es_search(CmaEsState& state, std::vector<float> start,
                                              std::uint32_t max_generations, float tolerance,
                                              const CandidateCost& cost) {
    SearchOutcome out;
    out.best_vector = std::move(start);
    out.best_cost = std::numeric_limits<float>::infinity();
    int stalls = 0;
    for (std::uint32_t g = 0; g < max_generations; ++g) {
        std::vector<std::vector<float>> sampled = cma_es_sample(state);
        std::vector<std::pair<std::vector<float>, float>> scored;
        scored.reserve(sampled.size());
        for (std::vector<float>& x : sampled) {
            // The cost must be taken before the move below hands the vector's storage to scored. A
            // failed cost returns at once and skips the update.
            TRY_ASSIGN(const float c, cost(x));
            ++out.simulations;
            scored.emplace_back(std::move(x), c);
        }
        cma_es_update(state, std::move(scored));
        // Any lower cost clears the stall count, even a gain below the tolerance: 12.000 to 11.999
        // with a tolerance of 0.01 starts it afresh. The stall test is strict, so a tolerance of 0
        // counts no stalls and max_generations alone ends the loop.
        if (state.best_cost < out.best_cost) {
            out.best_vector = state.best_vector;
            out.best_cost = state.best_cost;
            stalls = 0;
        } else if (std::fabs(out.best_cost - state.best_cost) < tolerance) {
            if (++stalls >= stall_limit) break;
        }
    }
    return out;
}

// From 20 to 15 gives 25, from 10 to 12 gives -20. The floor keeps the division away from zero,
// and a NaN initial cost also gives 0.
float cost_improvement_pct(float initial_cost, float final_cost) {
    return initial_cost > 0.0001f ? (initial_cost - final_cost) / initial_cost * 100.0f : 0.0f;
}

base::Result<CalibrationResult> run_auto_calibration(const AutoTunerConfig& config, std::string_view run_label,
                                                     const CarConfigRaw& base) {
    const auto started = std::chrono::steady_clock::now();
    CalibrationJob job;
    job.parameters = config.parameters;
    job.target = config.target;
    job.base_config = base;
    job.constraint = config.constraint;
    job.dt_s = config.dt_s;
    job.constraint_weight = config.constraint_weight;

    CmaEsState state = cma_es_new(job.parameters, config.population, config.seed);
    std::vector<float> x0;
    x0.reserve(job.parameters.size());
    for (const ParameterBound& b : job.parameters) x0.push_back(normalised_initial(b));
    // Costed before the search so that a malformed regime or time step is refused before a
    // generation is spent. It takes the same path as a candidate, so the regime's layout and
    // normalisation already apply to the baseline figures.
    TRY_ASSIGN(const CandidateEvaluation baseline, evaluate_calibration_candidate(job, x0));

    // Holds job by reference, so job must stay alive and unchanged during the search.
    const CandidateCost cost = [&job](std::span<const float> x) -> base::Result<float> {
        TRY_ASSIGN(const CandidateEvaluation e, evaluate_calibration_candidate(job, x));
        return e.cost;
    };
    TRY_ASSIGN(const SearchOutcome search,
               run_cma_es_search(state, x0, config.max_generations, config.tolerance, cost));

    // The clock stops before the final evaluation. Seconds and leftover nanoseconds become floats
    // separately: 2.5 s is 2 plus 500000000 / 1e9.
    const std::chrono::nanoseconds elapsed = std::chrono::steady_clock::now() - started;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = elapsed - whole;

    // The search returns no metrics, violations or configuration, so the winner is measured again.
    // Neither this run nor the baseline is in the simulations count: 200 counted means 202
    // evaluations.
    TRY_ASSIGN(CandidateEvaluation final_eval, evaluate_calibration_candidate(job, search.best_vector));
    TRY_ASSIGN(CarConfigRaw calibrated, apply_calibration_parameters(job, search.best_vector));

    CalibrationResult r;
    r.run_label = std::string(run_label);
    r.constraint_text = drivetrain_constraint_text(job.constraint);
    r.target_name = job.target.name;
    r.final_violations = std::move(final_eval.violations);
    r.calibrated_config = calibrated;
    r.generations = state.generation;
    r.simulations = search.simulations;
    r.baseline_metrics = baseline.metrics;
    r.final_metrics = final_eval.metrics;
    r.initial_cost = baseline.cost;
    r.final_cost = final_eval.cost;
    r.cost_improvement_pct = cost_improvement_pct(r.initial_cost, r.final_cost);
    r.execution_time_s = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
    return r;
}

std::string write_calibration_receipt(const CalibrationResult& r) {
    const DynamicMetrics& b = r.baseline_metrics;
    const DynamicMetrics& f = r.final_metrics;
    const CarConfigRaw& c = r.calibrated_config;
    std::string out;
    const auto line = [&out](std::string text) {
        out += text;
        out += '\n';
    };
    line(fmt::format("# 🏁 Auto-Calibration Receipt: {}", r.run_label));
    line("");
    line(fmt::format("* **Target Benchmark**: {}", r.target_name));
    line(fmt::format("* **Constraint Regime**: {}", r.constraint_text));
    line(fmt::format("* **Generations Evaluated**: {}", r.generations));
    line(fmt::format("* **Total Simulations**: {}", r.simulations));
    line(fmt::format("* **Execution Time**: {} s", fixed_text(r.execution_time_s, 3)));
    line(fmt::format("* **Cost Improvement**: {}% (Initial: {} -> Final: {})", fixed_text(r.cost_improvement_pct, 1),
                     fixed_text(r.initial_cost, 2), fixed_text(r.final_cost, 2)));
    line("");
    line("## 📊 Dynamic Metrics Telemetry Comparison");
    line("");
    line("| Metric | Baseline | Optimized Calibrated | Unit |");
    line("| :--- | :---: | :---: | :---: |");
    line(fmt::format("| Turning Circle Diameter | {} | **{}** | meters |", fixed_text(b.turning_diameter_m, 2),
                     fixed_text(f.turning_diameter_m, 2)));
    line(fmt::format("| Inside Rear Unloading | {}% | **{}%** | load ratio |",
                     fixed_text(b.inside_rear_unloading * 100.0f, 1), fixed_text(f.inside_rear_unloading * 100.0f, 1)));
    line(fmt::format("| Trail-Braking Peak Yaw Accel | {} | **{}** | rad/s² |",
                     fixed_text(b.trail_brake_peak_yaw_accel, 2), fixed_text(f.trail_brake_peak_yaw_accel, 2)));
    line(fmt::format("| Max Body Sideslip | {}° | **{}°** | degrees |", fixed_text(b.max_body_sideslip_deg, 2),
                     fixed_text(f.max_body_sideslip_deg, 2)));
    line(fmt::format("| Differential Slip Integral | {} | **{}** | rad·s |", fixed_text(b.diff_slip_integral, 2),
                     fixed_text(f.diff_slip_integral, 2)));
    line("");
    // Deviations are printed in the metric's own unit, before weight and scale turn them into a
    // penalty.
    if (r.final_violations.empty()) {
        line("✅ **Constraint Verification**: All physical, kinematic, and homologation constraints strictly "
             "satisfied!");
    } else {
        line("⚠️ **Active Constraint Boundaries**:");
        for (const ConstraintViolation& v : r.final_violations)
            line(fmt::format("- *{}*: deviation = {}", v.name, fixed_text(v.deviation, 3)));
    }
    line("");
    line("### ⚙️ Calibrated Vehicle Parameters (values as CarConfigRaw members in C++ notation)");
    line("");
    line("```cpp");
    // A fixed selection, whichever parameters were tuned: a tuned steer_speed or
    // downforce_coefficient, for instance, is not listed.
    line(fmt::format("tire.grip: {},", fixed_text(c.tire.grip, 3)));
    line(fmt::format("tire.peak_slip_angle_deg: {},", fixed_text(c.tire.peak_slip_angle_deg, 2)));
    line(fmt::format("angular_damping: {},", fixed_text(c.angular_damping, 1)));
    line(fmt::format("roll_balance: {},", fixed_text(c.roll_balance, 2)));
    line(fmt::format("weight_transfer_hz: {},", fixed_text(c.weight_transfer_hz, 1)));
    line(fmt::format("brake_bias: {},", fixed_text(c.brake_bias, 2)));
    line(fmt::format("max_steer_angle: {},", fixed_text(c.max_steer_angle, 2)));
    line(fmt::format("caster_jacking_factor: {},", fixed_text(c.caster_jacking_factor, 2)));
    line(fmt::format("drive_bias: {},", fixed_text(c.drive_bias, 2)));
    line(fmt::format("rear_differential: {},", differential_text(c.rear_differential)));
    line("```");
    return out;
}

// Serializing into memory first means a failure there returns before the path is touched.
base::Status save_calibrated_config(const CalibrationResult& result, const std::filesystem::path& path) {
    base::json::Writer w;
    TRY_STATUS(serialize_car_config_raw(result.calibrated_config, w));
    return platform::write_file(path, w.text());
}

}  // namespace wheelbase::sim
