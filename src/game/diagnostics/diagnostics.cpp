/*
 * Gathers facts about the run into a text panel and a shorter, periodic log line.
 * setup_diagnostics_overlay starts the hardware report and spawns the text node;
 * update_diagnostics_text then handles the key, measures the frame rate, logs, and fills the panel
 * while it is visible. What has to last between frames is kept in the system's local
 * DiagnosticsState. The formatting functions work only from the values passed to them, and the
 * network line is shared by the log and the panel.
 */
#include "game/diagnostics/diagnostics.hpp"

#include <fmt/format.h>

#include "base/build_info.hpp"
#include "base/text.hpp"
#include "engine/color.hpp"
#include "engine/log.hpp"
#include "game/common/overlay_text.hpp"
#include "game/diagnostics/launch_log.hpp"
#include "game/online/multiplayer_client.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::game {
namespace {

constexpr double fps_window = 1.0;     // wall-clock seconds per frame-rate sample
constexpr double log_interval = 5.0;   // wall-clock seconds between log lines

// Adapter information is optional, so a null pointer gives a single line in place of the three.
std::string renderer_block(const engine::RenderAdapterInfo* adapter) {
    if (!adapter) return "Graphics adapter not available";
    return fmt::format("Selected renderer: {}\nDevice: {} | Backend: {}\nRenderer driver: {} {}", adapter->name,
                       engine::device_type_name(adapter->device_type), engine::backend_name(adapter->backend),
                       adapter->driver, adapter->driver_info);
}

// A missing folder becomes readable text here, so the panel can still be built.
std::string launch_log_path() {
    auto folder = platform::resolve_settings_folder();
    if (!folder.ok()) return "(no settings folder)";
    return platform::path_text(folder.value() / launch_log_name);
}

}  // namespace

std::string diagnostics_network_line(const NetworkClient& client) {
    if (!client.connection) return client.status;
    const ServerConnection& c = *client.connection;
    const network::ClientSession& s = c.session;
    const auto number = [](std::uint64_t v) { return std::to_string(v); };
    // Slots count from zero and players from one: slot 0 is shown as player 1. Without a slot the
    // optional stays empty and debug_optional formats it.
    const std::optional<std::uint64_t> player =
        s.slot ? std::optional<std::uint64_t>(*s.slot + 1) : std::nullopt;
    // A session without a lobby counts as not launched and reads "lobby/connecting".
    const bool launched = s.lobby && s.lobby->launched;
    return fmt::format("player {}, {} ms ping, server round {}, {} | room {} {}", base::debug_optional(player, number),
                       ping_ms(s.transport.rtt()), s.last_round, launched ? "racing/loading" : "lobby/connecting",
                       base::debug_optional(s.room, number), c.room_name);
}

// The hardware and update parts bring their own leading newline, so an empty one leaves no blank
// line in the panel.
std::string diagnostics_panel_text(const DiagnosticsFacts& f) {
    return fmt::format("DUNEVAR {} | F2 close\n{}{}\n{} FPS | Scene: {} | Performance: {} [F7]\n{}{}\n{}",
                       base::version_text, renderer_block(f.adapter),
                       f.hardware.empty() ? std::string() : "\n" + f.hardware, base::fixed(f.fps, 1),
                       screen_name(f.screen), f.performance ? "ON" : "OFF", f.network,
                       f.update.empty() ? std::string() : "\nUpdate: " + f.update, "Log: " + f.log_path);
}

// A null adapter alone does not ask for details; only diagnostics mode does so then.
bool hardware_details_wanted(bool diagnostics, const engine::RenderAdapterInfo* adapter) {
    if (diagnostics) return true;
    return adapter && adapter->device_type == engine::DeviceType::Cpu;
}

