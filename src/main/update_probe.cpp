/*
 * Runs one update check on a detached worker thread and turns the messages it sends back into
 * report lines and a final status. The calling thread waits on the channel until a closing message
 * arrives: up to date, ready or failed. The lines then go to the log file and to the print
 * service, and the status is returned last, so a failed check still leaves a report. A timeout, a
 * closed channel or a failed marker write returns earlier, without a log.
 */
#include "main/update_probe.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/build_info.hpp"
#include "base/fault.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::main {
namespace {

namespace fs = std::filesystem;

base::Error channel_error(base::RecvError error) {
    if (error == base::RecvError::Timeout) return base::Error("timed out waiting on channel");
    return base::Error("channel is empty and sending half is closed");
}

}  // namespace

base::Status run_update_probe(const Arguments& args, const Services& services) {
    const bool download = platform::has_arg(args, "--update-probe-download");
    // The sender moves into the worker and none stays on this side, so the channel closes as soon
    // as the worker is done with it.
    auto [sender, receiver] = base::channel<update::UpdateMessage>();
    try {
        // Detached: a worker stuck on the network must not hold up the exit.
        // A fault in the worker ends only its thread (reported, sender
        // dropped), and the probe fails on the closed channel.
        std::thread([worker = services.update_probe_worker, to = std::move(sender), download]() mutable {
            try {
                worker(std::move(to), download);
            } catch (...) {
                base::report_escaped(std::current_exception());
            }
        }).detach();
    } catch (const std::system_error& e) {
        base::fault(fmt::format("could not start the update probe thread: {}", e.what()));
    }

    std::vector<std::string> lines{fmt::format("Installed build {} ({})", base::version_text, base::build_number)};
    std::optional<base::Status> outcome;
    while (!outcome) {
        // The timeout covers one wait, not the whole check: with a limit of 30 seconds, a status
        // message every 20 seconds keeps the loop going.
        auto received = receiver.recv_for(services.update_probe_timeout);
        if (!received.ok()) return channel_error(received.error);
        update::UpdateMessage& message = *received.value;
        if (auto* status = std::get_if<update::StatusMessage>(&message)) {
            lines.push_back(std::move(status->text));
        } else if (std::holds_alternative<update::UpToDate>(message)) {
            lines.emplace_back("Signed latest release verified; installed build is current.");
            outcome = base::ok();
        } else if (auto* ready = std::get_if<update::Ready>(&message)) {
            lines.push_back(fmt::format("Signed release downloaded and verified: {}", ready->job_path));
            if (download) {
                {
                    // The marker sits in the staging folder: never written through a link there.
                    TRY_STATUS(platform::replace_file_contents(
                        platform::path_from_text(ready->job_path).parent_path() / "complete", "probe complete"));
                }
            }
            outcome = base::ok();
        } else if (auto* failed = std::get_if<update::Failed>(&message)) {
            lines.push_back(fmt::format("Update check failed: {}", failed->text));
            // Kept as the outcome instead of returned here, so that the failure line above still
            // reaches the log and the printout.
            outcome = base::Status(base::Error(failed->text));
        }
    }

    TRY_ASSIGN(const fs::path folder, platform::resolve_settings_folder());
    TRY_STATUS(platform::create_folder_all(folder));
    TRY_STATUS(platform::replace_file_contents(folder / "update-probe.log", fmt::format("{}", fmt::join(lines, "\n"))));
    for (const std::string& line : lines) services.print(line + "\n");
    return std::move(*outcome);
}

}  // namespace dunevar::main
