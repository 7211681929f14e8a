// The vehicle catalogue on the start-up path of the game, the dedicated
// server and the race test: the whole build (cartridge entries from small
// fake sources, the eleven entries of the game's own vehicles) and each
// builder of the game's own vehicles on its own. Wall time per build; the
// whole build also reports the process's first one, cold as a player's
// start meets it (run it alone to measure that).

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

#include "arwing/arwing.hpp"
#include "bossship/bossship.hpp"
#include "custom_cars/custom_cars.hpp"
#include "jesko/jesko.hpp"
#include "race/vehicle_catalogue.hpp"
#include "sonic/character_entries.hpp"
#include "support/fake_sources.hpp"

namespace {

using namespace dunevar;

// Processor time of every thread, so work spread over the cores still counts.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void full_catalogue(benchmark::State& s) {
    const support::FakeCars cars;
    const support::FakeCourses courses;
    // The process's first build, kept for every run of this benchmark: the
    // library calls it more than once and reports the last run's counters.
    static double first_ms = -1, first_cpu_ms = -1;
    for (auto _ : s) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = process_cpu_ms();
        auto catalogue = race::build_vehicle_catalogue(cars, courses);
        benchmark::DoNotOptimize(catalogue);
        if (first_ms < 0) {
            first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            first_cpu_ms = process_cpu_ms() - cpu_start;
        }
    }
    s.counters["first_build_ms"] = first_ms;
    s.counters["first_build_cpu_ms"] = first_cpu_ms;
}
BENCHMARK(full_catalogue)->Unit(benchmark::kMillisecond)->UseRealTime();

void jesko_entry(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(jesko::build_jesko_entry());
}
BENCHMARK(jesko_entry)->Unit(benchmark::kMillisecond)->UseRealTime();

void arwing_entry(benchmark::State& s) {
    for (auto _ : s) {
        benchmark::DoNotOptimize(arwing::build_arwing_entry("ARWING_BLUE_RED", "Arwing Blue/Red", {0.08f, 0.35f, 0.95f},
                                                            arwing::livery_blue_red));
    }
}
BENCHMARK(arwing_entry)->Unit(benchmark::kMillisecond)->UseRealTime();

void bossship_entry(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(bossship::build_bossship_entry());
}
BENCHMARK(bossship_entry)->Unit(benchmark::kMillisecond)->UseRealTime();

void custom_car_entries(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(custom_cars::build_custom_car_entries());
}
BENCHMARK(custom_car_entries)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
