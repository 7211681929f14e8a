#pragma once
// The loading screen. On Loading it keeps asking for the race's course,
// shows a spinner with the preparation's status and switches to Race once
// the prepared course is cached, 0.35 s have passed and two frames have
// been rendered (Esc goes back to the menu). Over the race it stays up
// while the spawn jobs run and while the renderer still compiles programs,
// until three rendered frames in a row needed no new one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/render.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/ui_node.hpp"
#include "game/common/game_content.hpp"
#include "game/common/race_request.hpp"
#include "game/common/screen.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/loading/track_spawn.hpp"

namespace dunevar::game::loading {

using Instant = engine::Clock::time_point;

inline constexpr std::chrono::milliseconds minimum_loading_time{350};
inline constexpr std::uint64_t minimum_loading_frames = 2;
inline constexpr std::uint8_t settled_frames = 3;

// Resource: the loading panel's progress.
struct LoadingProgress {
    std::optional<Instant> started;           // entering Loading, or entering Race if unset
    std::optional<Instant> graphics_started;  // entering Race
    std::uint64_t frame_at_start = 0;         // render frames when Loading was entered
    std::uint64_t seen_frame = 0;
    std::uint64_t seen_waiting = 0;
    std::uint64_t seen_pipelines = 0;
    bool active = false;               // the panel is shown and its text kept up to date
    std::uint8_t stable_frames = 0;    // new rendered frames in a row without new programs; saturates
};

struct LoadingCounts {
    std::uint64_t render_frames = 0;
    std::uint64_t waiting_pipelines = 0;  // asked for and not compiled yet
    std::uint64_t pipelines = 0;          // known to the renderer
};

// Resource: the counts the render side writes after each rendered frame.
// Both sides only copy or overwrite them under the lock.
class SharedLoadingStatus {
public:
    SharedLoadingStatus() : shared_(std::make_shared<Shared>()) {}
    LoadingCounts read() const;
    // One more rendered frame with these program counts.
    void publish(std::uint64_t waiting, std::uint64_t known) const;

private:
    struct Shared {
        std::mutex mutex;
        LoadingCounts counts;
    };
    std::shared_ptr<Shared> shared_;
};

struct LoadingPanel {};
struct LoadingText {};

// "|", "/", "-", "\" by quarter turns of 0.2 s; negative or NaN count as 0.
char loading_spinner(float seconds);

// The panel's three lines: "[{}] {}  {:.0}s", the course name, and the Esc hint.
std::string loading_text(float seconds, const std::string& status, const std::string& course_name);

// Once at start: the hidden panel with its text, for the whole run.
void setup_loading_panel(engine::Commands commands);

// Entering Loading.
void begin_race_loading(engine::Res<RaceRequest> request, engine::OptRes<GameContent> content,
                        engine::OptResMut<LoadingProgress> progress, engine::OptRes<SharedLoadingStatus> status,
                        engine::OptRes<engine::RealTime> clock, engine::Commands commands);

// Every frame on Loading: asks for the course, Esc back to the menu, Race when ready.
void advance_race_loading(engine::Res<RaceRequest> request, engine::ResMut<CoursePreparation> preparation,
                          engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                          engine::OptResMut<engine::Gamepads> pads, engine::OptRes<LoadingProgress> progress,
                          engine::OptRes<SharedLoadingStatus> status, engine::OptRes<engine::RealTime> clock,
                          engine::ResMut<engine::NextState<Screen>> next);

// The race set-up's first step: the race's prepared course, now the most
// recently used; when it is not cached, back to Loading and nothing.
std::shared_ptr<const PreparedCourse> take_race_course(CoursePreparation& preparation, const RaceRequest& request,
                                                       engine::NextState<Screen>& next);

// Entering Race, before the race set-up.
void log_graphics_preparation(engine::ResMut<LoadingProgress> progress, engine::Res<SharedLoadingStatus> status,
                              engine::OptRes<engine::RealTime> clock);

// Every frame on every screen: the panel's visibility and text.
void update_loading_text(engine::Res<engine::State<Screen>> screen, engine::Res<RaceRequest> request,
                         engine::OptRes<GameContent> content, engine::Res<CoursePreparation> preparation,
                         engine::Res<SharedLoadingStatus> status, engine::ResMut<LoadingProgress> progress,
                         engine::OptRes<TrackSpawnJob> track_job, engine::OptRes<ItemBoxJob> box_job,
                         engine::OptRes<engine::RealTime> clock,
                         engine::Query<engine::UiNode, engine::With<LoadingPanel>> panels,
                         engine::Query<engine::Text, engine::With<LoadingText>> texts);

// After each frame: one more rendered frame (when the renderer drew one)
// and its program counts.
void publish_loading_counts(engine::Res<SharedLoadingStatus> status, engine::OptRes<engine::RenderStats> stats,
                            engine::Local<std::uint64_t> seen_frames);

// The status record, LoadingProgress and the panel, text, race-entry and
// render-side systems.
void register_loading_screen(engine::App& app);

}  // namespace dunevar::game::loading
