#pragma once
// The per-user settings folder and the two log files every part of the
// program may append to.

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace platform {

// Computed afresh on every call; the folder is not created here.
//   LOCALAPPDATA/DUNEVAR, else APPDATA/DUNEVAR, else XDG_CONFIG_HOME/dunevar,
//   else the home folder joined with ".config/dunevar": HOME, else
//   USERPROFILE, else the account's home in the user database.
// With none of them there is no settings folder: an error, never a folder
// below whatever the working folder happens to be.
base::Result<std::filesystem::path> resolve_settings_folder();

// Every file of the settings folder is written without following a symbolic
// link planted at its name, and nothing but a regular file is written to.

// Appends the line and "\n" to startup.log, which must already exist.
// Failures are ignored.
void append_startup_log(std::string_view line);

// Appends the report and "\n\n" to last-error.log, creating the file (not
// the folder). Failures are ignored.
void write_last_error(std::string_view report);

}  // namespace platform
