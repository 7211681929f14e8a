/*
 * Runs one update check from start to finish and reports it through a channel. check_for_update
 * drives the steps in order: clean old folders, fetch and verify the manifest, compare build
 * numbers, download and verify the executables, then write the job file and send Ready. Each step
 * returns early on error, so Ready is sent only after the files have been verified and the job
 * written. The worker functions wrap this and turn errors into a Failed message, since a detached
 * thread has no caller to return them to.
 */
#include "update/update_check.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/build_info.hpp"
#include "base/thread.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/executable_path.hpp"
#include "platform/process.hpp"
#include "platform/settings.hpp"
#include "update/job.hpp"
#include "update/staged_executable.hpp"

namespace dunevar::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view manifest_path = "/dunevar/latest.json";

// Covers paths taken from a manifest, which must stay under "/dunevar/"; the 9 is the length of
// that prefix.
base::Status check_request_path(std::string_view path) {
    if (path.size() < 9 || path.substr(0, 9) != "/dunevar/" || path.find("..") != std::string_view::npos)
        return base::fail("invalid update request path");
    return base::ok();
}

base::Result<std::vector<std::uint8_t>> fetch_manifest(const CheckSettings& s) {
    std::vector<std::uint8_t> body;
    const ChunkSink keep = [&](std::span<const std::uint8_t> chunk) -> base::Status {
        body.insert(body.end(), chunk.begin(), chunk.end());
        return base::ok();
    };
    // The sink appends to body by reference; if the transfer fails, the partial body is discarded
    // with the error.
    TRY_STATUS(https_get(s.host, manifest_path, manifest_limit, s.limits, keep));
    return body;
}

// Creates the staging folder and makes sure it is a folder of its own, not
// a link that would carry the download somewhere else.
base::Status make_staging_folder(const fs::path& staging) {
    TRY_STATUS(platform::create_folder_all(staging));
    std::error_code ec;
    const auto st = fs::symlink_status(staging, ec);
    if (ec) return platform::io_error(ec);
    // symlink_status reports a link as a link, so a link to a folder fails this test although its
    // target is a folder.
    if (!fs::is_directory(st)) return base::fail("update staging folder is not a plain folder");
    return base::ok();
}

base::Status download_asset(const CheckSettings& s, UpdateSender& tx, const Release& release, const Asset& asset,
                            const fs::path& file_path) {
    // Truncating matters when a folder of the same name is left from an earlier run: old bytes
    // must not remain behind the new ones.
    TRY_ASSIGN(auto file, platform::OutputFile::open(file_path, platform::OutputFile::Mode::CreateOrTruncate));
    TRY_STATUS(check_request_path(asset.path));
    DownloadProgress progress{&asset, 101, &tx, &release};
    std::uint64_t received = 0;
    const ChunkSink write = [&](std::span<const std::uint8_t> chunk) -> base::Status {
        TRY_STATUS(file.write_all(chunk));
        // Counted after the write succeeds, so progress covers written bytes only.
        received += chunk.size();
        send_download_progress(progress, received);
        return base::ok();
    };
    // The manifest's size serves as the transfer limit here; verify_staged_executable later
    // demands that exact length, which also catches a short body.
    TRY_STATUS(https_get(s.host, asset.path, asset.size, s.limits, write));
    TRY_STATUS(file.sync());
    // Closed before the check below opens the same path again, so the check reads the file as it
    // was stored, not the chunks as they arrived.
    TRY_STATUS(file.close());
    return verify_staged_executable(file_path, asset);
}

base::Result<Job> build_job(const fs::path& staging, std::vector<std::uint8_t> manifest) {
    Job job;
    job.parent_pid = platform::current_process_id();
    auto current = platform::executable_path();
    if (!current) return base::fail("cannot locate the running executable");
    job.current = std::move(*current);
    std::error_code ec;
    job.working_dir = fs::current_path(ec);
    if (ec) return platform::io_error(ec);
    // Dropping "--no-update-once" keeps it from being handed on to the restarted game.
    job.args = collect_forwarded_args(platform::current_process_arguments());
    job.staging = staging;
    job.manifest = std::move(manifest);
    return job;
}

}  // namespace

base::Result<CheckSettings> default_check_settings() {
    TRY_ASSIGN(fs::path folder, platform::resolve_settings_folder());
    return CheckSettings{std::move(folder), std::string(release_public_key), default_update_host(), {}};
}

