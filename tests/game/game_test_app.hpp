#pragma once
// A game app without a GPU for tests: the engine's time, transform,
// visibility, input, window and renderer plug-ins (no window unless asked;
// keys are pressed and cleared by the test), the null renderer, an updater
// that stays offline, and the game assembled over a small content record.
// Log lines are captured.

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/log.hpp"
#include "engine/query.hpp"
#include "engine/text.hpp"
#include "engine/ui_node.hpp"
#include "engine/time.hpp"
#include "game/common/active_race.hpp"
#include "game/app/game_app.hpp"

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

// An app for one effect's systems without the game: transforms, the asset
// stores and the null renderer, and a game clock that only step_time moves.
void add_scene_basics(engine::App& app);
// Advances the game clock by `seconds` and runs one frame.
void step_time(engine::App& app, float seconds);

// The app's wall clock, moved by hand: frames take exactly the time the
// test says. Installed on an app before its first frame.
class ManualClock {
public:
    explicit ManualClock(engine::App& app);
    void advance(double seconds);

private:
    std::shared_ptr<engine::Clock::time_point> now_;
};

// One frame with `keys` held down and just pressed; they are released and
// the frame's presses forgotten afterwards, as the platform does between
// frames.
void tap_keys(engine::App& app, std::initializer_list<engine::KeyCode> keys);

// The text of the first node with Marker and whether it is displayed;
// {"no node", false} when there is none.
template <typename Marker>
std::pair<std::string, bool> overlay_of(engine::World& world) {
    for (auto [text, node] : engine::Query<const engine::Text, const engine::UiNode, engine::With<Marker>>(world))
        return {text.value, node.display == engine::Display::Flex};
    return {"no node", false};
}

// The race screen's race resource around a race.
dunevar::game::ActiveRace active_race_of(dunevar::race::Race race);

// Puts a prepared flat loop course into the preparation cache for the
// requested course, so that entering Race sets the race scene up at once.
void cache_race_course(engine::App& app);

// `with_window`: a primary window entity (no real window behind it).
std::unique_ptr<engine::App> make_game_app(dunevar::game::GameSetup setup, bool with_window = false);

}  // namespace game_test
