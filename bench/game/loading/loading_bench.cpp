// The main thread's share of preparing a course: turning every chunk of a
// prepared geometry into engine meshes, images and materials (the work the
// loading screen slices into 3 ms pieces), and spawning its chunk entities.
// A course of 384 chunks of 3,072 vertices over 16 textures of 64 x 32.

#include <benchmark/benchmark.h>

#include "engine/app.hpp"
#include "engine/render.hpp"
#include "engine/state.hpp"
#include "game/common/screen.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/loading/track_spawn.hpp"
#include "world/course_geometry.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::game::loading;

// Sets the number of meshes geometry() makes, the staged total and the divisor of the per-chunk
// figure, so the three stay in step.
constexpr std::size_t chunks = 384;

// Builds the input once for make_course_assets. Every mesh has its own list_id and its own height,
// and the textures and scroll values repeat in cycles.
world::PreparedCourse geometry() {
    world::Course course;
    for (int t = 0; t < 16; ++t) {
        world::DecodedTexture texture;
        texture.width = 64;
        texture.height = 32;
        // Fills all four channels of a texture with one value, different for each texture: 0, 9,
        // 18 and so on up to 135, which still fits a byte.
        texture.pixels.assign(64 * 32 * 4, static_cast<std::uint8_t>(t * 9));
        course.textures.push_back(std::move(texture));
    }
    for (std::size_t m = 0; m < chunks; ++m) {
        world::CourseMesh mesh;
        // Must stay below the 16 textures made above. With 384 meshes each texture serves 24 of
        // them, and as the scroll cycles through 0, 1 and 2, each pairing of texture and scroll
        // occurs 8 times.
        mesh.texture = m % 16;
        mesh.scroll = static_cast<std::int16_t>(m % 3);
        mesh.list_id = static_cast<std::uint32_t>(m);
        for (int v = 0; v < 3072; ++v) {
            world::CourseVertex vertex;
            // Three vertices to a row, 1,024 rows to a mesh: v = 7 lands at x 1, z 2.
            vertex.pos = {static_cast<float>(v % 3), static_cast<float>(m), static_cast<float>(v / 3)};
            mesh.vertices.push_back(vertex);
        }
        course.meshes.push_back(std::move(mesh));
    }
    return world::prepare_course_geometry(std::move(course));
}

void make_course_assets(benchmark::State& s) {
    const world::PreparedCourse source = geometry();
    for (auto _ : s) {
        s.PauseTiming();
        engine::Assets<engine::Mesh> meshes;
        engine::Assets<engine::StandardMaterial> materials;
        engine::Assets<engine::Image> images;
        CoursePreparation p;
        p.staged.emplace();
        // A fresh copy for each pass, made while the timer is paused, because the loop below runs
        // until the staged work is gone.
        p.staged->geometry = source;
        p.staged_total = chunks;
        s.ResumeTiming();
        // A clock that stands still: two readings never differ, so a time slice measured with it
        // cannot run out and the figure is for the work, not for the slicing.
        const auto stopped = [] { return std::chrono::steady_clock::time_point{}; };
        while (p.staged) advance_preparation(p, nullptr, nullptr, {meshes, materials, images}, stopped);
        benchmark::DoNotOptimize(p.finished.size());
    }
    // Inverting the rate gives time per chunk instead of chunks per second: a pass of 192 ms would
    // show as 0.5 ms.
    s.counters["per chunk"] =
        benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(make_course_assets)->Unit(benchmark::kMillisecond);

void spawn_chunk_batch(benchmark::State& s) {
    engine::Assets<engine::Mesh> meshes;
    engine::Assets<engine::StandardMaterial> materials;
    auto prepared = std::make_shared<PreparedCourse>();
    prepared->course = std::make_shared<world::Course>();
    prepared->collision = std::make_shared<world::CollisionWorld>();
    // All chunks share one empty mesh and one plain material, so asset building stays out of the
    // spawning time.
    const auto mesh = meshes.add(engine::Mesh{});
    const auto material = materials.add(engine::StandardMaterial{});
    for (std::size_t i = 0; i < chunks_per_frame; ++i)
        prepared->chunks.push_back({mesh, material, static_cast<std::uint32_t>(i), i % 2 ? 0.5f : 0.0f, 32.0f, 0, false});
    for (auto _ : s) {
        s.PauseTiming();
        engine::App app;
        app.add_plugin(engine::RenderPlugin());
        app.init_state(game::Screen::Race);
        app.add_systems(engine::Update, ENGINE_SYSTEM(spawn_track_scenery));
        // Runs one untimed frame before the job exists, which keeps the app's first-update work
        // out of the figure. The job has to be inserted after it, or the chunks could be spawned
        // before the timer resumes.
        app.update();
        app.insert_resource(TrackSpawnJob{{}, prepared, 0, 0, game::Screen::Race});
        s.ResumeTiming();
        app.update();
        benchmark::DoNotOptimize(app.world().entity_count());
    }
}
BENCHMARK(spawn_chunk_batch)->Unit(benchmark::kMillisecond);

}  // namespace
