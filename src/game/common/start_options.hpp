#pragma once
// The game's start options from the environment: the screenshot run and its
// switches, and the first course, vehicle and sky. Variables read as text
// count as unset when their value is not UTF-8; the switches only test
// presence.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "world/car_entry.hpp"

namespace dunevar::game {

// A variable's value; nothing when it is not defined.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

struct ShotOptions {
    std::string prefix;                  // DUNEVAR_SHOT: file-name prefix of the captures
    std::vector<std::uint32_t> frames;   // DUNEVAR_SHOT_FRAMES, default "120"
    bool window = false;                 // DUNEVAR_SHOT_WINDOW
    bool menu = false;                   // DUNEVAR_SHOT_MENU
    bool resize = false;                 // DUNEVAR_SHOT_RESIZE
    std::optional<std::string> menu_cycle;  // DUNEVAR_SHOT_MENU_CYCLE
};

struct StartOptions {
    std::optional<ShotOptions> shot;  // a screenshot run
    bool settings_panel = false;      // DUNEVAR_SHOT_SETTINGS
    std::optional<std::string> course;  // DUNEVAR_COURSE
    std::optional<std::string> sky;     // DUNEVAR_SKY
    bool classic_sky = false;           // DUNEVAR_CLASSIC_SKY
    std::optional<std::string> car;     // DUNEVAR_CAR
};

StartOptions read_start_options(const EnvLookup& env);

// An unsigned decimal number with an optional leading "+", capped at the
// last course; nothing (the default) for anything else or no courses.
std::optional<std::uint64_t> course_option(std::string_view text, std::size_t course_count);
// "day" 1, "cosmic" 2, "classic" 3 (exactly); otherwise classic (3) when
// DUNEVAR_CLASSIC_SKY is set, else automatic (0).
std::uint8_t sky_option(const std::optional<std::string>& sky, bool classic_sky);
// The first catalogue entry whose id or display name equals the text with
// ASCII letters folded; 0 when none does.
std::uint64_t car_option(std::string_view text, std::span<const world::CarEntry> cars);
// Comma-separated frame numbers; pieces are trimmed and those that are not
// unsigned 32-bit numbers skipped.
std::vector<std::uint32_t> shot_frames_option(std::string_view text);

}  // namespace dunevar::game
