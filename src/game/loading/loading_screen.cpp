/*
 * Runs the wait between choosing a race and driving it, and the panel that shows it.
 * begin_race_loading notes the start, advance_race_loading requests the course and opens the race
 * once it is cached and the minimum wait is over, and update_loading_text keeps the panel up in
 * the race until graphics have settled. That judgement rests on counts that publish_loading_counts
 * writes after rendering and the others read through SharedLoadingStatus. LoadingProgress carries
 * the start times and the last counts seen from frame to frame.
 */
#include "game/loading/loading_screen.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/arith.hpp"
#include "engine/color.hpp"
#include "engine/log.hpp"
#include "engine/schedule.hpp"
#include "engine/transform.hpp"
#include "game/common/graphics.hpp"

namespace dunevar::game::loading {
namespace {

constexpr std::string_view log_target = "dunevar::game::loading";

Instant now_of(const engine::OptRes<engine::RealTime>& clock) {
    if (clock) {
        // The live clock stands in when there is no time resource or it has not been updated yet.
        if (const auto last = clock->last_update()) return *last;
    }
    return engine::Clock::now();
}

double seconds_since(const std::optional<Instant>& start, Instant now) {
    // Without a start the text shows 0 seconds.
    if (!start) return 0.0;
    return std::chrono::duration<double>(now - *start).count();
}

std::string course_name(const engine::OptRes<GameContent>& content, std::uint64_t course) {
    if (!content || course >= content->track_names.size()) return {};
    return content->track_names[course];
}

// Esc, or Select on any pad; consumed when pressed.
bool escape_pressed(engine::OptResMut<engine::ButtonInput<engine::KeyCode>>& keys,
                    engine::OptResMut<engine::Gamepads>& pads) {
    // Both devices are checked with no early return, so pressing both in one frame uses up both
    // presses and neither is left for the next screen.
    bool pressed = false;
    if (keys && keys.get().just_pressed(engine::KeyCode::Escape)) {
        keys->clear_just_pressed(engine::KeyCode::Escape);
        pressed = true;
    }
    if (pads && pads.get().any_just_pressed(engine::GamepadButton::Select)) {
        pads->clear_just_pressed(engine::GamepadButton::Select);
        pressed = true;
    }
    return pressed;
}

}  // namespace

LoadingCounts SharedLoadingStatus::read() const {
    // The counts are copied under the lock, so the three values a reader gets belong to the same
    // publish.
    std::lock_guard lock(shared_->mutex);
    return shared_->counts;
}

void SharedLoadingStatus::publish(std::uint64_t waiting, std::uint64_t known) const {
    std::lock_guard lock(shared_->mutex);
    // Counts calls of publish, raised under the same lock as the pipeline counts, so a new frame
    // number always comes with its own figures.
    ++shared_->counts.render_frames;
    shared_->counts.waiting_pipelines = waiting;
    shared_->counts.pipelines = known;
}

char loading_spinner(float seconds) {
    static constexpr char spinner[] = {'|', '/', '-', '\\'};
    // Five steps a second, a full turn every 0.8 s. At 1.3 s the product is 6.5, floored to 6, and
    // 6 % 4 picks '-'.
    const auto quarter = base::sat_cast<std::uint64_t>(std::floor(seconds * 5.0f));
    return spinner[quarter % 4];
}

std::string loading_text(float seconds, const std::string& status, const std::string& course_name) {
    return fmt::format("[{}] {}  {:.0f}s\n{}\nFirst load can take a minute. Esc: return to menu",
                       loading_spinner(seconds), status, seconds, course_name);
}

void setup_loading_panel(engine::Commands commands) {
    engine::UiNode panel;
    // Spawned hidden, once at startup; update_loading_text finds it by its LoadingPanel tag and
    // switches the display.
    panel.display = engine::Display::None;
    panel.position_type = engine::PositionType::Absolute;
    panel.right = engine::Val::px(20.0f);
    panel.bottom = engine::Val::px(75.0f);
    panel.width = engine::Val::percent(85.0f);
    panel.max_width = engine::Val::px(520.0f);
    panel.padding = engine::UiRect::all(engine::Val::px(16.0f));
    const engine::Entity root =
        commands
            .spawn(panel, engine::BackgroundColor{engine::Color::srgba(0.015f, 0.025f, 0.06f, 0.96f)},
                   engine::ZIndex{80}, LoadingPanel{})
            .id();
    commands
        .spawn(engine::UiNode{}, engine::Text("Loading track…"), engine::TextFont{{}, 20.0f},
               engine::TextColor{engine::Color::srgba(1.0f, 0.9f, 0.55f, 1.0f)}, LoadingText{})
        .set_parent(root);
}

void begin_race_loading(engine::Res<RaceRequest> request, engine::OptRes<GameContent> content,
                        engine::OptResMut<LoadingProgress> progress, engine::OptRes<SharedLoadingStatus> status,
                        engine::OptRes<engine::RealTime> clock, engine::Commands commands) {
    // Without both resources there is no progress to track, and advance_race_loading then skips
    // its minimum wait as well.
    if (progress && status) {
        LoadingProgress& p = *progress;
        p.active = true;
        p.started = now_of(clock);
        p.graphics_started.reset();
        // The counter runs on from earlier screens, so its value now is the base for counting the
        // frames of this wait.
        p.frame_at_start = status->read().render_frames;
        p.stable_frames = 0;
    }
    engine::log_info(log_target, "Race loading: preparing {}", course_name(content, request->course));
    const engine::Transform at =
        engine::Transform::from_xyz(0.0f, 50.0f, 100.0f).looking_at(glm::vec3{0.0f}, glm::vec3{0.0f, 1.0f, 0.0f});
    spawn_scene_camera(commands, *request, Screen::Loading, at);
}

void advance_race_loading(engine::Res<RaceRequest> request, engine::ResMut<CoursePreparation> preparation,
                          engine::OptResMut<engine::ButtonInput<engine::KeyCode>> keys,
                          engine::OptResMut<engine::Gamepads> pads, engine::OptRes<LoadingProgress> progress,
                          engine::OptRes<SharedLoadingStatus> status, engine::OptRes<engine::RealTime> clock,
                          engine::ResMut<engine::NextState<Screen>> next) {
    // Written before the early returns below, so the course is already being prepared while the
    // minimum wait runs.
    preparation->requested = request->course;
    if (escape_pressed(keys, pads)) {
        next->set(Screen::Menu);
        return;
    }
    if (progress && status) {
        const LoadingProgress& p = *progress;
        const std::uint64_t frames = status->read().render_frames;
        // Two separate conditions: enough time since the start, and enough frames actually
        // rendered. A long stall can satisfy the first, but not the second.
        if (!p.started || now_of(clock) - *p.started < minimum_loading_time) return;
        // The saturating sum stays at its maximum where a plain one could wrap to a small number
        // and pass at once.
        if (frames < base::saturating_add(p.frame_at_start, minimum_loading_frames)) return;
    }
    // The lookup also marks the course as most recently used, so an eviction takes the other one
    // first. A course that failed is never found; the screen then stays, with the failure text,
    // until the player leaves.
    if (find_prepared_course(*preparation, request->course)) next->set(Screen::Race);
}

std::shared_ptr<const PreparedCourse> take_race_course(CoursePreparation& preparation, const RaceRequest& request,
                                                       engine::NextState<Screen>& next) {
    auto prepared = find_prepared_course(preparation, request.course);
    // A miss sends the player back to the loading screen, and the caller gets a null pointer that
    // it must not use as a course.
    if (!prepared) next.set(Screen::Loading);
    return prepared;
}

void log_graphics_preparation(engine::ResMut<LoadingProgress> progress, engine::Res<SharedLoadingStatus> status,
                              engine::OptRes<engine::RealTime> clock) {
    LoadingProgress& p = *progress;
    const Instant now = now_of(clock);
    p.active = true;
    // Coming from the loading screen the start is kept, so the seconds run on. After a restart,
    // which clears it, they begin again here.
    if (!p.started) p.started = now;
    p.graphics_started = now;
    const LoadingCounts counts = status->read();
    // These counts are the baseline: the frame already rendered is not judged, only those after
    // it.
    p.seen_frame = counts.render_frames;
    p.seen_waiting = counts.waiting_pipelines;
    p.seen_pipelines = counts.pipelines;
    p.stable_frames = 0;
    engine::log_info(log_target, "Race loading: preparing graphics; first-load shader compilation may take longer");
}

void update_loading_text(engine::Res<engine::State<Screen>> screen, engine::Res<RaceRequest> request,
                         engine::OptRes<GameContent> content, engine::Res<CoursePreparation> preparation,
                         engine::Res<SharedLoadingStatus> status, engine::ResMut<LoadingProgress> progress,
                         engine::OptRes<TrackSpawnJob> track_job, engine::OptRes<ItemBoxJob> box_job,
                         engine::OptRes<engine::RealTime> clock,
                         engine::Query<engine::UiNode, engine::With<LoadingPanel>> panels,
                         engine::Query<engine::Text, engine::With<LoadingText>> texts) {
    const LoadingCounts counts = status->read();
    // The presence of either job resource means the track or its item boxes are still being
    // spawned.
    const bool spawning = static_cast<bool>(track_job) || static_cast<bool>(box_job);
    const Instant now = now_of(clock);
    LoadingProgress& p = *progress;
    // Overwrites the values the tests below compare with, so it may run only after them.
    const auto see = [&] {
        p.seen_frame = counts.render_frames;
        p.seen_waiting = counts.waiting_pipelines;
        p.seen_pipelines = counts.pipelines;
    };
    switch (screen->get()) {
        case Screen::Menu:
        case Screen::Restart:
            // Leaving for the menu or a restart ends the wait and clears both start times, so the
            // next race cannot inherit them.
            p.active = false;
            p.started.reset();
            p.graphics_started.reset();
            break;
        case Screen::Loading: break;
        case Screen::Race:
            if (!p.active) break;
            if (spawning) {
                // What is still being spawned can bring new pipelines, so quiet frames before its
                // end do not count.
                p.stable_frames = 0;
                if (counts.render_frames != p.seen_frame) see();
            } else if (counts.render_frames == p.seen_frame) {
                // no new rendered frame to judge
            } else if (counts.waiting_pipelines != 0 || counts.pipelines != p.seen_pipelines) {
                // A pending pipeline or a changed total starts the count afresh. With 40 known and
                // 2 waiting, then 42 and 0, then 42 and 0 again, the second frame still resets
                // because the total moved; the third is the first stable one.
                p.stable_frames = 0;
                see();
            } else {
                // Saturating, so the 8-bit counter cannot wrap back to 0.
                p.stable_frames = base::saturating_add<std::uint8_t>(p.stable_frames, 1);
                see();
                if (p.stable_frames >= settled_frames) {
                    engine::log_info(log_target, "Race loading: ready after {:.1f}s (graphics {:.1f}s); {} graphics pipelines",
                                     seconds_since(p.started, now), seconds_since(p.graphics_started, now),
                                     counts.pipelines);
                    // The display is worked out after the switch, so the panel disappears in this
                    // same run.
                    p.active = false;
                }
            }
            break;
    }

    const engine::Display display = p.active ? engine::Display::Flex : engine::Display::None;
    for (engine::Mut<engine::UiNode> node : panels) {
        // Written only on a change, which leaves the node untouched in the many frames where the
        // panel stays as it is.
        if (node.get().display != display) node->display = display;
    }
    if (!p.active) return;

    std::string state;
    if (screen->get() == Screen::Loading) {
        state = course_preparation_text(*preparation, request->course);
        // The course is cached, but the minimum time or frame count is not reached yet.
        if (state.empty()) state = "Preparing graphics…";
    } else {
        // Only the race gets here: the menu and restart cleared active and have returned above.
        state = spawning ? "Building track and racers…" : "Preparing graphics…";
    }
    const std::string text =
        loading_text(static_cast<float>(seconds_since(p.started, now)), state, course_name(content, request->course));
    for (engine::Mut<engine::Text> t : texts) {
        // The text changes only with a spinner step, a new rounded second or a new status, so many
        // frames write nothing.
        if (t.get().value != text) t->value = text;
    }
}

void publish_loading_counts(engine::Res<SharedLoadingStatus> status, engine::OptRes<engine::RenderStats> stats,
                            engine::Local<std::uint64_t> seen_frames) {
    // A frame number already seen is not published again. Otherwise one rendered frame could be
    // counted as several stable ones and the panel would close too early.
    if (!stats || stats->frames == *seen_frames) return;
    *seen_frames = stats->frames;
    status->publish(stats->programs_pending, stats->programs);
}

void register_loading_screen(engine::App& app) {
    // Both resources go in first because the systems below take them as required parameters.
    app.insert_resource(SharedLoadingStatus{});
    app.insert_resource(LoadingProgress{});
    app.add_systems(engine::Startup, ENGINE_SYSTEM(setup_loading_panel));
    app.add_systems(engine::OnEnter(Screen::Race), ENGINE_SYSTEM(log_graphics_preparation));
    // Placed after the two spawn systems so that it looks at the spawn jobs once these have had
    // their turn in the frame.
    app.add_systems(engine::Update, ENGINE_SYSTEM(update_loading_text)
                                        .after(spawn_track_scenery)
                                        .after(spawn_item_boxes));
    app.add_systems(engine::PostRender, ENGINE_SYSTEM(publish_loading_counts));
}

}  // namespace dunevar::game::loading
