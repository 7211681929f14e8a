// The game's own frames through menu -> race -> menu on five courses: the
// synthetic cartridge's course 0, Sky Circuit (22), Pacific Coast (23), the
// test track (24) and the first Exotica track (25), over the synthetic ROM
// set. Each course is picked in the menu, loaded (its build runs in the
// background task as in the game), raced for three seconds and left with
// Esc. A frame's time is the main thread's CPU time for the whole schedule
// and the frame extract, without a GPU driver (the null renderer), so the
// machine's load does not show in it; the longest frames' wall time is shown
// beside it, as work a frame hands to helper threads is not in the main
// thread's time. The frames that set up a sky are synchronous by design and
// counted apart.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/task_pool.hpp"
#include "game/app/game_app.hpp"
#include "game/common/components.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"
#include "game/game_test_app.hpp"
#include "game/loading/loading_screen.hpp"
#include "main/fixture_roms.hpp"
#include "support/scratch_settings.hpp"

namespace {

using namespace dunevar;
using game::Screen;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Frame {
    double cpu_ms = 0;
    double wall_ms = 0;  // with the helper threads' share of the frame
    bool sky = false;  // a sky was set up in it
    std::uint64_t course = 0;
    Screen screen = Screen::Menu;
};

// Runs the app a frame at a time, 1/60 s of game time each, and keeps what
// every frame cost.
class Driver {
public:
    explicit Driver(engine::App& app) : app_(app), clock_(app) {}

    void frame() {
        clock_.advance(1.0 / 60.0);
        const double before = thread_cpu_ms();
        const auto wall_before = std::chrono::steady_clock::now();
        app_.update();
        Frame f;
        f.cpu_ms = thread_cpu_ms() - before;
        f.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_before).count();
        f.course = app_.world().resource<game::RaceRequest>()->course;
        f.screen = screen();
        engine::Query<engine::Entity, engine::With<game::SkyDome>> skies(app_.world());
        for (engine::Entity e : skies) f.sky |= seen_skies_.insert(e.bits()).second;
        frames_.push_back(f);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    Screen screen() { return app_.world().resource<engine::State<Screen>>()->get(); }
    void go_to(Screen s) { app_.world().resource_mut<engine::NextState<Screen>>()->set(s); }

    // Loading until the race has settled: the course is built, spawned and
    // the loading panel gone. Frames wait a little for the background build
    // rather than spin.
    bool load_race() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < give_up) {
            frame();
            const auto* progress = app_.world().resource<game::loading::LoadingProgress>();
            if (screen() == Screen::Race && progress && !progress->active) return true;
            if (screen() == Screen::Loading) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    const std::vector<Frame>& log() const { return frames_; }

private:
    engine::App& app_;
    game_test::ManualClock clock_;
    std::set<std::uint64_t> seen_skies_;
    std::vector<Frame> frames_;
};

void menu_race_menu(benchmark::State& s) {
    const support::ScratchSettings settings;
    const game_test::LogCapture quiet;
    const main::RomHandles roms = fixture::rom_handles(*fixture::rom_set_options("full"));
    const std::uint64_t courses[] = {0, 22, 23, 24, 25};
    std::vector<Frame> all;
    for (auto _ : s) {
        game::GameSetup setup;
        setup.args = {"dunevar"};
        setup.content = game::build_game_content(roms.courses, roms.cars);
        setup.settings = game::load_settings();
        auto app = game_test::make_game_app(std::move(setup));
        app->add_plugin(engine::TaskPoolPlugin());  // the course builds run in the background, as in the game
        Driver d(*app);
        d.frames(30);
        for (std::uint64_t course : courses) {
            // Picked in the menu, which shows it behind itself, then confirmed.
            app->world().resource_mut<game::RaceRequest>()->course = course;
            d.frames(30);
            d.go_to(Screen::Loading);
            if (!d.load_race()) {
                s.SkipWithError(("course " + std::to_string(course) + " never settled into its race").c_str());
                return;
            }
            d.frames(180);
            d.go_to(Screen::Menu);
            d.frames(30);
        }
        all.insert(all.end(), d.log().begin(), d.log().end());
    }
    // The longest frames, with where they were, for the closing table.
    std::vector<Frame> sorted = all;
    std::sort(sorted.begin(), sorted.end(), [](const Frame& a, const Frame& b) { return a.cpu_ms > b.cpu_ms; });
    for (std::size_t i = 0; i < std::min<std::size_t>(12, sorted.size()); ++i) {
        const std::string screen(game::screen_name(sorted[i].screen));
        std::fprintf(stderr, "frame %6.2f ms (wall %6.2f)  %-7s course %2llu%s\n", sorted[i].cpu_ms, sorted[i].wall_ms,
                     screen.c_str(),
                     static_cast<unsigned long long>(sorted[i].course), sorted[i].sky ? "  (sky set-up)" : "");
    }
    double longest = 0, longest_other = 0, longest_other_wall = 0;
    constexpr std::array<double, 7> edges{1, 2, 5, 10, 20, 50, 100};
    std::array<double, edges.size() + 1> histogram{};
    for (const Frame& f : all) {
        longest = std::max(longest, f.cpu_ms);
        if (!f.sky) longest_other = std::max(longest_other, f.cpu_ms);
        if (!f.sky) longest_other_wall = std::max(longest_other_wall, f.wall_ms);
        const auto bucket =
            static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), f.cpu_ms) - edges.begin());
        histogram[bucket] += 1;
    }
    s.counters["frames"] = static_cast<double>(all.size());
    s.counters["longest_ms"] = longest;
    s.counters["longest_without_sky_ms"] = longest_other;
    s.counters["longest_without_sky_wall_ms"] = longest_other_wall;
    for (std::size_t b = 0; b < histogram.size(); ++b) {
        const std::string name = b < edges.size() ? "under_" + std::to_string(static_cast<int>(edges[b])) + "ms"
                                                  : "over_" + std::to_string(static_cast<int>(edges.back())) + "ms";
        s.counters[name] = histogram[b];
    }
}
BENCHMARK(menu_race_menu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
