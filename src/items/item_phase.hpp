#pragma once
// Held items: the roulette an item box starts, the item chosen from the
// per-place tables, when a kart uses its item, and what each of the fifteen
// items does (boosts, Star, ghost steal, lightning, dropped and fired shots,
// the three orbiting shells of the triple items).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "items/item_race.hpp"

namespace dunevar::items {

// Item codes, numbered as the cartridge's item tables number them.
namespace item {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t banana = 1;
inline constexpr std::uint8_t banana_bunch = 2;
inline constexpr std::uint8_t green_shell = 3;
inline constexpr std::uint8_t triple_green = 4;
inline constexpr std::uint8_t red_shell = 5;
inline constexpr std::uint8_t triple_red = 6;
inline constexpr std::uint8_t blue_shell = 7;
inline constexpr std::uint8_t lightning = 8;
inline constexpr std::uint8_t fake_box = 9;
inline constexpr std::uint8_t star = 10;
inline constexpr std::uint8_t ghost = 11;
inline constexpr std::uint8_t mushroom = 12;
inline constexpr std::uint8_t double_mushroom = 13;
inline constexpr std::uint8_t triple_mushroom = 14;
inline constexpr std::uint8_t golden_mushroom = 15;
}  // namespace item

inline constexpr float roulette_time = 1.6f;  // seconds

// Starts the roulette of a kart that holds nothing and has no roulette or
// golden window running; nothing otherwise (also for a kart without entry).
void start_item_roulette(std::vector<Held>& items, std::vector<ItemEvent>& events, std::size_t kart);

// The held item has been decided: a code, and no roulette running.
bool holds_decided_item(const Held& held);

// Uses an item gives once the roulette lands on it.
std::uint8_t item_uses(std::uint8_t code);

// One use of the held item: the count drops (not below 0) and the item goes
// when the count was below 2.
void use_up_one(Held& held);

// The race's item generator: a 32-bit xorshift step, and a draw in [0, 1).
float next_item_draw(std::uint32_t& rng);

// The item phase of one race step, kart by kart in index order: golden
// window, roulette and choice, the decision to use and the use itself.
// `standings` are this step's, best first; `buttons` has one entry per kart
// (missing entries count as released).
void run_item_phase(const ItemRace& race, std::span<const std::size_t> standings,
                    std::span<const ItemButtons> buttons, float dt);

}  // namespace dunevar::items
