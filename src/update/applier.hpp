#pragma once
// The update applier: a copy of the game started with "--apply-update" and a
// staged job file. It waits for the game to end, checks everything again,
// swaps the new executables in with a backup and a roll-back, logs the
// outcome to "last-update.log" and starts the game again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace dunevar::update {

struct ApplySettings {
    std::filesystem::path settings_folder;  // holds "updates" and "last-update.log"
    std::string public_key_hex;             // the key the job's manifest must be signed with
    std::chrono::milliseconds wait_limit{60000};  // for the game's process to end
    // Moves a file; the default is the file system's rename.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // Starts the game again without waiting for it; the default spawns it.
    std::function<base::Status(const std::filesystem::path& program, std::span<const std::string> args,
                               const std::filesystem::path& working_dir)>
        start;
};

// The settings folder, the build's release key, 60 s, rename and spawn; an
// error when there is no settings folder.
base::Result<ApplySettings> default_apply_settings();

// Applies the staged job at `job_path`. Errors before the game has ended are
// returned at once; from the install decision on every outcome is logged,
// the folder is marked complete and the game restarted, and the error (if
// any) is returned afterwards. A job whose `current` is not an absolute
// ".exe" path is never started.
base::Status apply_update_job(std::string_view job_path);
base::Status apply_update_job(std::string_view job_path, const ApplySettings& settings);

// Copies `executable` (the running program by default) beside the job as
// "apply-update.exe" and starts it with "--apply-update" and the job path,
// without a console window and without waiting.
base::Status launch_update_applier(const std::filesystem::path& job_path);
base::Status launch_update_applier(const std::filesystem::path& job_path, const std::filesystem::path& executable);

}  // namespace dunevar::update
