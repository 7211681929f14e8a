// From the start of the game mode to its first rendered frame, as a player
// waits for it: the content with the whole vehicle catalogue (over small
// fake cartridge sources), the settings, the engine with its OpenGL context
// on SDL's offscreen driver (Mesa llvmpipe), the game's assembly and one
// frame. Wall time per start, and the process's first start apart.

#include <chrono>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "engine/gl/backend.hpp"
#include "engine/render.hpp"
#include "game/app/game_app.hpp"
#include "support/fake_sources.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;

void start_to_first_frame(benchmark::State& s) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    support::ScratchSettings settings;
    auto courses = std::make_shared<const support::FakeCourses>();
    auto cars = std::make_shared<const support::FakeCars>();
    // Where the wait goes: the content (the vehicle catalogue), opening the
    // app (the OpenGL context and the game's assembly) and the first frame
    // (the menu's set-up, its sky among it, and the driver's first draw).
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    double content_ms = 0, open_ms = 0, frame_ms = 0;
    // The process's first start apart (the driver's libraries load in it),
    // kept for every run: the library reports the last run's counters.
    static double first_start_ms = -1, first_content_ms = 0, first_open_ms = 0, first_frame_ms = 0;
    for (auto _ : s) {
        const Clock::time_point start = Clock::now();
        game::GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = game::build_game_content(courses, cars);
        setup.settings = game::load_settings();
        const Clock::time_point content = Clock::now();
        engine::App app;
        if (!game::open_game_app(app, std::move(setup), false).ok()) {
            s.SkipWithError("no OpenGL context");
            return;
        }
        const Clock::time_point opened = Clock::now();
        engine::gl::pump_events(app);
        app.update();
        if (app.world().resource<engine::RenderStats>()->frames != 1) s.SkipWithError("no frame rendered");
        const Clock::time_point drawn = Clock::now();
        content_ms += ms(content - start);
        open_ms += ms(opened - content);
        frame_ms += ms(drawn - opened);
        if (first_start_ms < 0) {
            first_start_ms = ms(drawn - start);
            first_content_ms = ms(content - start);
            first_open_ms = ms(opened - content);
            first_frame_ms = ms(drawn - opened);
        }
    }
    const auto per_start = [&](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    s.counters["content_ms"] = per_start(content_ms);
    s.counters["open_ms"] = per_start(open_ms);
    s.counters["first_frame_ms"] = per_start(frame_ms);
    s.counters["first_start_ms"] = first_start_ms;
    s.counters["first_start_content_ms"] = first_content_ms;
    s.counters["first_start_open_ms"] = first_open_ms;
    s.counters["first_start_frame_ms"] = first_frame_ms;
}
BENCHMARK(start_to_first_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
