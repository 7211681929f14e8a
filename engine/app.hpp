#pragma once
// The application: one world, its schedules, states and events, and the
// frame loop. A frame runs Startup (first frame only), then the event
// buffers turn over, then First, PreUpdate, the state transitions, Update,
// PostUpdate and Last, then the render backend (when one is set), then
// PostRender. A window or a headless loop drives frames through the runner.

#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/events.hpp"
#include "engine/schedule.hpp"
#include "engine/state.hpp"
#include "engine/world.hpp"

namespace engine {

// Sent by any system to end the run; the app's exit code is the first
// non-zero code sent in the frame, else 0.
struct AppExit {
    int code = 0;
};

class App;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual void build(App& app) = 0;
};

// Draws a frame from the world after PostUpdate. The renderer plugs in here;
// tests run without one.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual void render(World& world) = 0;
};

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    World& world() { return world_; }

    template <typename... S>
    App& add_systems(ScheduleLabel label, S&&... systems) {
        Schedule& s = schedule(label);
        (s.add(std::forward<S>(systems)), ...);
        return *this;
    }
    // The schedule with this label, created empty when missing.
    Schedule& schedule(ScheduleLabel label);
    // Runs a schedule when it exists.
    void run_schedule(ScheduleLabel label);

    App& add_plugin(Plugin& plugin) {
        plugin.build(*this);
        return *this;
    }
    template <typename P>
        requires std::is_base_of_v<Plugin, std::decay_t<P>>
    App& add_plugin(P&& plugin) {
        plugin.build(*this);
        return *this;
    }

    template <typename T>
    App& insert_resource(T value) {
        world_.insert_resource(std::move(value));
        return *this;
    }
    template <typename T>
    App& init_resource() {
        world_.init_resource<T>();
        return *this;
    }

    // Registers Events<E> and turns its buffers over every frame.
    template <typename E>
    App& add_event() {
        if (world_.has_resource<Events<E>>()) return *this;
        world_.insert_resource(Events<E>{});
        event_updates_.push_back([](World& w) {
            if (Events<E>* e = w.resource_ptr<Events<E>>()) e->update();
        });
        return *this;
    }

    // Registers state S with its first value; OnEnter(initial) runs in the
    // first frame. Called again before the first frame, it changes the first
    // value.
    template <typename S>
    App& init_state(S initial) {
        if (State<S>* existing = world_.resource_ptr<State<S>>()) {
            assert(!started_ && "init_state after the first frame: use NextState");
            existing->value_ = initial;
            return *this;
        }
        world_.insert_resource(State<S>(initial));
        world_.insert_resource(NextState<S>{});
        transitions_.push_back([entered = false](App& app) mutable {
            app.apply_transition<S>(entered);
        });
        return *this;
    }

    // Who drives the frames; the default runs frames until an exit.
    App& set_runner(std::function<int(App&)> runner) {
        runner_ = std::move(runner);
        return *this;
    }
    App& set_render_backend(std::unique_ptr<RenderBackend> backend) {
        renderer_ = std::move(backend);
        return *this;
    }
    RenderBackend* render_backend() { return renderer_.get(); }

    // One frame.
    void update();
    // Set once a frame has sent AppExit.
    std::optional<int> exit_code() const { return exit_code_; }
    // Hands control to the runner; returns the exit code.
    int run();

private:
    template <typename S>
    void apply_transition(bool& entered);
    void collect_exit();

    World world_;
    std::vector<std::pair<ScheduleLabel, std::unique_ptr<Schedule>>> schedules_;
    std::vector<std::function<void(World&)>> event_updates_;
    std::vector<std::function<void(App&)>> transitions_;
    std::function<int(App&)> runner_;
    std::unique_ptr<RenderBackend> renderer_;
    std::vector<Entity> scoped_;  // scratch for state-scoped despawns
    std::uint64_t exit_cursor_ = 0;
    std::optional<int> exit_code_;
    bool started_ = false;
};

template <typename S>
void App::apply_transition(bool& entered) {
    State<S>* state = world_.resource_ptr<State<S>>();
    NextState<S>* next = world_.resource_ptr<NextState<S>>();
    if (!state || !next) return;
    if (!entered) {
        entered = true;
        run_schedule(OnEnter(state->get()));
        return;
    }
    if (!next->pending_) return;
    S to = *next->pending_;
    next->pending_.reset();
    S from = state->value_;
    if (to == from) return;

    run_schedule(OnExit(from));
    scoped_.clear();
    if (const Storage<StateScoped<S>>* marks = world_.find_storage<StateScoped<S>>()) {
        for (std::uint32_t d = 0; d < marks->size(); ++d)
            if (marks->at(d).value == from) scoped_.push_back(marks->entities()[d]);
    }
    world_.despawn_recursive_all(scoped_);
    if (Mut<State<S>> s = world_.resource_mut<State<S>>()) s->value_ = to;
    run_schedule(OnEnter(to));
}

}  // namespace engine
