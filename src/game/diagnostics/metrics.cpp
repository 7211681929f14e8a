/*
 * Keeps a running total of the miles driven and shows it with the frame rate and the ping.
 * accumulate_odometer adds each counted frame's distance to the Odometer resource;
 * update_metrics_text reads the same resource for the strip and saves the total once it differs
 * enough from saved_miles. The stored total has to be loaded into that resource before driving
 * counts, or the next save would replace it with a sum begun at zero.
 */
#include "game/diagnostics/metrics.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/parse.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "engine/color.hpp"
#include "game/common/overlay_text.hpp"
#include "game/online/multiplayer_client.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::game {
namespace {

constexpr double fps_window = 0.5;     // wall-clock seconds per frame-rate sample
constexpr float save_interval = 5.0f;  // between save checks during a race
constexpr double unsaved_limit = 1e-6;  // miles; smaller changes are not worth a write
// Limits what one frame can add, so a long hitch is not counted as distance at full length.
constexpr float longest_counted_frame = 0.05f;
constexpr float units_to_mph = 0.35f;

// Reconnecting is tested first, so it is shown whether or not a connection object still exists.
std::string ping_text(const NetworkClient* client) {
    if (client && client->reconnecting) return "reconnecting";
    if (!client || !client->connection) return "offline";
    return fmt::format("{} ms", ping_ms(client->connection->session.transport.rtt()));
}

}  // namespace

// Unusable text gives 0, which keeps a NaN or an infinity from spreading into every later sum.
double parse_total_miles(std::string_view text) {
    const std::optional<double> v = base::parse_f64(text);
    if (!v || !std::isfinite(*v) || *v < 0.0) return 0.0;
    return *v;
}

// Eight decimals resolve steps finer than unsaved_limit, so a change large enough to be saved also
// shows in the text.
std::string total_miles_text(double miles) { return base::fixed(miles, 8); }

Odometer load_total_miles(const std::filesystem::path& folder) {
    Odometer odometer;
    auto bytes = platform::read_file(folder / total_miles_file_name);
    if (!bytes.ok()) return odometer;
    const std::string_view text(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
    if (!base::is_valid_utf8(text)) return odometer;
    // Both fields get the same value, so nothing counts as unsaved right after loading.
    odometer.total_miles = odometer.saved_miles = parse_total_miles(text);
    return odometer;
}

Odometer load_total_miles() {
    auto folder = platform::resolve_settings_folder();
    if (!folder.ok()) return Odometer{};
    return load_total_miles(folder.value());
}

// Does not touch the odometer; the caller updates saved_miles, and only when this succeeds.
base::Status save_total_miles(double miles, const std::filesystem::path& folder) {
    TRY_STATUS(platform::create_folder_all(folder));
    const std::string text = total_miles_text(miles);
    const std::filesystem::path path = folder / total_miles_file_name;
    std::filesystem::path staging = path;
    staging.replace_extension("tmp");
    return platform::replace_file_durably(path, staging,
                                          {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Speed is in miles per hour, so seconds are divided by 3600. A velocity of 200 units along one
// axis is 70 mph; with dt 0.1 only 0.05 seconds count, which gives about 0.00097 miles. The
// product is taken in double because such small steps are added to a large total.
double odometer_increment(glm::vec3 velocity, float dt) {
    const float speed = std::fabs(std::sqrt((velocity.x * velocity.x + velocity.y * velocity.y) +
                                            velocity.z * velocity.z)) * units_to_mph;
    const float counted = std::min(dt, longest_counted_frame);
    return (static_cast<double>(counted) * static_cast<double>(speed)) / 3600.0;
}

// Any single obstacle stops the count: course set-up, loading, a lost connection, the countdown or
// a respawn.
bool odometer_counts(const OdometerGate& gate) {
    if (gate.course_spawning || gate.loading_active || gate.reconnecting) return false;
    if (!(gate.race_clock >= 0.0f)) return false;  // the countdown runs; a NaN clock counts nothing
    // A NaN respawn time compares false and so does not stop the count, unlike a NaN clock.
    return !(gate.respawning > 0.0f);
}

void spawn_metrics_text(engine::Commands commands) {
    engine::UiNode node;
    node.left = engine::Val::percent(34.0f);
    node.bottom = engine::Val::px(55.0f);
    node.padding = engine::UiRect::axes(engine::Val::px(10.0f), engine::Val::px(6.0f));
    spawn_overlay_text(commands, std::move(node), 17.0f, engine::Color::srgba(0.01f, 0.02f, 0.05f, 0.72f), 5,
                       MetricsText{});
}

void accumulate_odometer(engine::Res<engine::Time> time, engine::OptRes<ActiveRace> active_race,
                         engine::OptRes<NetworkClient> client, engine::OptRes<loading::TrackSpawnJob> track_job,
                         engine::OptRes<loading::ItemBoxJob> box_job, engine::OptRes<loading::LoadingProgress> loading,
                         engine::ResMut<Odometer> odometer) {
    const race::Race* race = active_race ? &active_race->race : nullptr;
    // The kart is looked up by index below, so an empty list has to be turned away first.
    if (!race || race->karts.empty()) return;
    const race::RaceKart& kart = race->karts[race::focus_kart(*race)];
    OdometerGate gate;
    // Either job's mere presence as a resource means that the course is still being built.
    gate.course_spawning = track_job || box_job;
    gate.loading_active = loading && loading->active;
    gate.reconnecting = client && client->reconnecting;
    gate.race_clock = race->clock;
    gate.respawning = kart.respawning;
    if (!odometer_counts(gate)) return;
    odometer->total_miles += odometer_increment(kart.vel, time->delta_secs());
}

void update_metrics_text(engine::Res<engine::RealTime> time, engine::Res<engine::State<Screen>> screen,
                         engine::OptRes<NetworkClient> client, engine::ResMut<Odometer> odometer,
                         engine::Query<engine::Text, engine::UiNode, engine::With<MetricsText>> strips) {
    Odometer& o = *odometer;
    o.window_seconds += time->delta_secs_f64();
    o.window_frames += 1;
    o.save_timer += time->delta_secs();
    if (o.window_seconds >= fps_window) {
        // 30 frames in exactly half a second give 60.
        o.fps = static_cast<double>(o.window_frames) / o.window_seconds;
        o.window_seconds = 0.0;
        o.window_frames = 0;
    }

    const bool racing = screen->get() == Screen::Race;
    // Outside a race the check runs every frame, so the last stretch is saved soon after the race
    // screen is left. The comparison with saved_miles keeps this from writing the file each time.
    if (o.save_timer >= save_interval || !racing) {
        o.save_timer = 0.0f;
        // A failed write is tried again at the next check.
        if (!(std::fabs(o.total_miles - o.saved_miles) < unsaved_limit)) {
            auto folder = platform::resolve_settings_folder();
            // saved_miles moves only after the write succeeds, so a failure leaves the difference
            // standing.
            if (folder.ok() && save_total_miles(o.total_miles, folder.value()).ok()) o.saved_miles = o.total_miles;
        }
    }

    const std::string text = fmt::format("{} FPS  |  {} total mi  |  Ping {}", base::fixed(o.fps, 0),
                                         base::fixed(o.total_miles, 2), ping_text(client ? &*client : nullptr));
    const engine::Display display = racing ? engine::Display::Flex : engine::Display::None;
    for (auto [t, node] : strips) {
        // The text is set even while the strip is hidden, whereas the display value is written
        // only on a change.
        t->value = text;
        if (node.get().display != display) node->display = display;
    }
}

}  // namespace dunevar::game
