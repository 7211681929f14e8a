#pragma once
// What the item and shot rules see of a race: the karts, their held items,
// the shots on the course, the event list, the item tables, the collision
// world, the item generator and the shot counter. The race world lends its
// own members for one call, so these rules sit below it in the build.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kart/race_kart.hpp"
#include "wire/race_records.hpp"
#include "world/collision_world.hpp"

namespace dunevar::items {

using network::Held;
using network::ItemEvent;
using network::Shot;
using network::ShotKind;

inline constexpr std::size_t max_shots = 48;

// One row of an item-probability table: 100 item codes, drawn by a roll 0..99.
using ItemRow = std::array<std::uint8_t, 100>;

// The cartridge's item tables, a row per standings place (row 0 the leader).
struct ItemTables {
    std::vector<ItemRow> human;     // for karts driven by a human
    std::vector<ItemRow> computer;  // for computer karts

    bool operator==(const ItemTables&) const = default;
};

// A kart's item buttons in this step: a human kart's stored input, or the
// local input for the focus kart; off for everyone else.
struct ItemButtons {
    bool item = false;
    bool rear = false;  // use the item backwards
};

struct ItemRace {
    std::vector<kart::RaceKart>& karts;
    const std::vector<bool>& active;
    std::vector<Held>& items;                 // one per kart
    std::vector<Shot>& shots;                 // at most max_shots
    std::vector<ItemEvent>& events;           // appended to, never emptied here
    const std::optional<ItemTables>& tables;  // absent: every roulette gives a Mushroom
    const world::CollisionWorld& world;
    std::uint32_t& rng;                       // item generator state
    std::uint32_t& next_shot;                 // last shot id handed out
    float clock;                              // race clock, seconds

    bool is_active(std::size_t kart) const { return kart < karts.size() && kart < active.size() && active[kart]; }
};

}  // namespace dunevar::items
