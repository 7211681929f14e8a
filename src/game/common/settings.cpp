/*
 * Turns the game's options into lines of numbers and back. Loading finds the folder, reads the
 * bytes, checks that they are UTF-8 and hands them to parse_settings, which starts from the
 * defaults and lets apply_line overwrite one field per accepted line. Saving formats the complete
 * text first and then replaces the file by way of a staging file. The from_file and to_file
 * helpers have to agree with each other, since their numbers are the stored format.
 */
#include "game/common/settings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "base/arith.hpp"
#include "base/parse.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

namespace dunevar::game {
namespace {

namespace lap_rule = network::lap_rule;

// A plain cast of a negative or too large float to an unsigned type is undefined in C++, hence
// sat_cast.
std::uint32_t file_integer(float v) { return base::sat_cast<std::uint32_t>(v); }

// Compares exactly, so 1.5 or 4 gives Off and not the nearest choice.
StarTarget star_from_file(float v) {
    if (v == 1.0f) return StarTarget::Humans;
    if (v == 2.0f) return StarTarget::Ai;
    if (v == 3.0f) return StarTarget::Everyone;
    return StarTarget::Off;
}

// Host has no number of its own: it is written as 0 and reads back as Off.
int star_to_file(StarTarget t) {
    switch (t) {
        case StarTarget::Humans: return 1;
        case StarTarget::Ai: return 2;
        case StarTarget::Everyone: return 3;
        case StarTarget::Off:
        case StarTarget::Host: return 0;
    }
    return 0;
}

// 1 to 99 is a fixed count and 100 means endless; 0 and anything from 101 up give the track's
// default.
LapRule laps_from_file(float v) {
    const std::uint32_t n = file_integer(v);
    if (n >= 1 && n <= 99) return lap_rule::Count{n};
    if (n == 100) return lap_rule::Infinite{};
    return lap_rule::TrackDefault{};
}

// Count{5} is written as 5 and reads back the same. A Count above 99 would not survive the trip:
// Count{100} reads back as Infinite.
std::uint32_t laps_to_file(const LapRule& rule) {
    if (const auto* count = std::get_if<lap_rule::Count>(&rule)) return count->laps;
    if (std::holds_alternative<lap_rule::Infinite>(rule)) return 100;
    return 0;
}

// The cases have to match the enum's own values, because settings_text writes the difficulty with
// a plain cast.
AiDifficulty difficulty_from_file(float v) {
    switch (file_integer(v)) {
        case 0: return AiDifficulty::Easy;
        case 2: return AiDifficulty::Hard;
        case 3: return AiDifficulty::Expert;
        default: return AiDifficulty::Normal;
    }
}

// Keys are compared whole and untrimmed, so "music =1" changes nothing, while "music=3" stores 1.
// The value has to be finite, as std::clamp cannot bring a NaN into range.
void apply_line(GameSettings& s, std::string_view key, float v) {
    if (key == "speed_mph") s.speed_mph = std::clamp(v, 200.0f, 20000.0f);
    else if (key == "road_lock") s.road_lock = v != 0;
    else if (key == "drift") s.drift = std::clamp(v, 0.0f, 1.5f);
    else if (key == "stunt_boost") s.stunt_boost = std::clamp(v, 0.0f, 2.0f);
    else if (key == "music") s.music = std::clamp(v, 0.0f, 1.0f);
    else if (key == "finish_music") s.finish_music = v != 0;
    else if (key == "performance") s.performance = v != 0;
    else if (key == "permanent_star") s.permanent_star = star_from_file(v);
    else if (key == "laps") s.laps = laps_from_file(v);
    else if (key == "ai_difficulty") s.ai_difficulty = difficulty_from_file(v);
}

void report_save_failure(const base::Error& error) {
    std::fputs(fmt::format("dunevar: saving settings: {}\n", error.short_form()).c_str(), stderr);
}

}  // namespace

GameSettings parse_settings(std::string_view text) {
    GameSettings settings;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes all the remaining text, and the empty view then ends
        // the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Only a carriage return in front of a newline is dropped; on an unterminated last line it
        // stays in the value.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::optional<float> value = base::parse_f32(line.substr(eq + 1));
        if (!value || !std::isfinite(*value)) continue;
        // If a key appears twice, the later accepted line wins.
        apply_line(settings, line.substr(0, eq), *value);
    }
    return settings;
}

std::string settings_text(const GameSettings& s) {
    return fmt::format(
        "speed_mph={}\nroad_lock={}\ndrift={}\nstunt_boost={}\nmusic={}\nfinish_music={}\nperformance={}\n"
        "permanent_star={}\nlaps={}\nai_difficulty={}\n",
        base::display_f32(s.speed_mph), s.road_lock ? 1 : 0, base::display_f32(s.drift),
        base::display_f32(s.stunt_boost), base::display_f32(s.music), s.finish_music ? 1 : 0, s.performance ? 1 : 0,
        star_to_file(s.permanent_star), laps_to_file(s.laps), static_cast<int>(s.ai_difficulty));
}

GameSettings load_settings(const std::filesystem::path& folder) {
    auto bytes = platform::read_file(folder / settings_file_name);
    if (!bytes.ok()) return GameSettings{};
    // The view points into bytes, which therefore has to live until parsing is done.
    const std::string_view text(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
    if (!base::is_valid_utf8(text)) return GameSettings{};
    return parse_settings(text);
}

GameSettings load_settings() {
    auto folder = platform::resolve_settings_folder();
    if (!folder.ok()) return GameSettings{};
    return load_settings(folder.value());
}

void save_settings(const GameSettings& settings, const std::filesystem::path& folder) {
    if (auto made = platform::create_folder_all(folder); !made.ok()) return report_save_failure(made.error());
    const std::string text = settings_text(settings);
    const std::filesystem::path path = folder / settings_file_name;
    // The staging file lies beside its target, so the rename stays within one folder.
    std::filesystem::path staging = path;
    staging.replace_extension("tmp");
    auto written = platform::replace_file_durably(
        path, staging, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!written.ok()) report_save_failure(written.error());
}

void save_settings(const GameSettings& settings) {
    auto folder = platform::resolve_settings_folder();
    if (!folder.ok()) return report_save_failure(folder.error());
    save_settings(settings, folder.value());
}

}  // namespace dunevar::game
