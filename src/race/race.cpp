/*
 * Sets up a race on the start grid and changes its drivers, permanent Stars and path memo
 * afterwards. new_race makes the karts, active flags and held items with one entry per slot, and
 * the other functions index them by that slot. A slot passes between human and computer through
 * set_kart_input and hand_kart_to_computer, which change the driver mode together with the stored
 * human input. Item and shot calls go on to the item rules through a view of the race. Path shapes
 * are kept in a list shared by all races, guarded by a mutex.
 */
#include "race/race.hpp"

#include <algorithm>
#include <cassert>
#include <memory>
#include <mutex>
#include <variant>

#include "base/arith.hpp"
#include "items/item_phase.hpp"
#include "items/shots.hpp"
#include "kart/flips.hpp"
#include "kart/grid.hpp"
#include "kart/progress.hpp"

namespace dunevar::race {

namespace {

constexpr std::array<float, 8> flying_lanes{-0.82f, -0.58f, -0.34f, -0.10f, 0.10f, 0.34f, 0.58f, 0.82f};
constexpr std::array<float, 7> driving_lanes{-0.55f, 0.55f, -0.20f, 0.25f, -0.70f, 0.70f, 0.0f};
constexpr float star_hold = 2.0f;  // seconds of Star a permanent-Star kart keeps topped up

std::uint32_t driver_seed(std::size_t slot) {
    // Counting from slot + 1 keeps slot 0 from getting a seed of 0.
    return base::wrapping_mul(static_cast<std::uint32_t>(slot + 1), 0x9E3779B1u);
}

// Slot 7 is the local player's in a full field.
constexpr std::size_t player_slot = 7;

}  // namespace

float computer_lane(std::size_t slot, bool flying) {
    // Slots beyond the tables wrap around: slot 9 flies in lane 1 (-0.58) and drives in lane 2
    // (-0.20).
    return flying ? flying_lanes[slot & 7] : driving_lanes[slot % 7];
}

base::Result<Race> new_race(std::shared_ptr<const world::CollisionWorld> world, std::span<const RaceEntry> roster,
                            Class race_class, float countdown) {
    if (roster.empty()) return base::fail("a race needs at least one roster entry");
    if (!world) return base::fail("a race needs a collision world");
    const bool single = world->nodes.empty() || world->laps == 0;
    const std::size_t count = single ? 1 : roster.size();

    Race race;
    race.karts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A lone kart takes the entry at the player's slot, or the last one of a shorter roster:
        // index 3 of 4 entries, index 7 of 12.
        const RaceEntry& entry = single ? roster[std::min<std::size_t>(roster.size() - 1, 7)] : roster[i];
        RaceKart k = kart::new_grid_kart(*world, single ? 0 : i);
        if (entry.stats.flying) kart::take_off_kart(k);
        // A lone kart is human-driven. In a field of 2 to 7 karts no index reaches player_slot, so
        // all of them start under the computer until set_kart_input claims a slot.
        if (count > 1 && i != player_slot) {
            k.driver = DriverMode::Cruise;
            k.lane = computer_lane(i, entry.stats.flying);
            k.phase = static_cast<float>(i) * 1.7f;
            // The first nitro bursts are staggered by slot: slot 0 waits 3 s, slot 1 waits 4 s.
            k.boost_timer = -(static_cast<float>(i) + 3.0f);
            k.seed = driver_seed(i);
        } else {
            k.driver = DriverMode::Human;
        }
        k.cpu_memory = 0.0f;
        k.assist_memory = 0.0f;
        k.finish.reset();
        k.entry = entry;
        race.karts.push_back(std::move(k));
    }
    race.active.assign(count, true);
    race.items.assign(count, Held{});
    race.lap_target = world->laps;
    race.clock = -countdown;
    race.class_ = race_class;
    // The world is moved last because the karts and the lap target above still read it.
    race.world = std::move(world);
    return race;
}

base::Result<Race> new_test_race(world::CollisionWorld world, std::span<const RaceEntry> roster, Class race_class,
                                 float countdown) {
    return new_race(std::make_shared<const world::CollisionWorld>(std::move(world)), roster, race_class, countdown);
}

KartInput controls_input(const network::Controls& controls) {
    KartInput in;
    in.throttle = controls.throttle;
    in.brake = controls.brake;
    in.steer = controls.steer;
    in.nitro = controls.nitro;
    in.drift = controls.drift;
    return in;
}

void set_kart_input(Race& race, std::size_t slot, const KartInput& input, bool lock) {
    assert(slot < race.karts.size() && "set_kart_input on a slot the race does not have");
    race.karts[slot].driver = DriverMode::Human;
    race.humans[slot] = HumanInput{input, lock};
}

