/*
 * Drives the program frame by frame until an exit code is known, unless a runner takes over. Each
 * frame ends by collecting exit events, so a frame in which one is sent still runs to its end.
 * Looking up a schedule creates it when missing, while running a missing one does nothing.
 */
#include "engine/app.hpp"

namespace engine {

App::App() { add_event<AppExit>(); }

App::~App() {
    // Systems (and the state they keep) go before the world they point into.
    schedules_.clear();
    renderer_.reset();
}

Schedule& App::schedule(ScheduleLabel label) {
    for (auto& [l, s] : schedules_)
        if (l == label) return *s;
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    schedules_.emplace_back(label, std::make_unique<Schedule>());
    return *schedules_.back().second;
}

void App::run_schedule(ScheduleLabel label) {
    for (auto& [l, s] : schedules_) {
        if (l == label) {
            s->run(world_);
            return;
        }
    }
}

void App::update() {
    if (!started_) {
        started_ = true;
        run_schedule(Startup);
    }
    for (auto& turn_over : event_updates_) turn_over(world_);
    run_schedule(First);
    run_schedule(PreUpdate);
    for (auto& transition : transitions_) transition(*this);
    run_schedule(Update);
    run_schedule(PostUpdate);
    run_schedule(Last);
    if (renderer_) renderer_->render(world_);
    run_schedule(PostRender);
    collect_exit();
}

void App::collect_exit() {
    const Events<AppExit>* exits = world_.resource<Events<AppExit>>();
    if (!exits) return;
    std::optional<int> code;
    for (const AppExit& e : exits->since(exit_cursor_)) {
        // A later code replaces only a zero: 0, 3, 5 gives 3.
        if (!code || (*code == 0 && e.code != 0)) code = e.code;
    }
    exit_cursor_ = exits->next_id();
    if (code && (!exit_code_ || (*exit_code_ == 0 && *code != 0))) exit_code_ = code;
}

int App::run() {
    if (runner_) return runner_(*this);
    while (!exit_code_) update();
    return *exit_code_;
}

}  // namespace engine
