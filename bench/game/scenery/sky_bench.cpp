// What building a sky costs the frame it is set up in: its pictures alone,
// and the whole day and space skies with their meshes and materials. The
// pictures are spread over the cores, so the time is the frame's wall time
// and the CPU column that of every thread of the process.

#include <benchmark/benchmark.h>

#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/material.hpp"
#include "engine/render.hpp"
#include "game/scenery/day_sky.hpp"
#include "game/scenery/sky_textures.hpp"
#include "game/scenery/space_sky.hpp"

namespace {

using namespace dunevar::game;

void sky_cloud_texture(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(sky::make_cloud_texture(31, {1.0f, 0.99f, 0.97f}, 0.52f));
}
BENCHMARK(sky_cloud_texture)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void sky_space_background(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(sky::make_space_background(31));
}
BENCHMARK(sky_space_background)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The set-up as the race scene calls it, asset stores and command queue
// included; the world is dropped outside the timing.
template <typename F>
void sky_setup(benchmark::State& s, F&& build) {
    struct Scene {
        engine::World world;
        engine::Assets<engine::Mesh> meshes;
        engine::Assets<engine::StandardMaterial> materials;
        engine::Assets<engine::Image> images;
        engine::CommandQueue queue;
    };
    for (auto _ : s) {
        s.PauseTiming();
        auto scene = std::make_unique<Scene>();
        s.ResumeTiming();
        engine::Commands commands(scene->world, scene->queue);
        build(commands, scene->meshes, scene->materials, scene->images);
        scene->queue.apply(scene->world);
        s.PauseTiming();
        scene.reset();
        s.ResumeTiming();
    }
}

void sky_day_setup(benchmark::State& s) {
    sky_setup(s, [](engine::Commands& c, auto& meshes, auto& materials, auto& images) {
        daysky::setup_day_sky(c, {0.12f, 0.38f, 0.78f}, {0.6f, 0.83f, 1.0f}, 31, meshes, materials, images,
                              Screen::Race, false);
    });
}
BENCHMARK(sky_day_setup)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void sky_space_setup(benchmark::State& s) {
    sky_setup(s, [](engine::Commands& c, auto& meshes, auto& materials, auto& images) {
        cosmos::setup_cosmos_sky(c, 31, meshes, materials, images, Screen::Race, false);
    });
}
BENCHMARK(sky_space_setup)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
