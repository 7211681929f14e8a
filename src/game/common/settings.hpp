#pragma once
// The player's persistent game options and their file, settings.ini in the
// settings folder: one "key=value" line per option, numbers only. Reading
// never fails (what cannot be read keeps its default); each value is
// clamped or mapped as it is read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "wire/race_records.hpp"

namespace dunevar::game {

using network::AiDifficulty;
using network::LapRule;
using network::StarTarget;

inline constexpr std::string_view settings_file_name = "settings.ini";

struct GameSettings {
    // Persistent, in file order.
    float speed_mph = 400;  // speed cap, 200..20000
    bool road_lock = true;
    float drift = 1.0f;        // factor, 0..1.5
    float stunt_boost = 1.0f;  // factor, 0..2
    float music = 0.8f;        // volume, 0..1
    bool finish_music = true;  // victory music after the finish
    bool performance = false;  // graphics performance mode
    StarTarget permanent_star = StarTarget::Off;
    LapRule laps = network::lap_rule::TrackDefault{};  // Count is 1..99
    AiDifficulty ai_difficulty = AiDifficulty::Normal;
    // The settings panel's, never written.
    std::uint64_t selected_row = 0;
    bool panel_open = false;
    bool panel_toggled = false;  // opened or closed during this frame

    bool operator==(const GameSettings&) const = default;
};

// The settings from a file's text; lines that do not hold a known key and
// a finite number are skipped.
GameSettings parse_settings(std::string_view text);
// The ten persistent lines.
std::string settings_text(const GameSettings& settings);

// settings.ini of the folder; the defaults when it cannot be read or is not
// UTF-8.
GameSettings load_settings(const std::filesystem::path& folder);
// settings.ini of the settings folder.
GameSettings load_settings();

// Writes settings.tmp in the folder (created with its parents) and renames
// it over settings.ini. A failure is printed to standard error as
// "dunevar: saving settings: {}"; the settings in memory stay as they are.
void save_settings(const GameSettings& settings, const std::filesystem::path& folder);
// Into the settings folder.
void save_settings(const GameSettings& settings);

}  // namespace dunevar::game
