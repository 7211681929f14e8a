/*
 * Checks race settings against their limits and steps single settings around a ring of choices,
 * forward or back. A lap rule is stepped as one number: 0 for the track default, 1 to 99 for a
 * count and 100 for endless laps. setting_value and cycle_lap_rule must agree on that mapping.
 * validate_race_config does not look at the lap rule, which lap_rule_valid checks on its own.
 */
#include "race/race_config.hpp"

#include <array>
#include <cmath>
#include <span>

#include "base/arith.hpp"

namespace dunevar::race {

namespace {

// The cartridge course list's four battle arenas.
constexpr std::array<std::uint64_t, 4> battle_arenas{16, 17, 18, 19};

constexpr std::int64_t infinite_laps_value = 100;

// Both ends count as inside; NaN and infinities are refused.
bool finite_within(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

std::int64_t setting_value(const LapRule& rule) {
    if (const auto* count = std::get_if<network::lap_rule::Count>(&rule)) return count->laps;
    if (std::holds_alternative<network::lap_rule::Infinite>(rule)) return infinite_laps_value;
    return 0;
}

StarTarget cycle_in(std::span<const StarTarget> order, StarTarget current, std::int32_t delta) {
    const auto len = static_cast<std::int64_t>(order.size());
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < len; ++i) {
        // A value missing from the order counts as position 0: Host without a host steps on by 1
        // from Off to Humans.
        if (order[static_cast<std::size_t>(i)] == current) at = i;
    }
    // The Euclidean remainder is never negative, so a step of -1 from position 0 in a list of 4
    // gives 3.
    return order[static_cast<std::size_t>(base::rem_euclid<std::int64_t>(at + delta, len))];
}

}  // namespace

bool validate_race_config(const RaceConfig& config, std::size_t course_count) {
    if (config.course >= course_count) return false;
    for (std::uint64_t arena : battle_arenas) {
        if (config.course == arena) return false;
    }
    return finite_within(config.speed, 200.0f, 20000.0f) && finite_within(config.drift, 0.0f, 1.5f) &&
           finite_within(config.stunt, 0.0f, 2.0f);
}

StarTarget cycle_star_target(StarTarget current, std::int32_t delta, bool has_host) {
    static constexpr std::array<StarTarget, 4> without_host{StarTarget::Off, StarTarget::Humans, StarTarget::Ai,
                                                            StarTarget::Everyone};
    static constexpr std::array<StarTarget, 5> with_host{StarTarget::Off, StarTarget::Everyone, StarTarget::Humans,
                                                         StarTarget::Ai, StarTarget::Host};
    return has_host ? cycle_in(with_host, current, delta) : cycle_in(without_host, current, delta);
}

AiDifficulty cycle_ai_difficulty(AiDifficulty current, std::int32_t delta) {
    const std::int64_t index = static_cast<std::int64_t>(current) + delta;
    // The mask wraps both ways, -1 to 3 and 4 to 0, which relies on there being four difficulties
    // numbered 0 to 3.
    return static_cast<AiDifficulty>(index & 3);
}

LapRule cycle_lap_rule(const LapRule& rule, std::int32_t delta) {
    // The ring has 101 values: one step back from the track default gives 100, endless laps, and
    // one step on from there gives 101, which wraps to 0.
    const std::int64_t v = base::rem_euclid<std::int64_t>(setting_value(rule) + delta, infinite_laps_value + 1);
    if (v == 0) return network::lap_rule::TrackDefault{};
    if (v == infinite_laps_value) return network::lap_rule::Infinite{};
    return network::lap_rule::Count{static_cast<std::uint32_t>(v)};
}

bool lap_rule_valid(const LapRule& rule) {
    if (const auto* count = std::get_if<network::lap_rule::Count>(&rule)) {
        return count->laps >= 1 && count->laps <= 99;
    }
    return true;
}

std::string lap_rule_label(const LapRule& rule) {
    if (const auto* count = std::get_if<network::lap_rule::Count>(&rule)) return std::to_string(count->laps);
    if (std::holds_alternative<network::lap_rule::Infinite>(rule)) return "Infinite (no finish)";
    return "Track default";
}

}  // namespace dunevar::race
