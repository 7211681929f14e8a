// What a user of the library's tools waits for: one calibration run of the
// usual size (population 12, 40 generations) and protocol A for the default car.

#include <benchmark/benchmark.h>

#include "wheelbase/config.hpp"
#include "wheelbase/sim/auto_calibration.hpp"
#include "wheelbase/sim/protocols.hpp"

namespace {

using namespace wheelbase;
using namespace wheelbase::sim;

constexpr float dt = 1.0f / 120.0f;

void calibration_lambda12_40_generations(benchmark::State& state) {
    const CarConfigRaw base = default_car_config();
    AutoTunerConfig t;
    t.population = 12;
    t.max_generations = 40;
    t.seed = 7;
    t.tolerance = 0.0f;  // every generation runs
    t.constraint_weight = 1.0f;
    t.dt_s = dt;
    t.target = gt3_target();
    t.constraint = SalisburyRwd{0.15f, 60.0f, 9.0f};
    t.parameters = *calibration_parameter_set(t.constraint, base);
    std::uint64_t simulations = 0;
    for (auto _ : state) {
        auto r = run_auto_calibration(t, "bench", base);
        simulations += r->simulations;
        benchmark::DoNotOptimize(r);
    }
    state.counters["evaluations"] = benchmark::Counter(static_cast<double>(simulations), benchmark::Counter::kIsRate);
}

void protocol_a_default_car(benchmark::State& state) {
    const CarConfigRaw config = default_car_config();
    for (auto _ : state) {
        auto r = run_acceleration_test(config, SurfaceType::Asphalt, 60.0f, dt);
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

BENCHMARK(calibration_lambda12_40_generations)->Unit(benchmark::kMillisecond);
BENCHMARK(protocol_a_default_car)->Unit(benchmark::kMicrosecond);
