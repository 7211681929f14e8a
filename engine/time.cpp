/*
 * Advances both frame clocks, the wall clock first because the game clock's step is cut from its
 * delta.
 */
#include "engine/time.hpp"

#include <algorithm>

namespace engine {

void update_time(ResMut<Time> time, ResMut<RealTime> real, Res<TimeSettings> settings) {
    Clock::time_point now = settings->clock ? settings->clock() : Clock::now();
    real->update_to(now);
    if (settings->fixed_step) {
        time->advance_by(*settings->fixed_step);
    } else {
        // With the default cap, a stall of 2 s moves the game clock by 250 ms.
        time->advance_by(std::min(real.get().delta(), settings->max_delta));
    }
}

void TimePlugin::build(App& app) {
    app.insert_resource(settings_);
    app.init_resource<Time>();
    app.init_resource<RealTime>();
    app.add_systems(First, ENGINE_SYSTEM(update_time));
}

}  // namespace engine
