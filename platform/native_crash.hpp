#pragma once
// The native-crash handler of the running system (signals on POSIX, the
// unhandled-exception filter on Windows). Installed by install_crash_reporting.

#include <filesystem>

namespace platform {

// Reports go to last-error.log and startup.log in `settings_folder`.
void install_native_crash_handler(const std::filesystem::path& settings_folder);

}  // namespace platform