void setup_diagnostics_overlay(engine::Commands commands, engine::OptRes<engine::RenderAdapterInfo> adapter,
                               engine::Res<GameArguments> args) {
    // The same test decides in update_diagnostics_text whether the panel starts out visible, so a
    // diagnostics run gets both the details and the open panel.
    const bool details = hardware_details_wanted(diagnostics_requested(args->args), adapter ? &*adapter : nullptr);
    commands.insert_resource(hardware::start_hardware_report(details));

    engine::UiNode node;
    node.left = engine::Val::px(8.0f);
    node.top = engine::Val::px(8.0f);
    node.max_width = engine::Val::percent(95.0f);
    node.padding = engine::UiRect::all(engine::Val::px(12.0f));
    spawn_overlay_text(commands, std::move(node), 16.0f, engine::Color::srgba(0.015f, 0.025f, 0.04f, 0.96f), 100,
                       DiagnosticsText{});
}

void update_diagnostics_text(engine::ResMut<engine::ButtonInput<engine::KeyCode>> keys,
                             engine::Res<engine::RealTime> time, engine::Res<engine::State<Screen>> screen,
                             engine::Res<GameSettings> settings, engine::OptRes<NetworkClient> client,
                             engine::OptRes<engine::RenderAdapterInfo> adapter,
                             engine::OptRes<hardware::HardwareReport> report, engine::OptRes<UpdaterStatus> updater,
                             engine::Res<GameArguments> args, engine::Local<DiagnosticsState> state,
                             engine::Query<engine::Text, engine::UiNode, engine::With<DiagnosticsText>> panels) {
    DiagnosticsState& st = *state;
    // The optional is empty only in the first frame, when the arguments or the executable's name
    // decide. From then on F2 alone changes it.
    if (!st.visible) st.visible = diagnostics_requested(args->args);
    // This has to follow the line above, since the toggle dereferences the optional. F2 in the
    // very first frame flips the starting value.
    if (keys.get().just_pressed(engine::KeyCode::F2)) {
        st.visible = !*st.visible;
        // Clearing the press keeps systems that run later in the frame from reacting to the same
        // key.
        keys->clear_just_pressed(engine::KeyCode::F2);
    }

    st.window_seconds += time->delta_secs_f64();
    st.window_frames += 1;
    if (st.window_seconds >= fps_window) {
        // The rate is an average over the real length of the window: 61 frames in 1.02 seconds
        // give about 59.8. The window then restarts at zero, without carrying over the excess.
        st.fps = static_cast<float>(st.window_frames) / static_cast<float>(st.window_seconds);
        st.window_seconds = 0.0;
        st.window_frames = 0;
    }

    // Without a client resource, a default-constructed client supplies the status text.
    const NetworkClient fallback;
    const std::string network = diagnostics_network_line(client ? *client : fallback);
    const double elapsed = time->elapsed_secs_f64();
    if (elapsed - st.last_log >= log_interval) {
        // Storing the current time, and not the old time plus the interval, means that a long
        // stall is followed by one line and not by a burst. As last_log starts at 0, the first
        // line waits until five seconds have elapsed.
        st.last_log = elapsed;
        engine::log_info(diagnostics_log_target, "Diagnostics: {} FPS, scene {}, performance {}, {}",
                         base::fixed(st.fps, 1), screen_name(screen->get()), settings->performance, network);
    }

    const bool visible = *st.visible;
    const engine::Display display = visible ? engine::Display::Flex : engine::Display::None;
    std::optional<std::string> text;
    for (auto [t, node] : panels) {
        // The display value is written only when it differs, so a frame without a toggle leaves
        // the node alone.
        if (node.get().display != display) node->display = display;
        if (!visible) continue;
        // Built for the first visible panel and reused for further ones. A hidden panel costs
        // neither the formatting nor the folder lookup for the log path.
        if (!text) {
            DiagnosticsFacts facts;
            facts.adapter = adapter ? &*adapter : nullptr;
            if (report) facts.hardware = report->text;
            facts.fps = st.fps;
            facts.screen = screen->get();
            facts.performance = settings->performance;
            facts.network = network;
            if (updater) facts.update = updater->text;
            facts.log_path = launch_log_path();
            text = diagnostics_panel_text(facts);
        }
        if (t.get().value != *text) t->value = *text;
    }
}

}  // namespace dunevar::game
