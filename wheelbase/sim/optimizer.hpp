#pragma once
// A covariance matrix adaptation evolution strategy that keeps only the
// diagonal of the covariance (separable CMA-ES), searching the unit box
// [0, 1]^n. Its random numbers come from its own xorshift64* generator, so
// the same seed and the same costs give the same run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace wheelbase::sim {

// One searched parameter: its physical range and starting value.
struct ParameterBound {
    std::string name;
    float min = 0;
    float max = 0;
    float initial = 0;  // within [min, max]
};

// Refused when min is above max (or either is NaN); the initial value is clamped into the range.
base::Result<ParameterBound> make_parameter_bound(std::string_view name, float min, float max, float wanted_initial);

// The bound's initial value as a coordinate of the unit box; 0.5 for a range of (nearly) nothing.
float normalised_initial(const ParameterBound& b);

struct CmaEsState {
    std::vector<float> weights;  // mu recombination weights, summing to 1, decreasing
    std::vector<float> mean;
    std::vector<float> path_sigma;
    std::vector<float> path_c;
    std::vector<float> cov_diag;
    std::vector<float> best_vector;
    std::uint64_t rng_state = 0;
    float cached_normal = 0;
    bool has_cached_normal = false;
    std::size_t dimension = 0;
    std::size_t population = 0;  // lambda
    std::size_t parents = 0;     // mu
    std::size_t generation = 0;  // completed updates
    float mu_eff = 0;
    float sigma = 0.25f;
    float c_sigma = 0, d_sigma = 0, c_c = 0, c_1 = 0, c_mu = 0, chi_n = 0;
    float best_cost = 0;  // +infinity until the first update
};

inline constexpr std::uint64_t default_cma_es_seed = 0x853c49e6748fea9bULL;

// n = the number of bounds; the population is 4 + floor(3 ln n) unless given.
// A seed of 0 means the default seed.
CmaEsState cma_es_new(std::span<const ParameterBound> bounds, std::optional<std::size_t> population,
                      std::uint64_t seed);

// lambda candidate vectors, reflected into the box.
std::vector<std::vector<float>> cma_es_sample(CmaEsState& state);

// Moves the state to the next generation from the candidates and their costs
// (lower is better). An empty list changes nothing.
void cma_es_update(CmaEsState& state, std::vector<std::pair<std::vector<float>, float>> candidates);

// The generator: one uniform number in [0, 1) with 24 bits, and a standard
// normal number (Box-Muller, the second of each pair kept for the next call).
float cma_es_uniform(CmaEsState& state);
float cma_es_normal(CmaEsState& state);

// A sampled coordinate mirrored back into [0, 1].
float reflect_into_box(float x);

}  // namespace wheelbase::sim
