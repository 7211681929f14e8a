#pragma once
// The game's side of the updater: the check started at start-up, the
// status line in the lower left corner that reports it, and installing a
// staged update once the player is in the menu and offline (the applier is
// started and the game closes; the applier restarts it).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "engine/app.hpp"
#include "engine/commands.hpp"
#include "engine/events.hpp"
#include "engine/query.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/ui_node.hpp"
#include "game/common/network_client.hpp"
#include "game/common/resources.hpp"
#include "game/common/screen.hpp"
#include "update/update_message.hpp"

namespace dunevar::game {

inline constexpr std::string_view updating_log_target = "dunevar::game::updating";

// The updater's two entry points; tests put harmless ones here.
struct UpdateLauncher {
    // Starts the worker on a thread of its own with the sending end.
    std::function<void(base::Sender<update::UpdateMessage>)> start_worker;
    // Starts the applier for a staged job file without waiting for it.
    std::function<base::Status(const std::filesystem::path&)> start_applier;
};
// The updater's worker thread and applier launch.
UpdateLauncher default_update_launcher();

struct UpdaterStatus {
    // The worker's messages; none when no check started and after its final
    // message. The channel guards itself, and only this resource's systems
    // on the frame's thread touch the receiving end.
    std::optional<base::Receiver<update::UpdateMessage>> receiver;
    std::optional<double> hide_at;  // wall-clock elapsed seconds from which the line is hidden
    std::string text;
    std::optional<std::string> staged_job;  // the job file of Ready
    bool sticky = false;                    // a non-empty text stays shown without a time limit
};

struct UpdateText {};  // the status line's text node

// No check in a screenshot run (DUNEVAR_SHOT present, even empty) nor when
// an argument is exactly "--no-update-once"; otherwise the worker starts
// and the status reads "Checking for updates...".
UpdaterStatus begin_update_check(bool shot_run, const std::vector<std::string>& args, const UpdateLauncher& launcher);

// Start-up: the check and the hidden status line.
void start_update_check(engine::Commands commands, engine::Res<GameArguments> args,
                        engine::Res<UpdateLauncher> launcher);

// One message of the worker at `now` (wall-clock elapsed seconds).
void handle_update_message(UpdaterStatus& status, update::UpdateMessage message, double now);

// Whether the line is shown at `now`.
bool update_line_shown(const UpdaterStatus& status, double now);

// Every frame on every screen: the worker's waiting messages, the staged
// job's installation in the menu when offline (which asks the app to exit),
// and the status line.
void update_updater_status(engine::ResMut<UpdaterStatus> status, engine::Res<engine::RealTime> time,
                           engine::Res<engine::State<Screen>> screen, engine::OptRes<NetworkClient> client,
                           engine::Res<UpdateLauncher> launcher, engine::EventWriter<engine::AppExit> exit,
                           engine::Query<engine::Text, engine::UiNode, engine::With<UpdateText>> lines);

}  // namespace dunevar::game
