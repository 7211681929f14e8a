// The separable CMA-ES: sizes and constants, its generator, the box
// reflection, the update's rules and bounds, and convergence on textbook
// functions.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wheelbase/sim/auto_calibration.hpp"
#include "wheelbase/sim/optimizer.hpp"

namespace wheelbase::sim {
namespace {

// Builds n parameters named p0, p1 and so on, all ranging over [0, 1] with the same initial value.
// On that range the optimizer's box coordinates equal the parameter values, so an initial value of
// 0.9 puts the starting mean at 0.9.
std::vector<ParameterBound> unit_bounds(std::size_t n, float initial = 0.5f) {
    std::vector<ParameterBound> b;
    for (std::size_t i = 0; i < n; ++i) b.push_back(*make_parameter_bound("p" + std::to_string(i), 0, 1, initial));
    return b;
}

TEST(CmaEs, PopulationAndParentsFromTheDimension) {
    struct Case {
        std::size_t n;
        std::optional<std::size_t> population;
        std::size_t lambda;
        std::size_t mu;
    };
    // The default population agrees with 4 + floor(3 ln n): n = 15 gives 4 + 8 = 12, n = 6 gives 4
    // + 5 = 9, and n = 0 gets the same 4 as n = 1. Parents are half of that, rounded down but at
    // least one, so a population of 1 still has a parent to form the mean from.
    const Case cases[] = {
        {15, std::nullopt, 12, 6}, {0, std::nullopt, 4, 2}, {1, std::nullopt, 4, 2},
        {6, std::nullopt, 9, 4},   {6, 1, 1, 1},            {6, 12, 12, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const CmaEsState s = cma_es_new(unit_bounds(c.n), c.population, 7);
        EXPECT_EQ(s.population, c.lambda);
        EXPECT_EQ(s.parents, c.mu);
        ASSERT_EQ(s.weights.size(), c.mu);
        float sum = 0;
        for (std::size_t i = 0; i < s.weights.size(); ++i) {
            sum += s.weights[i];
            if (i > 0) {
                EXPECT_LT(s.weights[i], s.weights[i - 1]);
            }
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
}

TEST(CmaEs, ConstantsForFifteenDimensions) {
    const CmaEsState s = cma_es_new(unit_bounds(15), std::nullopt, 1);
    EXPECT_NEAR(s.mu_eff, 3.73f, 0.01f);
    EXPECT_NEAR(s.c_sigma, (s.mu_eff + 2) / (15 + s.mu_eff + 5), 1e-6f);
    // Approximates the expected length of a standard normal vector, about 3.809 for n = 15; 60 is
    // 4n and 225 is n squared.
    EXPECT_NEAR(s.chi_n, std::sqrt(15.0f) * (1 - 1 / 60.0f + 1 / (21 * 225.0f)), 1e-5f);
    EXPECT_EQ(s.sigma, 0.25f);
    EXPECT_EQ(s.best_cost, std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.generation, 0u);
    EXPECT_EQ(s.cov_diag, std::vector<float>(15, 1.0f));
}

TEST(CmaEs, SeedsAndTheGenerator) {
    // A xorshift state of zero would stay zero for good, so seed 0 is swapped for a fixed nonzero
    // state, while seed 1 is used as it is.
    EXPECT_EQ(cma_es_new(unit_bounds(2), std::nullopt, 0).rng_state, 0x853c49e6748fea9bULL);
    CmaEsState s = cma_es_new(unit_bounds(2), std::nullopt, 1);
    EXPECT_EQ(s.rng_state, 1u);
    // One xorshift64* draw from state 1: x = 1 ^ (1 << 25), and the top 24
    // bits of x times the multiplier.
    const float u = cma_es_uniform(s);
    EXPECT_EQ(s.rng_state, 0x2000001u);
    const std::uint64_t product = 0x2000001ULL * 0x2545F4914F6CDD1DULL;
    // The shift by 40 leaves 24 bits, which a float holds exactly, and dividing by 2^24 puts the
    // result in [0, 1).
    EXPECT_EQ(u, static_cast<float>(product >> 40) / 16777216.0f);

    // Normal numbers come in pairs: the second of a pair costs no draw.
    CmaEsState a = cma_es_new(unit_bounds(2), std::nullopt, 99);
    cma_es_normal(a);
    const std::uint64_t after_pair = a.rng_state;
    EXPECT_TRUE(a.has_cached_normal);
    cma_es_normal(a);
    EXPECT_EQ(a.rng_state, after_pair);
    EXPECT_FALSE(a.has_cached_normal);
}

TEST(CmaEs, SamplesAreReflectedIntoTheBox) {
    struct Case {
        float in;
        float out;
    };
    // A value is mirrored once at the edge it crossed and then clamped: 1.4 becomes 2 - 1.4 = 0.6,
    // while -1.7 becomes 1.7 and ends at 1, and 2.5 becomes -0.5 and ends at 0.
    const Case cases[] = {{-0.3f, 0.3f}, {1.4f, 0.6f}, {-1.7f, 1.0f}, {2.5f, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_FLOAT_EQ(reflect_into_box(c.in), c.out);
    }
    CmaEsState s = cma_es_new(unit_bounds(3, 0.99f), 50, 3);
    s.sigma = 2.0f;
    for (const std::vector<float>& x : cma_es_sample(s))
        for (float v : x) {
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 1.0f);
        }
}

TEST(CmaEs, BoundsAndStartingPoints) {
    EXPECT_FALSE(make_parameter_bound("x", 2.0f, 1.0f, 1.5f).ok());
    EXPECT_FALSE(make_parameter_bound("x", NAN, 1.0f, 0.5f).ok());
    const ParameterBound clamped = *make_parameter_bound("x", 10.0f, 30.0f, 5.0f);
    EXPECT_EQ(clamped.initial, 10.0f);
    EXPECT_EQ(clamped.name, "x");
    const std::vector<ParameterBound> b = {*make_parameter_bound("flat", 3.0f, 3.0f, 3.0f),
                                           *make_parameter_bound("quarter", 0.0f, 4.0f, 1.0f)};
    const CmaEsState s = cma_es_new(b, std::nullopt, 1);
    // "flat" has no width to divide by, so its coordinate is the middle, 0.5; "quarter" gives (1 -
    // 0) / 4 = 0.25.
    EXPECT_EQ(s.mean, (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(s.best_vector, s.mean);
}

TEST(CmaEs, EqualCostsKeepTheirOrder) {
    CmaEsState s = cma_es_new(unit_bounds(1), 2, 1);  // mu = 1: the new mean is the best candidate
    cma_es_update(s, {{{0.2f}, 1.0f}, {{0.9f}, 1.0f}});
    EXPECT_EQ(s.mean, std::vector<float>{0.2f});
    EXPECT_EQ(s.best_vector, std::vector<float>{0.2f});
    EXPECT_EQ(s.best_cost, 1.0f);
    EXPECT_EQ(s.generation, 1u);

    // Not a number ranks last.
    cma_es_update(s, {{{0.7f}, NAN}, {{0.4f}, 3.0f}});
    EXPECT_EQ(s.mean, std::vector<float>{0.4f});
    // The mean follows the current generation even when that is worse, but the best cost stays at
    // 1 because 3 is no improvement.
    EXPECT_EQ(s.best_cost, 1.0f);

    const CmaEsState before = s;
    // An empty generation is ignored: it neither moves the mean nor counts.
    cma_es_update(s, {});
    EXPECT_EQ(s.generation, before.generation);
    EXPECT_EQ(s.mean, before.mean);
}

TEST(CmaEs, CovarianceAndStepSizeStayInTheirBounds) {
    CmaEsState s = cma_es_new(unit_bounds(4), std::nullopt, 5);
    for (int g = 0; g < 300; ++g) {
        std::vector<std::pair<std::vector<float>, float>> scored;
        // Costs that reward jumping between the box's corners, then standing still.
        for (std::vector<float>& x : cma_es_sample(s)) {
            // The cost must be taken before x is moved from on the next line. s.mean is still the
            // mean this generation was sampled around, because the update comes after the loop.
            const float cost = g < 150 ? -std::fabs(x[0] - s.mean[0]) : std::fabs(x[0] - s.mean[0]);
            scored.emplace_back(std::move(x), cost);
        }
        cma_es_update(s, std::move(scored));
        for (float c : s.cov_diag) {
            ASSERT_GE(c, 0.0001f);
            ASSERT_LE(c, 25.0f);
        }
        ASSERT_GE(s.sigma, 0.00001f);
        ASSERT_LE(s.sigma, 2.0f);
    }
}

TEST(CmaEs, SameSeedAndCostsGiveTheSameRun) {
    // Builds its state afresh from the seed, so two calls agree to the last bit only if sampling
    // and updating depend on nothing but that state and the costs.
    const auto run = [] {
        CmaEsState s = cma_es_new(unit_bounds(3), std::nullopt, 42);
        for (int g = 0; g < 5; ++g) {
            std::vector<std::pair<std::vector<float>, float>> scored;
            for (std::vector<float>& x : cma_es_sample(s)) {
                const float c = x[0] + x[1] * x[2];
                scored.emplace_back(std::move(x), c);
            }
            cma_es_update(s, std::move(scored));
        }
        return s;
    };
    const CmaEsState a = run();
    const CmaEsState b = run();
    EXPECT_EQ(a.mean, b.mean);
    EXPECT_EQ(a.cov_diag, b.cov_diag);
    EXPECT_EQ(a.sigma, b.sigma);
    EXPECT_EQ(a.rng_state, b.rng_state);
}

// Textbook functions with their minimum inside the box.
float sphere(std::span<const float> x) {
    float f = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float d = x[i] - 0.3f;
        f += d * d;
    }
    return f;
}

// The factors run from 1 to 100 along the dimensions, for n = 6 about 1, 2.5, 6.3, 15.8, 39.8 and
// 100, so the diagonal covariance has to adapt to coordinates of unequal weight. Needs at least
// two dimensions, as x.size() - 1 is the divisor.
float ellipsoid(std::span<const float> x) {
    float f = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float d = x[i] - 0.6f;
        f += std::pow(100.0f, static_cast<float>(i) / static_cast<float>(x.size() - 1)) * d * d;
    }
    return f;
}

TEST(CmaEs, ConvergesOnTextbookFunctions) {
    struct Case {
        const char* name;
        float (*f)(std::span<const float>);
        std::size_t n;
        std::uint32_t generations;
        float target;
    };
    const Case cases[] = {
        {"sphere", sphere, 5, 150, 1e-8f},
        {"sphere in 10 dimensions", sphere, 10, 250, 1e-7f},
        {"ellipsoid, conditioned 100", ellipsoid, 6, 300, 1e-7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ParameterBound> b = unit_bounds(c.n, 0.9f);
        CmaEsState s = cma_es_new(b, std::nullopt, 11);
        const CandidateCost cost = [&c](std::span<const float> x) -> base::Result<float> { return c.f(x); };
        const SearchOutcome out = *run_cma_es_search(s, s.mean, c.generations, 0.0f, cost);
        EXPECT_LT(out.best_cost, c.target);
        EXPECT_EQ(out.best_cost, s.best_cost);
        // The whole budget is spent and nothing beyond it is counted: 5 dimensions give a
        // population of 8, so 150 generations make 1200 simulations.
        EXPECT_EQ(out.simulations, c.generations * s.population);
        EXPECT_LT(s.sigma, 0.01f);
    }
}

}  // namespace
}  // namespace wheelbase::sim