// Driver state starts afresh while the kart's motion, items and finish stay as they are. The nitro
// wait is 3 s for any slot here, unlike the staggered start in new_race.
void hand_kart_to_computer(Race& race, std::size_t slot) {
    assert(slot < race.karts.size() && "hand_kart_to_computer on a slot the race does not have");
    race.humans.erase(slot);
    RaceKart& k = race.karts[slot];
    k.driver = DriverMode::Cruise;
    k.lane = computer_lane(slot, k.entry.stats.flying);
    k.cpu_memory = 0.0f;
    k.phase = static_cast<float>(slot) * 1.7f;
    k.boost_timer = -3.0f;
    k.seed = driver_seed(slot);
}

void set_star_mask(Race& race, std::uint8_t mask) {
    // The old mask is kept to tell which karts are leaving it. Calling again with the same mask
    // tops the Star back up to 2 s.
    const std::uint8_t old = race.star_mask;
    race.star_mask = mask;
    race.star_on = mask != 0;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        // A mask has eight bits, so slots 8 apart share one: slot 8 follows slot 0.
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << (i & 7));
        RaceKart& k = race.karts[i];
        const bool active = i < race.active.size() && race.active[i];
        if ((mask & bit) != 0 && active) {
            // Taking the larger value keeps a longer Star that the kart picked up.
            k.star = base::fmax_nan(k.star, star_hold);
        } else if ((old & bit) != 0 && k.star <= star_hold) {
            // With 1.4 s left the Star counts as the held-open one and ends; with 5 s left it was
            // picked up and runs on. An inactive kart whose bit was set before also comes through
            // here.
            k.star = 0.0f;
        }
    }
}

std::uint32_t lap_target_of(const network::LapRule& rule, std::uint32_t course_laps) {
    if (const auto* count = std::get_if<network::lap_rule::Count>(&rule)) return count->laps;
    if (std::holds_alternative<network::lap_rule::Infinite>(rule)) return kart::endless_laps;
    return course_laps;
}

namespace {

// The path shape of a world, shared while any race holds it.
std::shared_ptr<const kart::PathShape> shared_path_shape(const std::shared_ptr<const world::CollisionWorld>& world) {
    using Known = std::pair<std::weak_ptr<const world::CollisionWorld>, std::weak_ptr<const kart::PathShape>>;
    static std::mutex lock;
    static std::vector<Known> known;
    {
        std::lock_guard<std::mutex> hold(lock);
        std::erase_if(known, [](const Known& k) { return k.first.expired() || k.second.expired(); });
        for (const Known& k : known) {
            // Worlds are matched by identity, not content: an equal copy of a world gets a shape
            // of its own.
            if (k.first.lock() != world) continue;
            // The last race holding the shape may let go of it on another thread after the sweep
            // above, so the pointer is locked and tested again.
            if (auto shape = k.second.lock()) return shape;
        }
    }
    // The shape is built with the mutex released, so races on other threads do not wait for it.
    auto shape = std::make_shared<const kart::PathShape>(kart::path_shape(*world));
    std::lock_guard<std::mutex> hold(lock);
    known.emplace_back(world, shape);
    return shape;
}

}  // namespace

PathMemo& path_memo(Race& race) {
    PathMemo& memo = race.path;
    // The memo shares ownership of its world, so a new world can't turn up at the same address and
    // pass for the old one. The shape is tested too because a fresh memo and a race without a
    // world both hold null and would compare equal.
    if (memo.world != race.world || !memo.shape) {
        memo.world = race.world;
        memo.shape = race.world ? shared_path_shape(race.world) : std::make_shared<const kart::PathShape>();
        // Answers for another path would be wrong, so all go back to "not yet asked", one per
        // node.
        memo.drops.assign(race.world ? race.world->nodes.size() : 0, 0);
    }
    return memo;
}

std::size_t focus_kart(const Race& race) {
    if (race.focus) return *race.focus;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        if (race.karts[i].driver == DriverMode::Human) return i;
    }
    return 0;
}

items::ItemRace item_view(Race& race) {
    assert(race.world && "a race always has its collision world");
    return items::ItemRace{race.karts,  race.active, race.items, race.shots,     race.events,
                           race.item_tables, *race.world, race.rng, race.next_shot, race.clock};
}

void start_item_roulette(Race& race, std::size_t kart) {
    items::start_item_roulette(race.items, race.events, kart);
}

bool spawn_shot(Race& race, const ShotKind& kind, glm::vec3 pos, glm::vec3 vel, std::uint64_t owner,
                std::uint64_t node) {
    return items::spawn_shot(item_view(race), kind, pos, vel, owner, node);
}

bool all_finished(const Race& race) {
    if (race.lap_target == kart::endless_laps) return false;
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        // A slot beyond the end of the active list counts as inactive. With no active kart at all,
        // the result is true unless the race is endless.
        const bool active = i < race.active.size() && race.active[i];
        if (active && !race.karts[i].finish) return false;
    }
    return true;
}

}  // namespace dunevar::race
