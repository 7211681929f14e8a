#pragma once
// The native-crash handler of the running system (signals on POSIX, the
// unhandled-exception filter on Windows). Installed by install_crash_reporting.

#include <filesystem>
#include <optional>

namespace platform {

// Reports go to last-error.log and startup.log in `settings_folder`; without
// a settings folder nothing is written.
void install_native_crash_handler(const std::optional<std::filesystem::path>& settings_folder);

}  // namespace platform