void remove_finished_updates(const fs::path& updates) {
    std::error_code ec;
    // Folders are collected first and removed later, because changing a directory while iterating
    // over it leaves the iteration's results unspecified. A missing updates folder sets ec and
    // gives an empty list.
    std::vector<fs::path> candidates;
    for (fs::directory_iterator it(updates, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status: a link to a folder elsewhere is never entered.
        std::error_code entry_ec;
        const auto st = it->symlink_status(entry_ec);
        if (!entry_ec && fs::is_directory(st)) candidates.push_back(it->path());
    }
    for (const fs::path& folder : candidates) {
        // A folder without the marker is left alone, as it may belong to an update still in
        // progress. A failed status query is not a regular file either, so it also skips the
        // folder.
        if (!fs::is_regular_file(fs::symlink_status(folder / "complete", ec))) continue;
        // The applier goes first: if remove_all met a locked applier, it might already have
        // deleted the marker, and later runs would then pass over the folder.
        const fs::path applier = folder / "apply-update.exe";
        if (fs::exists(fs::symlink_status(applier, ec))) {
            // Still running (or otherwise locked): try again next time.
            if (!fs::remove(applier, ec) || ec) continue;
        }
        // Removes links inside as links; their targets stay untouched.
        fs::remove_all(folder, ec);
    }
}

void send_download_progress(DownloadProgress& progress, std::uint64_t received) {
    // Integer division rounds down: with a size of 1000, 509 bytes give 50 and 510 give 51. The
    // size must not be 0, which check_asset ensures with its minimum of 2; its 256 MiB maximum
    // keeps the product far from overflow.
    const std::uint64_t percent = received * 100 / progress.asset->size;
    if (percent == progress.last_percent) return;
    progress.last_percent = percent;
    progress.tx->send(StatusMessage{fmt::format("Downloading DUNEVAR {}: {}%", progress.release->version, percent)});
}

base::Status check_for_update(UpdateSender& tx, bool force, const CheckSettings& settings) {
    const fs::path updates = settings.settings_folder / "updates";
    remove_finished_updates(updates);
    tx.send(StatusMessage{"Checking for updates..."});

    TRY_ASSIGN(std::vector<std::uint8_t> manifest, fetch_manifest(settings));
    TRY_ASSIGN(const Release release, verify_release_manifest(manifest, settings.public_key_hex));
    // An equal number counts as up to date: build 120 skips releases 119 and 120 and stages 121.
    if (!force && release.release <= base::build_number) {
        tx.send(UpToDate{});
        return base::ok();
    }

    // Release 121 staged by process 4312 goes to "updates/121-4312", so two running games do not
    // write into the same folder.
    const fs::path staging = updates / fmt::format("{}-{}", release.release, platform::current_process_id());
    TRY_STATUS(make_staging_folder(staging));
    const WindowsRelease& w = release.windows;
    TRY_STATUS(download_asset(settings, tx, release, w.official, staging / "official.exe"));
    // When both entries describe one file, only official.exe is staged.
    if (!same_file(w.diagnostic, w.official))
        TRY_STATUS(download_asset(settings, tx, release, w.diagnostic, staging / "diagnostic.exe"));

    // Moving the manifest is fine here: release holds its own strings, not views into these bytes.
    // The job carries the exact bytes that were verified.
    TRY_ASSIGN(const Job job, build_job(staging, std::move(manifest)));
    TRY_ASSIGN(const std::string job_text, serialize_job(job));
    const fs::path job_path = staging / "job.json";
    TRY_STATUS(platform::replace_file_contents(
        job_path, std::span(reinterpret_cast<const std::uint8_t*>(job_text.data()), job_text.size())));
    // Earlier sends ignore a closed channel, but here a lost message would leave nobody to start
    // the staged job, so it becomes an error.
    if (!tx.send(Ready{platform::path_text(job_path)})) return base::fail("game closed before the update was ready");
    return base::ok();
}

void run_update_probe_worker(UpdateSender tx, bool force, const CheckSettings& settings) {
    base::Status result = base::ok();
    // Allocation, for one, can still throw past the Result type; catching here lets the receiver
    // hear of that as Failed too.
    try {
        result = check_for_update(tx, force, settings);
    } catch (const std::exception& e) {
        result = base::fail("update check stopped: {}", e.what());
    }
    if (!result.ok()) tx.send(Failed{result.error().short_form()});
}

void run_update_probe_worker(UpdateSender tx, bool force) {
    auto settings = default_check_settings();
    if (!settings) {
        tx.send(Failed{settings.error().short_form()});
        return;
    }
    // settings outlives this call, which runs the whole check before returning, so passing it by
    // reference is enough.
    run_update_probe_worker(std::move(tx), force, *settings);
}

void run_update_check_worker(UpdateSender tx) { run_update_probe_worker(std::move(tx), false); }

void spawn_update_worker(UpdateSender tx) {
    // The lambda must be mutable: a captured tx would otherwise be const and could not be moved
    // into the worker.
    base::spawn_detached([tx = std::move(tx)]() mutable { run_update_check_worker(std::move(tx)); });
}

}  // namespace dunevar::update
