/*
 * Searches the unit box for a low-cost vector by drawing candidates around a mean and shifting
 * that mean towards the better ones. A run starts with cma_es_new, then alternates cma_es_sample
 * with cma_es_update, which takes the sampled vectors paired with their costs. CmaEsState carries
 * everything between calls, including the generator and its cached normal, so copying it captures
 * the whole run. Vectors stay in box coordinates throughout; a ParameterBound's physical range
 * matters only for the starting mean.
 */
#include "wheelbase/sim/optimizer.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/text.hpp"

namespace wheelbase::sim {

base::Result<ParameterBound> make_parameter_bound(std::string_view name, float min, float max, float wanted_initial) {
    // Written as a negation so that a NaN bound is refused too; std::clamp below relies on ordered
    // bounds.
    if (!(min <= max))
        return base::fail("parameter `{}` has bounds [{}, {}]: the minimum must not exceed the maximum", name,
                          base::display_f32(min), base::display_f32(max));
    return ParameterBound{std::string(name), min, max, std::clamp(wanted_initial, min, max)};
}

float normalised_initial(const ParameterBound& b) {
    const float range = b.max - b.min;
    if (!(range > 0.000001f)) return 0.5f;
    // A range of 10 to 30 with initial 15 gives 0.25.
    return std::clamp((b.initial - b.min) / range, 0.0f, 1.0f);
}

CmaEsState cma_es_new(std::span<const ParameterBound> bounds, std::optional<std::size_t> population,
                      std::uint64_t seed) {
    CmaEsState s;
    const std::size_t n = bounds.size();
    s.dimension = n;
    if (population) {
        s.population = *population;
    } else {
        // Five dimensions give 4 + floor(4.83) = 8. Zero is handled apart because its logarithm is
        // not finite.
        s.population = n == 0 ? 4 : 4 + static_cast<std::size_t>(std::floor(3.0f * std::log(static_cast<float>(n))));
    }
    s.parents = s.population < 2 ? 1 : s.population / 2;

    const std::size_t mu = s.parents;
    float sum = 0.0f;
    for (std::size_t i = 1; i <= mu; ++i) {
        // The half keeps even the last parent's weight above zero. With two parents the raw values
        // 0.916 and 0.223 normalise to about 0.80 and 0.20, which makes mu_eff about 1.46.
        const float w = std::log(static_cast<float>(mu) + 0.5f) - std::log(static_cast<float>(i));
        s.weights.push_back(w);
        sum += w;
    }
    float sum_sq = 0.0f;
    for (float& w : s.weights) {
        w /= sum;
        sum_sq += w * w;
    }
    s.mu_eff = 1.0f / std::max(sum_sq, 0.000001f);

    for (const ParameterBound& b : bounds) s.mean.push_back(normalised_initial(b));
    s.best_vector = s.mean;
    s.path_sigma.assign(n, 0.0f);
    s.path_c.assign(n, 0.0f);
    s.cov_diag.assign(n, 1.0f);

    const float nf = static_cast<float>(n);
    const float me = s.mu_eff;
    s.c_sigma = (me + 2.0f) / (nf + me + 5.0f);
    s.d_sigma = 1.0f + 2.0f * std::sqrt(std::max(0.0f, (me - 1.0f) / (nf + 1.0f))) + s.c_sigma;
    s.c_c = (4.0f + me / nf) / (nf + 4.0f + 2.0f * me / nf);
    s.c_1 = 2.0f / ((nf + 1.3f) * (nf + 1.3f) + me);
    s.c_mu = 2.0f * (me - 2.0f + 1.0f / me) / ((nf + 2.0f) * (nf + 2.0f) + me);
    // Approximates the expected length of an n-dimensional standard normal vector, about 1.88 for
    // n = 4. The update compares the length of path_sigma with it.
    s.chi_n = std::sqrt(nf) * (1.0f - 1.0f / (4.0f * nf) + 1.0f / (21.0f * nf * nf));

    // A xorshift generator started at zero would stay at zero forever.
    s.rng_state = seed == 0 ? default_cma_es_seed : seed;
    s.best_cost = std::numeric_limits<float>::infinity();
    s.sigma = 0.25f;
    return s;
}

float cma_es_uniform(CmaEsState& s) {
    std::uint64_t x = s.rng_state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    s.rng_state = x;
    // Keeping the top 24 bits lets the float conversion be exact, so rounding cannot lift the
    // result to 1.
    const std::uint64_t bits = (x * 0x2545F4914F6CDD1DULL) >> 40;
    return static_cast<float>(bits) * (1.0f / 16777216.0f);
}

float cma_es_normal(CmaEsState& s) {
    if (s.has_cached_normal) {
        s.has_cached_normal = false;
        return s.cached_normal;
    }
    // Redraws values at or next to zero, where the logarithm below would run off to infinity.
    float u1 = cma_es_uniform(s);
    while (u1 <= 0.0000001f) u1 = cma_es_uniform(s);
    const float u2 = cma_es_uniform(s);
    const float r = std::sqrt(-2.0f * std::log(u1));
    const float a = 2.0f * std::numbers::pi_v<float> * u2;
    s.cached_normal = r * std::sin(a);
    s.has_cached_normal = true;
    return r * std::cos(a);
}

float reflect_into_box(float x) {
    // -0.2 becomes 0.2 and 1.3 becomes 0.7. An overshoot of more than a full box width ends on the
    // opposite edge: 2.5 becomes 0.
    if (x < 0.0f) return std::min(-x, 1.0f);
    if (x > 1.0f) return std::max(2.0f - x, 0.0f);
    return x;
}

std::vector<std::vector<float>> cma_es_sample(CmaEsState& s) {
    std::vector<std::vector<float>> out(s.population, std::vector<float>(s.dimension));
    for (std::vector<float>& x : out)
        for (std::size_t i = 0; i < s.dimension; ++i)
            x[i] = reflect_into_box(s.mean[i] + s.sigma * std::sqrt(s.cov_diag[i]) * cma_es_normal(s));
    return out;
}

void cma_es_update(CmaEsState& s, std::vector<std::pair<std::vector<float>, float>> candidates) {
    if (candidates.empty()) return;
    // A cost that is not a number ranks last, so the order stays a strict weak one.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        // If the front cost is still NaN after sorting, all of them are, and the comparison below
        // leaves the best result alone.
        return !std::isnan(a.second) && (std::isnan(b.second) || a.second < b.second);
    });
    if (candidates.front().second < s.best_cost) {
        s.best_cost = candidates.front().second;
        s.best_vector = candidates.front().first;
    }

    const std::size_t n = s.dimension;
    const std::size_t mu = std::min(s.parents, candidates.size());
    for (std::size_t k = 0; k < mu; ++k)
        assert(candidates[k].first.size() >= n && "a candidate has a coordinate per dimension");
    // The paths and the variance update all measure movement from the previous mean, so s.mean is
    // replaced last.
    const std::vector<float> old = s.mean;
    std::vector<float> m(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < mu; ++k) m[i] += s.weights[k] * candidates[k].first[i];

    const float step = std::max(s.sigma, 0.000001f);
    const float ps_gain = std::sqrt(s.c_sigma * (2.0f - s.c_sigma) * s.mu_eff);
    const float pc_gain = std::sqrt(s.c_c * (2.0f - s.c_c) * s.mu_eff);
    float ps_sq = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by each coordinate's own deviation makes path_sigma comparable with chi_n;
        // path_c is scaled by the step size alone.
        const float y = (m[i] - old[i]) / (std::max(std::sqrt(s.cov_diag[i]), 0.000001f) * s.sigma);
        s.path_sigma[i] = (1.0f - s.c_sigma) * s.path_sigma[i] + ps_gain * y;
        ps_sq += s.path_sigma[i] * s.path_sigma[i];
    }
    for (std::size_t i = 0; i < n; ++i)
        s.path_c[i] = (1.0f - s.c_c) * s.path_c[i] + pc_gain * (m[i] - old[i]) / step;
    for (std::size_t i = 0; i < n; ++i) {
        float rank_mu = 0.0f;
        for (std::size_t k = 0; k < mu; ++k) {
            const float d = (candidates[k].first[i] - old[i]) / step;
            rank_mu += s.weights[k] * (d * d);
        }
        // Blends the old variance with the squared path and the weighted spread of the parents, so
        // path_c must already be updated. The clamp holds each deviation factor between 0.01 and
        // 5.
        const float c = s.c_1 * s.path_c[i] * s.path_c[i] + (1.0f - s.c_1 - s.c_mu) * s.cov_diag[i] + s.c_mu * rank_mu;
        s.cov_diag[i] = std::clamp(c, 0.0001f, 25.0f);
    }
    // A path longer than chi_n means successive moves agree, so sigma grows; a shorter one shrinks
    // it. The clamp limits one generation to a factor of about 0.61 to 1.65.
    const float change = std::clamp((std::sqrt(ps_sq) / s.chi_n - 1.0f) * s.c_sigma / s.d_sigma, -0.5f, 0.5f);
    s.sigma = std::clamp(s.sigma * std::exp(change), 0.00001f, 2.0f);

    ++s.generation;
    s.mean = std::move(m);
}

}  // namespace wheelbase::sim
