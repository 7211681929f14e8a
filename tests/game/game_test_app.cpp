/*
 * Builds the apps, clocks and canned values that the game's tests run on, with no GPU, update
 * service or game server behind them. A test starts either from add_scene_basics, which adds a few
 * engine plug-ins to its own app, or from make_game_app, which assembles the whole game. Time
 * moves in two ways: step_time writes to the Time resource itself, while ManualClock swaps the
 * function that TimeSettings reads the clock from. LogCapture and its log layer share one vector
 * of lines, so the test can read what the installed logger has collected.
 */
#include "game_test_app.hpp"

#include <chrono>

#include "engine/input.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/online/multiplayer_client.hpp"
#include "support/worlds.hpp"
#include "game/updating/updating.hpp"

namespace game_test {
namespace {

// The logger takes ownership of this layer, so the layer and LogCapture hold the vector jointly
// and either may go first.
struct Lines final : engine::LogLayer {
    explicit Lines(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void on_event(const engine::LogEvent& e) override {
        // Builds a string of its own, so the line outlives the event.
        out_->push_back(std::string(e.target) + ": " + std::string(e.message));
    }
    std::shared_ptr<std::vector<std::string>> out_;
};

engine::LogSettings quiet() {
    engine::LogSettings s;
    s.console = false;
    return s;
}

// An update check that answers "up to date" at once and an applier that
// never starts: no test reaches the update service or spawns a process.
dunevar::game::UpdateLauncher offline_updater() {
    dunevar::game::UpdateLauncher launcher;
    // The answer is sent inside start_worker itself, so it is already in the channel when the call
    // returns and no thread is needed.
    launcher.start_worker = [](base::Sender<dunevar::update::UpdateMessage> tx) { tx.send(dunevar::update::UpToDate{}); };
    launcher.start_applier = [](const std::filesystem::path&) -> base::Status {
        return base::fail("no update applier in tests");
    };
    return launcher;
}

}  // namespace

LogCapture::LogCapture() : lines_(std::make_shared<std::vector<std::string>>()) {
    std::vector<std::unique_ptr<engine::LogLayer>> layers;
    layers.push_back(std::make_unique<Lines>(lines_));
    engine::install_logger(quiet(), std::move(layers));
}

// Installs a logger without the capturing layer, so events after this point no longer reach
// lines_.
LogCapture::~LogCapture() { engine::install_logger(quiet()); }

std::size_t LogCapture::count_containing(std::string_view part) const {
    std::size_t n = 0;
    // Each comparison adds 0 or 1, so a line that contains `part` twice still counts once. An
    // empty `part` matches every line.
    for (const std::string& line : *lines_) n += line.find(part) != std::string::npos;
    return n;
}

dunevar::game::ShotOptions shot_options(std::string prefix, std::vector<std::uint32_t> frames, bool window, bool menu,
                                        bool resize, std::optional<std::string> menu_cycle) {
    dunevar::game::ShotOptions o;
    o.prefix = std::move(prefix);
    o.frames = std::move(frames);
    o.window = window;
    o.menu = menu;
    o.resize = resize;
    o.menu_cycle = std::move(menu_cycle);
    return o;
}

dunevar::game::GameContent small_content() {
    dunevar::game::GameContent content;
    content.track_names = {"A", "B", "C", "D", "E"};
    // The size, the id array and the loop bound below must stay at the same number.
    content.cars.resize(4);
    const char* ids[] = {"CAR_A", "CAR_B", "SESTO", "FLASH"};
    for (std::size_t i = 0; i < 4; ++i) content.cars[i].id = ids[i];
    return content;
}

void add_scene_basics(engine::App& app) {
    app.add_plugin(engine::TransformPlugin());
    app.add_plugin(engine::RenderPlugin());
    app.set_render_backend(std::make_unique<engine::NullRenderer>());
    // No TimePlugin is added here, so the resource has to be created by hand; step_time
    // dereferences it.
    app.init_resource<engine::Time>();
}

void step_time(engine::App& app, float seconds) {
    // The clock moves before update(), so the systems of this frame already see the new time.
    // Fractions of a nanosecond are cut off: 0.5 seconds becomes 500,000,000 ns.
    app.world().resource_mut<engine::Time>()->advance_by(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    app.update();
}

ManualClock::ManualClock(engine::App& app) : now_(std::make_shared<engine::Clock::time_point>()) {
    // The lambda holds its own share of the time point, so the app can still read the clock after
    // the ManualClock is gone; it then stands still. TimeSettings must already be in the app. The
    // time starts at the clock's epoch.
    app.world().resource_mut<engine::TimeSettings>()->clock = [now = now_] { return *now; };
}

// Only moves the shared time point; the caller still has to run a frame for the app to notice.
void ManualClock::advance(double seconds) {
    *now_ += std::chrono::duration_cast<engine::Clock::duration>(std::chrono::duration<double>(seconds));
}

void tap_keys(engine::App& app, std::initializer_list<engine::KeyCode> keys) {
    {
        // The inner block ends this handle before update() runs systems that use the same
        // resource. It is fetched anew afterwards.
        auto input = app.world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
        for (engine::KeyCode k : keys) input->press(k);
    }
    app.update();
    auto input = app.world().resource_mut<engine::ButtonInput<engine::KeyCode>>();
    for (engine::KeyCode k : keys) input->release(k);
    // Comes after the releases, so that what they recorded is cleared along with the presses.
    input->clear();
}

dunevar::game::ActiveRace active_race_of(dunevar::race::Race race) {
    dunevar::game::ActiveRace active;
    active.race = std::move(race);
    return active;
}

void cache_race_course(engine::App& app) {
    auto prepared = std::make_shared<dunevar::game::loading::PreparedCourse>();
    dunevar::world::CollisionWorld world = support::flat_loop_world();
    auto course = std::make_shared<dunevar::world::Course>();
    course->name = "Loop";
    // Copies the nodes out before `world` is moved into the prepared course two steps below; the
    // other way round would read a moved-from object.
    course->path = world.nodes;
    prepared->collision = std::make_shared<const dunevar::world::CollisionWorld>(std::move(world));
    prepared->course = std::move(course);
    // The entry is filed under the course requested right now, so RaceRequest must be set before
    // this call and keep its course until the race is entered.
    const std::uint64_t index = app.world().resource<dunevar::game::RaceRequest>()->course;
    app.world().resource_mut<dunevar::game::loading::CoursePreparation>()->finished.emplace_back(index,
                                                                                                std::move(prepared));
}

std::unique_ptr<engine::App> make_game_app(dunevar::game::GameSetup setup, bool with_window) {
    auto app = std::make_unique<engine::App>();
    engine::WindowSettings windows;
    // Without a primary window the app must not treat the lack of windows as a reason to quit.
    if (!with_window) {
        windows.primary_window.reset();
        windows.exit_condition = engine::ExitCondition::DontExit;
    }
    app->add_plugin(engine::TimePlugin());
    app->add_plugin(engine::TransformPlugin());
    app->add_plugin(engine::VisibilityPlugin());
    app->add_plugin(engine::InputPlugin());
    app->add_plugin(engine::WindowPlugin(windows));
    app->add_plugin(engine::RenderPlugin());
    app->set_render_backend(std::make_unique<engine::NullRenderer>());
    // Goes in before assemble_game so that it is present while the game is put together. The empty
    // endpoint goes in afterwards, so that it has the last word.
    app->insert_resource(offline_updater());
    dunevar::game::assemble_game(*app, std::move(setup));
    // No address: a connection attempt fails at once, off the network.
    app->insert_resource(dunevar::game::ServerEndpoint{});
    return app;
}

}  // namespace game_test
