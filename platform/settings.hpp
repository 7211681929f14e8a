#pragma once
// The per-user settings folder and the two log files every part of the
// program may append to.

#include <filesystem>
#include <string_view>

namespace platform {

// Computed afresh on every call; the folder is not created here.
//   LOCALAPPDATA/DUNEVAR, else APPDATA/DUNEVAR, else XDG_CONFIG_HOME/dunevar,
//   else (HOME, else USERPROFILE, else "") joined with ".config/dunevar".
std::filesystem::path resolve_settings_folder();

// Appends the line and "\n" to startup.log, which must already exist.
// Failures are ignored.
void append_startup_log(std::string_view line);

// Appends the report and "\n\n" to last-error.log, creating the file (not
// the folder). Failures are ignored.
void write_last_error(std::string_view report);

}  // namespace platform
