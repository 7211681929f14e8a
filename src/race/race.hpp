#pragma once
// The race world: the karts of one race, their held items, the shots on the
// course, the item events, the human inputs, the shared collision world and
// the race-wide rules. Created once per race and advanced by the race step.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "items/item_race.hpp"
#include "kart/computer_driver.hpp"
#include "kart/kart_input.hpp"
#include "kart/race_kart.hpp"
#include "wire/lobby_records.hpp"
#include "wire/race_records.hpp"
#include "world/collision_world.hpp"

namespace dunevar::race {

using kart::DriverMode;
using kart::KartInput;
using kart::RaceEntry;
using kart::RaceKart;
using kart::Stats;
using network::AiDifficulty;
using network::Class;
using network::Held;
using network::ItemEvent;
using network::Shot;

using items::ItemRow;
using items::ItemTables;
using items::max_shots;
using network::ShotKind;

inline constexpr std::uint32_t item_rng_start = 0x12345679u;

// A human slot's stored input and its road-lock flag (the input is then
// steered along the road by the computer driver).
struct HumanInput {
    KartInput input;
    bool lock = false;
};

// What the computer drivers ask of the race's world's path in every step
// and that depends only on the world: the path's shape, and per node whether
// the road a few nodes ahead drops away (worked out on first use). A race
// given another world starts afresh.
struct PathMemo {
    std::shared_ptr<const world::CollisionWorld> world;  // the world the answers hold for
    // Shared by every race on the same world (a server's rooms, a race run
    // again), so each world's is built once.
    std::shared_ptr<const kart::PathShape> shape;
    std::vector<std::uint8_t> drops;                     // per node: 0 not yet asked, 1 no, 2 yes
};

struct Race {
    std::vector<RaceKart> karts;          // by slot
    std::vector<bool> active;             // false: skipped by step, standings, items, shots
    std::vector<Held> items;              // one per kart
    std::vector<Shot> shots;              // at most max_shots
    std::vector<ItemEvent> events;        // appended by the step, emptied by the owner
    std::optional<ItemTables> item_tables;  // absent: every roulette gives a Mushroom
    std::shared_ptr<const world::CollisionWorld> world;
    std::map<std::size_t, HumanInput> humans;  // slot -> stored input
    std::uint32_t lap_target = 0;         // 0 no laps, kart::endless_laps never finishes
    float clock = 0.0f;                   // seconds; negative during the countdown
    float drift = 1.0f;                   // drift-strength multiplier
    float stunt = 1.0f;                   // stunt-boost multiplier
    Class class_ = Class::Cc150;
    AiDifficulty difficulty = AiDifficulty::Normal;
    std::uint8_t star_mask = 0;           // permanent Star: bit (slot & 7)
    bool star_on = false;
    std::uint32_t rng = item_rng_start;   // item generator state
    std::uint32_t next_shot = 0;          // last shot id handed out
    std::optional<std::size_t> focus;     // the kart the race is watched from
    PathMemo path;                        // the computer drivers' answers about the path
};

// A race on the start grid with the clock at -countdown. On a world without
// path or laps (arenas, free driving) one kart races, from the last roster
// entry (at most the eighth). Refused for an empty roster.
base::Result<Race> new_race(std::shared_ptr<const world::CollisionWorld> world, std::span<const RaceEntry> roster,
                            Class race_class, float countdown);

// new_race on a world that the race takes over.
base::Result<Race> new_test_race(world::CollisionWorld world, std::span<const RaceEntry> roster, Class race_class,
                                 float countdown);

// A kart input driven by a player's controls: their throttle, brake, steer,
// nitro and drift; no item use and no stunt.
KartInput controls_input(const network::Controls& controls);

// The slot takes a human input; the slot must exist.
void set_kart_input(Race& race, std::size_t slot, const KartInput& input, bool lock);

// The slot's human input is dropped and a computer driver takes over.
void hand_kart_to_computer(Race& race, std::size_t slot);

// Installs a permanent-Star mask. A kart leaving the mask loses only the
// held-open Star, not one it picked up with more than 2 s left.
void set_star_mask(Race& race, std::uint8_t mask);

// The lap target under a room's lap rule: the course's own count for
// TrackDefault, the count itself, or endless laps.
std::uint32_t lap_target_of(const network::LapRule& rule, std::uint32_t course_laps);

// The race's path memo, made afresh when the race's world is not the one it holds for.
PathMemo& path_memo(Race& race);

// The focus index when set, else the first human-driven kart, else kart 0.
std::size_t focus_kart(const Race& race);

// True when every active kart has a finish time; never in an endless race.
bool all_finished(const Race& race);

// The computer driver's lane of a slot: -1..1 of the road half-width.
float computer_lane(std::size_t slot, bool flying);

// The race's members that the item and shot rules work on, lent for one call.
items::ItemRace item_view(Race& race);

// An item box touched: the kart's roulette starts when it holds nothing and
// has no roulette or golden window running.
void start_item_roulette(Race& race, std::size_t kart);

// Adds a shot under the 48-shot limit; false when there was no room.
bool spawn_shot(Race& race, const ShotKind& kind, glm::vec3 pos, glm::vec3 vel, std::uint64_t owner,
                std::uint64_t node);

}  // namespace dunevar::race
