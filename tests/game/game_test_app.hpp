#pragma once
// A game app without a GPU for tests: the engine's time, transform, window and
// renderer plug-ins (no window unless asked), the null renderer, and the
// game assembled over a small content record. Log lines are captured.

#include <memory>
#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "game/game_app.hpp"

namespace game_test {

// Collects "{target}: {message}" of every log event while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string>& lines() const { return *lines_; }
    std::size_t count_containing(std::string_view part) const;

private:
    std::shared_ptr<std::vector<std::string>> lines_;
};

// A screenshot run's options.
dunevar::game::ShotOptions shot_options(std::string prefix, std::vector<std::uint32_t> frames, bool window, bool menu,
                                        bool resize = false, std::optional<std::string> menu_cycle = {});

// Five courses and four cars, no sources.
dunevar::game::GameContent small_content();

// `with_window`: a primary window entity (no real window behind it).
std::unique_ptr<engine::App> make_game_app(dunevar::game::GameSetup setup, bool with_window = false);

}  // namespace game_test
