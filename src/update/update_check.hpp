#pragma once
// The update check: a worker thread's job that cleans finished staging
// folders, fetches and verifies the signed manifest, downloads and verifies
// a newer release into a fresh staging folder, writes its job file and
// reports through UpdateMessages.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "update/https_get.hpp"
#include "update/manifest.hpp"
#include "update/update_message.hpp"

namespace dunevar::update {

using UpdateSender = base::Sender<UpdateMessage>;

struct CheckSettings {
    std::filesystem::path settings_folder;  // holds "updates"
    std::string public_key_hex;             // the key manifests must be signed with
    UpdateHost host;
    TransferLimits limits;
};

// The settings folder, the build's release key and update host, and the
// fixed transfer limits; an error when there is no settings folder.
base::Result<CheckSettings> default_check_settings();

// Sends Status texts, then UpToDate or Ready and returns success, or returns
// the error that ended the check. With `force` a release that is not newer
// is staged too.
base::Status check_for_update(UpdateSender& tx, bool force, const CheckSettings& settings);

// Thread bodies: run the check and turn an error into Failed with its full
// text; the sending end is dropped when they return, closing the channel.
void run_update_check_worker(UpdateSender tx);
void run_update_probe_worker(UpdateSender tx, bool force);
void run_update_probe_worker(UpdateSender tx, bool force, const CheckSettings& settings);

// Starts run_update_check_worker on a detached thread.
void spawn_update_worker(UpdateSender tx);

// Removes every staging folder in `updates` that holds the "complete" marker,
// deleting its "apply-update.exe" first; a folder whose applier copy cannot
// be deleted stays. Links are never followed out of `updates`.
void remove_finished_updates(const std::filesystem::path& updates);

struct DownloadProgress {
    const Asset* asset;
    std::uint64_t last_percent = 101;  // above any percent, so the first chunk reports
    UpdateSender* tx;
    const Release* release;
};

// Sends "Downloading DUNEVAR {version}: {percent}%" when the whole percent
// changes; a closed channel is ignored.
void send_download_progress(DownloadProgress& progress, std::uint64_t received);

}  // namespace dunevar::update
