#pragma once
// The rules around a race: checking a race configuration, stepping the lap,
// Star-target and difficulty settings through their values, and the labels
// of the lap rules.

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/lobby_records.hpp"
#include "wire/race_records.hpp"

namespace dunevar::race {

using network::AiDifficulty;
using network::LapRule;
using network::RaceConfig;
using network::StarTarget;

// Course in range and not a battle arena; speed 200..20000 MPH, drift
// 0..1.5 and stunt 0..2, all finite.
bool validate_race_config(const RaceConfig& config, std::size_t course_count);

// The next target in the settings order; Host is offered only with a host.
StarTarget cycle_star_target(StarTarget current, std::int32_t delta, bool has_host);

AiDifficulty cycle_ai_difficulty(AiDifficulty current, std::int32_t delta);

// Steps through track default (0), 1..99 laps and infinite (100), wrapping.
LapRule cycle_lap_rule(const LapRule& rule, std::int32_t delta);

bool lap_rule_valid(const LapRule& rule);

// "Track default", the lap count, or "Infinite (no finish)".
std::string lap_rule_label(const LapRule& rule);

}  // namespace dunevar::race
