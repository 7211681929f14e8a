// From the start of the game mode to its first rendered frame, as a player
// waits for it: the content with the whole vehicle catalogue (over small
// fake cartridge sources), the settings, the engine with its OpenGL context
// on SDL's offscreen driver (Mesa llvmpipe), the game's assembly and one
// frame. Wall time per start.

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
    for (auto _ : s) {
        game::GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = game::build_game_content(courses, cars);
        setup.settings = game::load_settings();
        engine::App app;
        if (!game::open_game_app(app, std::move(setup), false).ok()) {
            s.SkipWithError("no OpenGL context");
            return;
        }
        engine::gl::pump_events(app);
        app.update();
        if (app.world().resource<engine::RenderStats>()->frames != 1) s.SkipWithError("no frame rendered");
    }
}
BENCHMARK(start_to_first_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
