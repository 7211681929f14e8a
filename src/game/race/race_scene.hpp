#pragma once
// Entering a race: the rules that turn the menu's request (or the server's
// configuration) and the prepared course into the race world and its scene.
// The choices are functions of their own so that they can be tried without
// a scene; the set-up system puts them together.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/commands.hpp"
#include "engine/world.hpp"
#include "game/cars/car_models.hpp"
#include "game/common/settings.hpp"
#include "kart/race_kart.hpp"
#include "network/client_session.hpp"
#include "race/race.hpp"
#include "world/car_entry.hpp"

namespace dunevar::game {

inline constexpr float race_countdown = 3.0f;  // seconds before the start
inline constexpr std::size_t race_opponents = 7;

// The sky of a race: the automatic mode gives the cosmic sky on the courses
// set in space and the day sky elsewhere; the other modes stay.
std::uint8_t race_sky_mode(std::uint64_t course, std::uint8_t requested);

// The seed of a course's generated sky.
std::uint64_t sky_seed(std::uint64_t course);

// "Custom sky track" for course 22, "Custom Pacific coast" for 23, else the
// course source's name for the course's game.
std::string race_game_label(std::uint64_t course, std::string_view game_name);
// "{name}  ({game label})".
std::string race_course_label(std::string_view name, std::string_view game_label);

// Fog distances of the race camera.
std::pair<float, float> race_fog_range(std::uint64_t course);

// The cars of a local race: seven opponents drawn with `seed`, the player's
// car in the eighth grid slot (or last when fewer opponents came).
std::vector<std::size_t> race_lineup(std::span<const world::CarEntry> catalogue, std::size_t car, std::uint64_t seed);

// A local race's roster: each car's stats at the speed setting.
std::vector<kart::RaceEntry> local_roster(std::span<const std::size_t> lineup,
                                          std::span<const world::CarEntry> catalogue, float speed_mph);

// An online race's roster: every configured car by its id, byte for byte,
// with the configured stats. Nothing when an id is not in the catalogue.
std::optional<std::vector<kart::RaceEntry>> online_roster(const network::RaceConfig& config,
                                                          std::span<const world::CarEntry> catalogue);

// DUNEVAR_SHOT_NODE: an unsigned decimal (optional leading "+").
std::optional<std::uint64_t> shot_start_node(std::optional<std::string_view> text);

// The permanent-Star mask of a local race (bit slot & 7), cut to the karts
// that exist.
std::uint8_t local_star_mask(network::StarTarget target, std::size_t player, std::size_t karts);

// Laps, difficulty, permanent Star, drift and stunt of a local race.
void apply_local_race_rules(race::Race& race, const GameSettings& settings);

// The same from the server, with the local slot made the human focus kart;
// with the lobby known, only slots that race (computer drivers on, or a
// member sitting there) stay active.
void apply_online_race_rules(race::Race& race, const network::ClientSession& session);

// Entering Race: turns the prepared course into the race scene and the race
// world (sky, lights, course and item-box builds, cars, shadows, camera, HUD,
// effects, ActiveRace, music). Without a prepared course the game goes back
// to Loading and nothing is spawned.
void setup_race_scene(engine::World& world);

// A race car entity for kart k: placed at its display pose, with its model
// and (unless it is a character) its exhaust flames.
engine::Entity spawn_race_car(engine::Commands& commands, const race::Race& race, std::size_t k,
                              const world::CarEntry& entry, ModelStores stores);

}  // namespace dunevar::game
