// Cost of one car step, the physics work the race does up to 240 times a
// second for each of eight karts.

#include <array>

#include <benchmark/benchmark.h>

#include "wheelbase/car.hpp"
#include "wheelbase/presets.hpp"

namespace {

using wheelbase::Car;
using wheelbase::CarControls;
using wheelbase::SurfaceType;

constexpr float dt = 1.0f / 240.0f;

// Drives a car through a repeating cycle of throttle, steering and braking so
// every stage of the step does real work; the car is put back to speed when
// it slows, outside the measured calls' state changes.
void run(benchmark::State& state, wheelbase::CarConfigRaw config, std::array<SurfaceType, 4> surfaces) {
    const Car start = wheelbase::with_velocity(wheelbase::new_car(config), 20.0f, 0.0f);
    Car car = start;
    std::array<CarControls, 4> phases{};
    phases[0].throttle = 1.0f;
    phases[1].throttle = 0.6f;
    phases[1].steer = 0.7f;
    phases[2].brake = 1.0f;
    phases[2].steer = -0.3f;
    phases[3].throttle = 0.3f;
    phases[3].steer = -0.8f;
    phases[3].handbrake = true;
    unsigned i = 0;
    for (auto _ : state) {
        const CarControls& c = phases[(i >> 7) & 3];
        wheelbase::step_car(car, c, surfaces, dt);
        benchmark::DoNotOptimize(car.position);
        if ((++i & 1023) == 0) {
            state.PauseTiming();
            car = start;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void step_car_default_asphalt(benchmark::State& state) {
    run(state, wheelbase::default_car_config(),
        {SurfaceType::Asphalt, SurfaceType::Asphalt, SurfaceType::Asphalt, SurfaceType::Asphalt});
}

void step_car_default_mixed_surfaces(benchmark::State& state) {
    run(state, wheelbase::default_car_config(),
        {SurfaceType::Curb, SurfaceType::Asphalt, SurfaceType::Grass, SurfaceType::DeepSand});
}

void step_car_kart_asphalt(benchmark::State& state) {
    run(state, wheelbase::kart_preset(),
        {SurfaceType::Asphalt, SurfaceType::Asphalt, SurfaceType::Asphalt, SurfaceType::Asphalt});
}

}  // namespace

BENCHMARK(step_car_default_asphalt);
BENCHMARK(step_car_default_mixed_surfaces);
BENCHMARK(step_car_kart_asphalt);
