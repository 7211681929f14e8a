/*
 * Reads the start options through a lookup function, so that the same code serves the process
 * environment and any other source of values. Apart from the frame list, read_start_options keeps
 * text as it was given; the course, sky and car functions turn that text into numbers when given
 * the catalogue data they need.
 */
#include "game/common/start_options.hpp"

#include <algorithm>

#include "base/parse.hpp"
#include "base/utf8.hpp"
#include "platform/env.hpp"

namespace dunevar::game {
namespace {

std::optional<std::string> text_var(const EnvLookup& env, const char* name) {
    std::optional<std::string> value = env(name);
    if (value && !base::is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// Even a value of "0" turns a switch on.
bool defined(const EnvLookup& env, const char* name) { return env(name).has_value(); }

}  // namespace

std::optional<std::string> process_env(const char* name) { return platform::env_var(name); }

StartOptions read_start_options(const EnvLookup& env) {
    StartOptions o;
    // The variables read in this branch have no effect without a prefix; the settings panel switch
    // below works either way.
    if (std::optional<std::string> prefix = text_var(env, "DUNEVAR_SHOT")) {
        ShotOptions shot;
        shot.prefix = std::move(*prefix);
        // The default replaces an unset list only; a list that is set but holds no valid number
        // gives no frames.
        shot.frames = shot_frames_option(text_var(env, "DUNEVAR_SHOT_FRAMES").value_or("120"));
        shot.window = defined(env, "DUNEVAR_SHOT_WINDOW");
        shot.menu = defined(env, "DUNEVAR_SHOT_MENU");
        shot.resize = defined(env, "DUNEVAR_SHOT_RESIZE");
        shot.menu_cycle = text_var(env, "DUNEVAR_SHOT_MENU_CYCLE");
        o.shot = std::move(shot);
    }
    o.settings_panel = defined(env, "DUNEVAR_SHOT_SETTINGS");
    o.course = text_var(env, "DUNEVAR_COURSE");
    o.sky = text_var(env, "DUNEVAR_SKY");
    o.classic_sky = defined(env, "DUNEVAR_CLASSIC_SKY");
    o.car = text_var(env, "DUNEVAR_CAR");
    return o;
}

std::optional<std::uint64_t> course_option(std::string_view text, std::size_t course_count) {
    const std::optional<std::uint64_t> value = base::parse_u64(text);
    // Without the zero test, course_count - 1 would wrap round. With 8 courses, "12" gives 7.
    if (!value || course_count == 0) return std::nullopt;
    return std::min<std::uint64_t>(*value, course_count - 1);
}

std::uint8_t sky_option(const std::optional<std::string>& sky, bool classic_sky) {
    // An unset sky equals none of these strings and so falls through to the switch.
    if (sky == "day") return 1;
    if (sky == "cosmic") return 2;
    if (sky == "classic") return 3;
    return classic_sky ? 3 : 0;
}

std::uint64_t car_option(std::string_view text, std::span<const world::CarEntry> cars) {
    const auto match = std::find_if(cars.begin(), cars.end(), [text](const world::CarEntry& car) {
        return world::same_car_id(car.id, text) || world::same_car_id(car.display_name, text);
    });
    return match == cars.end() ? 0 : static_cast<std::uint64_t>(match - cars.begin());
}

std::vector<std::uint32_t> shot_frames_option(std::string_view text) {
    std::vector<std::uint32_t> frames;
    while (true) {
        const std::size_t comma = text.find(',');
        // "10, x,30" gives 10 and 30; order and duplicates are kept.
        if (const auto n = base::parse_u32(base::trim_unicode_space(text.substr(0, comma)))) frames.push_back(*n);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return frames;
}

}  // namespace dunevar::game
