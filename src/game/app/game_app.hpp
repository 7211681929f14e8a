#pragma once
// The game mode: builds the content, reads the settings and start options,
// opens the audio output, assembles the one engine application (window, log,
// renderer, resources, the screen state and every system) and runs it until
// the window closes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/game_content.hpp"
#include "game/common/log_targets.hpp"
#include "game/common/race_request.hpp"
#include "game/common/resources.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"
#include "game/common/start_options.hpp"
#include "game/diagnostics/metrics.hpp"
#include "platform/arguments.hpp"

namespace dunevar::game {

// The content of a run: course names, the vehicle catalogue in its fixed
// order and the item-box model.
GameContent build_game_content(std::shared_ptr<const world::CourseSource> courses,
                               std::shared_ptr<const cruisn::CarSource> cars);

// The first race request: the defaults with the start options applied.
RaceRequest initial_race_request(const StartOptions& options, const GameContent& content);

// No window for a screenshot run without DUNEVAR_SHOT_WINDOW; otherwise the
// titled primary window, 1600 x 900 at the system's scale, or 1280 x 720 at
// scale 1.0 in performance mode.
engine::WindowSettings game_window_settings(const StartOptions& options, const GameSettings& settings);

// The engine's default level and filter; the diagnostics switch raises the
// renderer's log to debug level.
engine::LogSettings game_log_settings(bool diagnostics);

// Entering Restart asks for Loading; the unchanged RaceRequest makes the
// loading screen prepare the same race again.
void restart_race(engine::ResMut<engine::NextState<Screen>> next);

// What a run needs besides the engine's plug-ins.
struct GameSetup {
    platform::Arguments args;
    StartOptions options;
    GameSettings settings;  // performance mode already on with the diagnostics switch
    GameContent content;
    SharedAudio audio;
    Odometer odometer;  // from total-miles.txt
};

// Inserts the resources, the screen state and every system into an app that
// has the engine's plug-ins; a screenshot run also gets its off-screen image,
// ShotProgress, its systems and, when it starts in a race, ShotMode, the
// fixed 1/60 s frame time and the Loading screen.
void assemble_game(engine::App& app, GameSetup setup);

// The engine's plug-ins with the game's window and log settings, the GL
// backend, then assemble_game: the app as run_game hands it to the window
// loop. Fails when no graphics context can be had.
base::Status open_game_app(engine::App& app, GameSetup setup, bool diagnostics);

// The game mode over the two content sources; the app's exit code.
std::uint8_t run_game(const platform::Arguments& args, std::shared_ptr<const world::CourseSource> courses,
                      std::shared_ptr<const cruisn::CarSource> cars);

}  // namespace dunevar::game
