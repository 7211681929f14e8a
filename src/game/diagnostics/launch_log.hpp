#pragma once
// What ties a game run to its diagnostics: the launch log that copies every
// log event of the run into last-launch.log, and the diagnostics switch.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/log.hpp"
#include "platform/arguments.hpp"

namespace dunevar::game {

inline constexpr std::string_view launch_log_name = "last-launch.log";

// A layer writing default lines without colour to last-launch.log in the
// folder (created with its parents, the file truncated); null when either
// fails, and logging goes on without it.
std::unique_ptr<engine::LogLayer> create_launch_log_layer(const std::filesystem::path& folder);
// In the settings folder; null without one.
std::unique_ptr<engine::LogLayer> create_launch_log_layer();

// True when an argument is exactly "--diagnostics", or when the
// executable's file name contains "diagnostics" in any letter case.
bool diagnostics_requested(const platform::Arguments& args, const std::optional<std::filesystem::path>& executable);
bool diagnostics_requested(const platform::Arguments& args);

}  // namespace dunevar::game
