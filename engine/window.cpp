/*
 * Registers the window events and the exit condition, spawns the primary window if the settings
 * hold one, and handles close requests in Last.
 */
#include "engine/window.hpp"

#include "engine/query.hpp"

namespace engine {

namespace {

// A close request despawns the window; with the primary one gone the app
// ends when the settings say so.
void close_requested_windows(World& world, Local<std::uint64_t> cursor) {
    const Events<WindowCloseRequested>* requests = world.resource<Events<WindowCloseRequested>>();
    const ExitCondition* condition = world.resource<ExitCondition>();
    if (!requests) return;
    // Copied out first, so the event list is not being read while despawns change the world.
    std::vector<Entity> closing;
    for (const WindowCloseRequested& r : requests->since(*cursor)) closing.push_back(r.window);
    *cursor = requests->next_id();
    for (Entity e : closing) {
        // A window requested twice in one batch is already gone the second time, so it cannot send
        // a second exit.
        if (!world.alive(e)) continue;
        // Read before the despawn, which takes the marker away.
        bool primary = world.has<PrimaryWindow>(e);
        world.despawn(e);
        if (primary && condition && *condition == ExitCondition::OnPrimaryClosed)
            if (Mut<Events<AppExit>> exits = world.resource_mut<Events<AppExit>>())
                exits->send(AppExit{0});
    }
}

}  // namespace

void WindowPlugin::build(App& app) {
    app.add_event<WindowCloseRequested>();
    app.add_event<WindowResized>();
    app.insert_resource(settings_.exit_condition);
    if (settings_.primary_window) app.world().spawn(*settings_.primary_window, PrimaryWindow{});
    app.add_systems(Last, system(close_requested_windows).named("engine::close_requested_windows"));
}

}  // namespace engine
