/*
 * Carries an update check from start-up to installation, with all progress held in UpdaterStatus.
 * begin_update_check opens a channel, gives the sending end to the worker and keeps the receiving
 * end in the status. update_updater_status drains that channel, and handle_update_message turns
 * each message into text, a display time or a staged job. The job then waits in the status until
 * the player is offline in the menu, when it is handed to the applier and the app is asked to
 * exit. The visible line is derived from the status last, so it reflects whatever the same run
 * changed.
 */
#include "game/updating/updating.hpp"

#include <algorithm>
#include <type_traits>

#include "base/build_info.hpp"
#include "engine/color.hpp"
#include "engine/log.hpp"
#include "game/common/overlay_text.hpp"
#include "game/common/start_options.hpp"
#include "platform/files.hpp"
#include "update/applier.hpp"
#include "update/update_check.hpp"

namespace dunevar::game {
namespace {

constexpr double failure_shown_for = 5.0;  // seconds a failure text stays

constexpr std::string_view checking_text = "Checking for updates...";

// Merges the call operators of several lambdas so that std::visit picks one by the type of the
// message. The template arguments are deduced from the braces, and a message type that no lambda
// accepts is a compile error.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

void fail_visibly(UpdaterStatus& status, std::string text, double now) {
    status.text = std::move(text);
    status.sticky = false;
    status.hide_at = now + failure_shown_for;
}

}  // namespace

UpdateLauncher default_update_launcher() {
    UpdateLauncher launcher;
    launcher.start_worker = [](base::Sender<update::UpdateMessage> tx) { update::spawn_update_worker(std::move(tx)); };
    launcher.start_applier = [](const std::filesystem::path& job) { return update::launch_update_applier(job); };
    return launcher;
}

UpdaterStatus begin_update_check(bool shot_run, const std::vector<std::string>& args, const UpdateLauncher& launcher) {
    UpdaterStatus status;
    // The default status has no receiver and an empty text, so update_updater_status neither polls
    // nor shows a line.
    if (shot_run) return status;
    if (std::find(args.begin(), args.end(), "--no-update-once") != args.end()) return status;
    auto [tx, rx] = base::channel<update::UpdateMessage>();
    if (launcher.start_worker) launcher.start_worker(std::move(tx));
    status.receiver.emplace(std::move(rx));
    status.text = std::string(checking_text);
    status.sticky = true;
    return status;
}

void start_update_check(engine::Commands commands, engine::Res<GameArguments> args,
                        engine::Res<UpdateLauncher> launcher) {
    commands.insert_resource(begin_update_check(process_env("DUNEVAR_SHOT").has_value(), args->args, *launcher));
    engine::UiNode node;
    node.left = engine::Val::px(16.0f);
    node.bottom = engine::Val::px(12.0f);
    node.max_width = engine::Val::percent(90.0f);
    node.padding = engine::UiRect::all(engine::Val::px(8.0f));
    // The UpdateText marker is how the query in update_updater_status finds this node again.
    spawn_overlay_text(commands, std::move(node), 16.0f, engine::Color::srgba(0.02f, 0.03f, 0.05f, 0.9f), 90,
                       UpdateText{});
}

// A StatusMessage only swaps the text. The other three end the check by resetting the receiver,
// which stops further polling.
void handle_update_message(UpdaterStatus& status, update::UpdateMessage message, double now) {
    std::visit(Overloaded{
                   [&](update::StatusMessage& m) { status.text = std::move(m.text); },
                   [&](update::UpToDate&) {
                       status.text = "Up to date";
                       status.sticky = false;
                       // The test in update_line_shown is strict, so a hide_at equal to now hides
                       // the line at once.
                       status.hide_at = now;
                       status.receiver.reset();
                       engine::log_info(updating_log_target, "Updater: build {} is current.", base::version_text);
                   },
                   [&](update::Ready& m) {
                       status.text = "Update ready; it will install when you return to the menu.";
                       // sticky is left as begin_update_check set it, so this text stays up until
                       // the job is installed.
                       status.staged_job = std::move(m.job_path);
                       status.receiver.reset();
                       engine::log_info(updating_log_target, "Updater: signed update verified; waiting for the menu.");
                   },
                   [&](update::Failed& m) {
                       // The player gets a fixed sentence; the worker's own reason goes only to
                       // the log.
                       fail_visibly(status, "Update check unavailable. Playing the current version.", now);
                       status.receiver.reset();
                       engine::log_warn(updating_log_target, "Updater: keeping current build: {}", m.text);
                   },
               },
               message);
}

bool update_line_shown(const UpdaterStatus& status, double now) {
    // Empty text wins over sticky, and a text that is neither sticky nor timed counts as hidden.
    if (status.text.empty()) return false;
    if (status.sticky) return true;
    return status.hide_at && now < *status.hide_at;
}

void update_updater_status(engine::ResMut<UpdaterStatus> status, engine::Res<engine::RealTime> time,
                           engine::Res<engine::State<Screen>> screen, engine::OptRes<NetworkClient> client,
                           engine::Res<UpdateLauncher> launcher, engine::EventWriter<engine::AppExit> exit,
                           engine::Query<engine::Text, engine::UiNode, engine::With<UpdateText>> lines) {
    const double now = time->elapsed_secs_f64();
    if (status.get().receiver) {
        // Everything already waiting, taken first: the final message drops
        // the receiver, and what arrived before it must still be handled.
        std::vector<update::UpdateMessage> waiting;
        for (auto m = status->receiver->try_recv(); m.ok(); m = status->receiver->try_recv())
            waiting.push_back(std::move(*m.value));
        for (update::UpdateMessage& m : waiting) handle_update_message(*status, std::move(m), now);
    }

    const bool offline = !client || !client->connection;
    if (screen->get() == Screen::Menu && offline && status.get().staged_job) {
        // The job leaves the status before the launch, so a failed launch is not retried on every
        // frame and a successful one is not repeated while the exit is pending.
        const std::string job = std::move(*status->staged_job);
        status->staged_job.reset();
        // An empty start_applier becomes a failed Status and so takes the same path as a launch
        // error.
        const base::Status started = launcher->start_applier ? launcher->start_applier(platform::path_from_text(job))
                                                             : base::fail("no update applier");
        if (started.ok()) {
            status->text = "Installing update and restarting...";
            exit.send(engine::AppExit{0});
        } else {
            engine::log_warn(updating_log_target, "Updater helper failed: {}", started.error().short_form());
            fail_visibly(*status, "Update could not be installed. Playing the current version.", now);
        }
    }

    const bool shown = update_line_shown(status.get(), now);
    const engine::Display display = shown ? engine::Display::Flex : engine::Display::None;
    for (auto [text, node] : lines) {
        // Text and display are compared first and written only when they differ.
        if (text.get().value != status.get().text) text->value = status.get().text;
        if (node.get().display != display) node->display = display;
    }
}

}  // namespace dunevar::game
