#pragma once
// Screenshot runs: counting the frames whose scene is complete, capturing
// PNG files at chosen frames, resizing the window at fixed frames, cycling
// the menu's car, course and sky, and ending the run after the last capture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app.hpp"
#include "engine/events.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/window.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/game_content.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"
#include "game/menu/menu_scene.hpp"

namespace dunevar::game {

namespace loading {
struct TrackSpawnJob;
struct ItemBoxJob;
}  // namespace loading

struct ShotProgress {
    std::string prefix;                  // file-name prefix of the captures
    std::vector<std::uint32_t> frames;   // frame numbers to capture at
    engine::Handle<engine::Image> target;  // the 1280 x 720 off-screen image
    std::uint32_t frame = 0;             // frames counted so far
    bool windowed = false;               // the run has a window
    bool resize = false;                 // DUNEVAR_SHOT_RESIZE
    std::optional<std::string> menu_cycle;  // DUNEVAR_SHOT_MENU_CYCLE
};

// Size of the off-screen image of a screenshot run.
inline constexpr std::uint32_t shot_width = 1280;
inline constexpr std::uint32_t shot_height = 720;

// The cycle length of DUNEVAR_SHOT_MENU_CYCLE: its unsigned 32-bit value (an
// optional leading "+"), at least 1; 8 when it does not parse.
std::uint32_t menu_cycle_length(std::string_view text);

// The logical window size a windowed run with DUNEVAR_SHOT_RESIZE switches
// to at counted frame n, if any.
std::optional<std::pair<std::uint32_t, std::uint32_t>> shot_resize_at(std::uint32_t n);

// Whether the run ends at counted frame n: n >= the largest capture frame
// + 21 (21 without captures), without overflow.
bool shot_run_done(std::uint32_t n, const std::vector<std::uint32_t>& frames);

// "{prefix}_{n}.png".
std::string shot_file_name(std::string_view prefix, std::uint32_t n);

// Whether this frame counts: not while loading or while the race scene is
// still being placed; on the menu only with performance mode or once the
// course behind the menu is ready.
bool shot_frame_counts(Screen screen, bool scene_pending, bool performance, bool menu_course_ready);

// The per-frame system of a screenshot run.
void drive_shot_mode(engine::Res<engine::State<Screen>> screen, engine::ResMut<ShotProgress> progress,
                     engine::ResMut<RaceRequest> request, engine::Res<GameContent> content,
                     engine::Res<GameSettings> settings, engine::ResMut<engine::Screenshots> screenshots,
                     engine::Query<engine::Window> windows, engine::EventWriter<engine::AppExit> exit,
                     engine::OptRes<loading::TrackSpawnJob> track_job, engine::OptRes<loading::ItemBoxJob> box_job,
                     engine::OptRes<MenuView> menu_view);

// A capture that could not be written ends the run with exit code 1.
void watch_shot_captures(engine::EventReader<engine::ScreenshotSaved> saved, engine::EventWriter<engine::AppExit> exit);

}  // namespace dunevar::game
