// The collision-world queries every kart asks several times per step, and
// the build and preparation a player waits for on the loading screen, on
// the courses that build without cartridge data: Sky Circuit (22), Pacific
// Coast (23) and the test track (24).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "games/mk64/catalogue.hpp"
#include "redwoods/redwoods.hpp"
#include "world/collision_world.hpp"
#include "world/course_geometry.hpp"
#include "world/queries.hpp"

namespace {

using namespace dunevar;

world::Course test_course() {
    return mk64::build_mk64_course(nullptr, mk64::test_course_index).value();
}

// Kart-like probe points: along the path, spread across the road and a
// little above it, from a fixed xorshift stream.
std::vector<glm::vec3> probe_points(const world::CollisionWorld& w, std::size_t count) {
    std::vector<glm::vec3> out;
    out.reserve(count);
    std::uint32_t s = 0x9E3779B9u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<float>(s & 0xFFFF) / 65535.0f;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t node = static_cast<std::size_t>(next() * static_cast<float>(w.nodes.size() - 1));
        const world::TrackFrame& f = w.frames[node];
        out.push_back(w.nodes[node] + f.side * ((next() - 0.5f) * 150.0f) + f.up * (next() * 4.0f));
    }
    return out;
}

// The test track's world and 4,096 probe points, built once outside the timed loops.
struct Course24 {
    world::CollisionWorld world;
    std::vector<glm::vec3> points;

    static const Course24& get() {
        static const Course24 c = [] {
            world::Course course = test_course();
            Course24 out{world::build_collision_world(course), {}};
            out.points = probe_points(out.world, 4096);
            return out;
        }();
        return c;
    }
};

void floor_below_course24(benchmark::State& state) {
    const Course24& c = Course24::get();
    std::size_t i = 0;
    for (auto _ : state) {
        const glm::vec3 p = c.points[i++ & 4095];
        benchmark::DoNotOptimize(world::floor_below(c.world, p.x, p.z, p.y + 20.0f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(floor_below_course24);

void probe_walls_course24(benchmark::State& state) {
    const Course24& c = Course24::get();
    std::size_t i = 0;
    for (auto _ : state) {
        const glm::vec3 p = c.points[i++ & 4095];
        benchmark::DoNotOptimize(world::probe_walls(c.world, p, 8.0f, 10.0f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(probe_walls_course24);

void build_course24(benchmark::State& state) {
    for (auto _ : state) {
        auto c = mk64::build_mk64_course(nullptr, mk64::test_course_index);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(build_course24)->Unit(benchmark::kMillisecond);

void build_and_prepare_course24(benchmark::State& state) {
    for (auto _ : state) {
        auto prepared = world::prepare_course_geometry(test_course());
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(build_and_prepare_course24)->Unit(benchmark::kMillisecond);

// The sky courses: some 140,000 path nodes of banked road each, about five
// million vertices.
void build_sky_course(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto c = mk64::build_mk64_course(nullptr, index);
        benchmark::DoNotOptimize(c);
    }
}
// Wall-clock time, and the processor time of every thread: the build uses
// every core.
BENCHMARK(build_sky_course)->Arg(22)->Arg(23)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void build_and_prepare_sky_course(benchmark::State& state) {
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto prepared = world::prepare_course_geometry(mk64::build_mk64_course(nullptr, index).value());
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(build_and_prepare_sky_course)
    ->Arg(22)
    ->Arg(23)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The collision world alone (grid, side-room scan), from a built course,
// and its grid alone.
void collision_world_sky_course(benchmark::State& state) {
    const world::Course built = mk64::build_mk64_course(nullptr, static_cast<std::size_t>(state.range(0))).value();
    for (auto _ : state) {
        state.PauseTiming();
        world::Course course = built;
        state.ResumeTiming();
        auto w = world::build_collision_world(course);
        benchmark::DoNotOptimize(w);
    }
}

void cell_grid_sky_course(benchmark::State& state) {
    const world::Course built = mk64::build_mk64_course(nullptr, static_cast<std::size_t>(state.range(0))).value();
    for (auto _ : state) {
        auto grid = world::CellGrid::build(built.collision);
        benchmark::DoNotOptimize(grid);
    }
}

BENCHMARK(collision_world_sky_course)
    ->Arg(22)
    ->Arg(23)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(cell_grid_sky_course)->Arg(22)->Arg(23)->Unit(benchmark::kMillisecond);

// The coast's eight trees, unpacked from the program afresh.
void load_redwoods(benchmark::State& state) {
    for (auto _ : state) {
        auto trees = redwoods::load_redwoods_asset();
        benchmark::DoNotOptimize(trees);
    }
}
BENCHMARK(load_redwoods)->Unit(benchmark::kMillisecond);

}  // namespace
