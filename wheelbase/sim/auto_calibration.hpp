#pragma once
// The calibration driver: tunes a base configuration towards a benchmark
// target under a drivetrain regime with the CMA-ES optimizer, and the two
// outputs of a finished run: a Markdown receipt and the calibrated
// configuration as a JSON file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "wheelbase/config.hpp"
#include "wheelbase/sim/calibration.hpp"
#include "wheelbase/sim/optimizer.hpp"

namespace wheelbase::sim {

struct CalibrationResult {
    std::string run_label;        // the receipt's title
    std::string constraint_text;  // the regime in record notation
    std::string target_name;
    std::vector<ConstraintViolation> final_violations;
    CarConfigRaw calibrated_config;
    std::uint64_t generations = 0;
    std::uint64_t simulations = 0;  // candidate evaluations of the generation loop
    DynamicMetrics baseline_metrics;
    DynamicMetrics final_metrics;
    float initial_cost = 0;
    float final_cost = 0;
    float cost_improvement_pct = 0;  // negative when the best candidate is worse than the start
    float execution_time_s = 0;
};

// Refused when the regime is malformed or the evaluation step is not a
// positive finite time; nothing else fails.
base::Result<CalibrationResult> run_auto_calibration(const AutoTunerConfig& config, std::string_view run_label,
                                                     const CarConfigRaw& base);

// (initial - final) / initial in percent; 0 for an initial cost of 0.0001 or less.
float cost_improvement_pct(float initial_cost, float final_cost);

std::string write_calibration_receipt(const CalibrationResult& result);

// Writes the calibrated configuration as indented JSON (no final newline),
// creating or replacing the file; returns the error of creating or writing it.
base::Status save_calibrated_config(const CalibrationResult& result, const std::filesystem::path& path);

// The generation loop: sample, cost every candidate in order, update; a
// generation that brings no better cost and moves it by less than the
// tolerance counts as stalled, and the fifteenth stall in a row ends the
// loop. A failed cost ends the search with that error.
using CandidateCost = std::function<base::Result<float>(std::span<const float>)>;

struct SearchOutcome {
    std::vector<float> best_vector;
    float best_cost = 0;
    std::uint64_t simulations = 0;
};

base::Result<SearchOutcome> run_cma_es_search(CmaEsState& state, std::vector<float> start,
                                              std::uint32_t max_generations, float tolerance,
                                              const CandidateCost& cost);

}  // namespace wheelbase::sim
