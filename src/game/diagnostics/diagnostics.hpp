#pragma once
// The diagnostics panel (F2, top left, on every screen): the renderer's
// device and driver, the hardware report, the frame rate, the screen,
// performance mode, the multiplayer connection, the updater's status and
// where the launch log is. The same facts go to the log every five seconds.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/commands.hpp"
#include "engine/input.hpp"
#include "engine/query.hpp"
#include "engine/render_adapter.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/ui_node.hpp"
#include "game/common/network_client.hpp"
#include "game/common/resources.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"
#include "game/hardware/hardware_report.hpp"
#include "game/updating/updating.hpp"

namespace dunevar::game {

inline constexpr std::string_view diagnostics_log_target = "dunevar::game::diagnostics";

struct DiagnosticsText {};  // the panel's text node

// Kept by update_diagnostics_text from frame to frame.
struct DiagnosticsState {
    std::optional<bool> visible;  // decided in the first frame
    double window_seconds = 0.0;  // wall-clock seconds of the current frame-rate window
    std::uint32_t window_frames = 0;
    float fps = 0.0f;             // of the last completed one-second window
    double last_log = 0.0;        // wall-clock elapsed seconds of the last log line
};

// The client's status while not connected; else the player, ping, server
// round, race phase and room.
std::string diagnostics_network_line(const NetworkClient& client);

// What the panel shows, apart from the live values passed in.
struct DiagnosticsFacts {
    const engine::RenderAdapterInfo* adapter = nullptr;
    std::string hardware;  // the hardware report's text
    float fps = 0.0f;
    Screen screen = Screen::Menu;
    bool performance = false;
    std::string network;
    std::string update;    // the updater's status text
    std::string log_path;  // of last-launch.log
};
std::string diagnostics_panel_text(const DiagnosticsFacts& facts);

// Whether the hardware report gathers DirectX details in the background: in
// diagnostics mode, or when the renderer runs on a software adapter.
bool hardware_details_wanted(bool diagnostics, const engine::RenderAdapterInfo* adapter);

// Start-up: the hardware report and the hidden panel.
void setup_diagnostics_overlay(engine::Commands commands, engine::OptRes<engine::RenderAdapterInfo> adapter,
                               engine::Res<GameArguments> args);

// Every frame on every screen: F2 (consumed), the frame-rate window, the
// five-second log line and the panel.
void update_diagnostics_text(engine::ResMut<engine::ButtonInput<engine::KeyCode>> keys,
                             engine::Res<engine::RealTime> time, engine::Res<engine::State<Screen>> screen,
                             engine::Res<GameSettings> settings, engine::OptRes<NetworkClient> client,
                             engine::OptRes<engine::RenderAdapterInfo> adapter,
                             engine::OptRes<hardware::HardwareReport> report, engine::OptRes<UpdaterStatus> updater,
                             engine::Res<GameArguments> args, engine::Local<DiagnosticsState> state,
                             engine::Query<engine::Text, engine::UiNode, engine::With<DiagnosticsText>> panels);

}  // namespace dunevar::game
