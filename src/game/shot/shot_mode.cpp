/*
 * Steers a run by counted frames and acts on chosen frame numbers. Frames spent loading or waiting
 * for the scene do not count, so a number does not depend on how long loading takes. On a counted
 * frame the driver may resize the windows, then step the menu's car, course and sky, then request
 * a screenshot, and it ends the run with code 0 some frames after the last listed one. A separate
 * watcher turns a failed save into exit code 1.
 */
#include "game/shot/shot_mode.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/parse.hpp"
#include "engine/camera.hpp"
#include "engine/log.hpp"
#include "game/loading/track_spawn.hpp"

namespace dunevar::game {
namespace {

constexpr std::string_view game_target = "dunevar::game";

}  // namespace

// Text that does not parse gives 8, and 0 is raised to 1 because the caller takes a remainder by
// this length.
std::uint32_t menu_cycle_length(std::string_view text) {
    const std::optional<std::uint32_t> value = base::parse_u32(text);
    return value ? std::max<std::uint32_t>(*value, 1) : 8;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> shot_resize_at(std::uint32_t n) {
    switch (n) {
        case 60: return std::pair{960u, 540u};
        case 120:
        case 240: return std::pair{1280u, 720u};
        case 180: return std::pair{1440u, 810u};
        default: return std::nullopt;
    }
}

// The list need not be sorted. Frames 60 and 180 end the run at 201, an empty list at 21; the
// 64-bit sum cannot wrap for a very large frame number.
bool shot_run_done(std::uint32_t n, const std::vector<std::uint32_t>& frames) {
    const std::uint64_t last = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    return std::uint64_t{n} >= last + 21;
}

std::string shot_file_name(std::string_view prefix, std::uint32_t n) { return fmt::format("{}_{}.png", prefix, n); }

bool shot_frame_counts(Screen screen, bool scene_pending, bool performance, bool menu_course_ready) {
    if (screen == Screen::Loading || scene_pending) return false;
    if (screen == Screen::Menu) return performance || menu_course_ready;
    return true;
}

void drive_shot_mode(engine::Res<engine::State<Screen>> screen, engine::ResMut<ShotProgress> progress,
                     engine::ResMut<RaceRequest> request, engine::Res<GameContent> content,
                     engine::Res<GameSettings> settings, engine::ResMut<engine::Screenshots> screenshots,
                     engine::Query<engine::Window> windows, engine::EventWriter<engine::AppExit> exit,
                     engine::OptRes<loading::TrackSpawnJob> track_job, engine::OptRes<loading::ItemBoxJob> box_job,
                     engine::OptRes<MenuView> menu_view) {
    const bool scene_pending = static_cast<bool>(track_job) || static_cast<bool>(box_job);
    // The menu view may be absent, so it is tested before its world is read.
    const bool menu_course_ready = menu_view && menu_view->world;
    if (!shot_frame_counts(screen->get(), scene_pending, settings->performance, menu_course_ready)) return;

    if (progress->frame == UINT32_MAX) return;  // counted every frame there is
    const std::uint32_t n = ++progress->frame;

    if (progress->windowed && progress->resize) {
        if (const auto size = shot_resize_at(n)) {
            for (engine::Mut<engine::Window> window : windows)
                window->resolution.set(static_cast<float>(size->first), static_cast<float>(size->second));
            engine::log_info(game_target, "Windowed render check: resize to {}x{} at frame {}", size->first,
                             size->second, n);
        }
    }

    if (progress->menu_cycle) {
        const std::uint32_t c = menu_cycle_length(*progress->menu_cycle);
        // With a length of 8 the car advances at frames 8, 16 and 24; at 32 the course and sky
        // advance as well.
        if (n % c == 0) {
            if (!content->cars.empty()) request->car = (request->car + 1) % content->cars.size();
            // Widened to 64 bits because four times a large length can wrap in 32 bits, even to a
            // zero divisor.
            if (std::uint64_t{n} % (std::uint64_t{c} * 4) == 0) {
                if (!content->track_names.empty())
                    request->course = (request->course + 1) % content->track_names.size();
                request->sky = static_cast<std::uint8_t>((request->sky + 1) % 4);
            }
        }
    }

    // A frame listed twice still gives a single picture, since only its presence is tested.
    if (std::find(progress->frames.begin(), progress->frames.end(), n) != progress->frames.end()) {
        const engine::RenderTarget target = progress->windowed ? engine::RenderTarget::window()
                                                               : engine::RenderTarget::to_image(progress->target);
        screenshots->save(target, shot_file_name(progress->prefix, n));
    }

    // Holds on every later counted frame too, so the exit event repeats until the app stops.
    if (shot_run_done(n, progress->frames)) exit.send(engine::AppExit{0});
}

void watch_shot_captures(engine::EventReader<engine::ScreenshotSaved> saved, engine::EventWriter<engine::AppExit> exit) {
    for (const engine::ScreenshotSaved& shot : saved.read()) {
        if (shot.ok()) continue;
        engine::log_error(game_target, "Screenshot {} could not be saved: {}", shot.path.string(), shot.error);
        exit.send(engine::AppExit{1});
    }
}

}  // namespace dunevar::game
