#include "game_test_app.hpp"

#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/window.hpp"
#include "game/multiplayer_client.hpp"

namespace game_test {
namespace {

struct Lines final : engine::LogLayer {
    explicit Lines(std::shared_ptr<std::vector<std::string>> out) : out_(std::move(out)) {}
    void on_event(const engine::LogEvent& e) override {
        out_->push_back(std::string(e.target) + ": " + std::string(e.message));
    }
    std::shared_ptr<std::vector<std::string>> out_;
};

engine::LogSettings quiet() {
    engine::LogSettings s;
    s.console = false;
    return s;
}

}  // namespace

LogCapture::LogCapture() : lines_(std::make_shared<std::vector<std::string>>()) {
    std::vector<std::unique_ptr<engine::LogLayer>> layers;
    layers.push_back(std::make_unique<Lines>(lines_));
    engine::install_logger(quiet(), std::move(layers));
}

LogCapture::~LogCapture() { engine::install_logger(quiet()); }

std::size_t LogCapture::count_containing(std::string_view part) const {
    std::size_t n = 0;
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
    content.cars.resize(4);
    const char* ids[] = {"CAR_A", "CAR_B", "SESTO", "FLASH"};
    for (std::size_t i = 0; i < 4; ++i) content.cars[i].id = ids[i];
    return content;
}

std::unique_ptr<engine::App> make_game_app(dunevar::game::GameSetup setup, bool with_window) {
    auto app = std::make_unique<engine::App>();
    engine::WindowSettings windows;
    if (!with_window) {
        windows.primary_window.reset();
        windows.exit_condition = engine::ExitCondition::DontExit;
    }
    app->add_plugin(engine::TimePlugin());
    app->add_plugin(engine::TransformPlugin());
    app->add_plugin(engine::WindowPlugin(windows));
    app->add_plugin(engine::RenderPlugin());
    app->set_render_backend(std::make_unique<engine::NullRenderer>());
    dunevar::game::assemble_game(*app, std::move(setup));
    // No address: a connection attempt fails at once, off the network.
    app->insert_resource(dunevar::game::ServerEndpoint{});
    return app;
}

}  // namespace game_test
