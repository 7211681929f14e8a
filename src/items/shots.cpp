/*
 * Adds shots to the race's list and answers small questions about them. When the list is full,
 * spawn_shot has remove_first_dropped free a place, and that function picks its victim through
 * is_dropped. New shots go to the back and an erase keeps the rest in order, so the first match is
 * the oldest one. The orbit position and the kind's text are worked out from the arguments alone
 * and touch no list.
 */
#include "items/shots.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "kart/motion_math.hpp"
#include "kart/units.hpp"
#include "world/queries.hpp"

namespace dunevar::items {

namespace {

constexpr float spawn_probe = 20.0f;   // a new shot looks this far up for its floor
constexpr float shot_lift = 3.0f;      // height above the floor
constexpr float orbit_radius = 26.0f;
constexpr float orbit_height = 9.0f;
constexpr float orbit_turn = 3.4f;     // radians per second
constexpr float pi = 3.14159274101257324f;

}  // namespace

bool is_dropped(const ShotKind& kind) {
    return std::holds_alternative<network::shot_kind::Banana>(kind) ||
           std::holds_alternative<network::shot_kind::FakeBox>(kind);
}

bool remove_first_dropped(std::vector<Shot>& shots) {
    const auto it = std::find_if(shots.begin(), shots.end(), [](const Shot& s) { return is_dropped(s.kind); });
    if (it == shots.end()) return false;
    shots.erase(it);
    return true;
}

bool spawn_shot(const ItemRace& race, const ShotKind& kind, glm::vec3 pos, glm::vec3 vel, std::uint64_t owner,
                std::uint64_t node) {
    // Runs before the counter moves, so a refused shot uses up no id. `kind` is read after this
    // possible erase, so it must not refer to an element of race.shots.
    if (race.shots.size() >= max_shots && !remove_first_dropped(race.shots)) return false;
    race.next_shot = race.next_shot + 1u;
    const world::FloorHit floor = world::floor_below(race.world, pos.x, pos.z, pos.y + spawn_probe);
    if (floor.found()) pos.y = floor.height + shot_lift;
    race.shots.push_back(Shot{race.next_shot, kind, pos, vel, owner, 0.0f, node});
    return true;
}

glm::vec3 orbit_item_position(const kart::RaceKart& kart, std::size_t place, float time) {
    const glm::vec3 u = kart::normalize_or(kart.up, glm::vec3{0.0f, 1.0f, 0.0f});
    const glm::vec3 forward = kart::facing(kart.yaw);
    // Facing without its part along `u`, so the circle tilts with the kart; the fixed axis is for
    // a facing parallel to `u`.
    const glm::vec3 f = kart::normalize_or(forward - glm::dot(forward, u) * u, glm::vec3{0.0f, 0.0f, 1.0f});
    const glm::vec3 s = kart::normalize_or(glm::cross(u, f), glm::vec3{1.0f, 0.0f, 0.0f});
    // At time 0, place 0 sits 26 along `s`; place 1, at 120 degrees, sits 22.5 along `f` and 13
    // against `s`.
    const float angle = time * orbit_turn + static_cast<float>(place) * 2.0f * pi / 3.0f;
    return kart.pos + orbit_height * u + orbit_radius * (std::sin(angle) * f + std::cos(angle) * s);
}

std::string format_shot_kind(const ShotKind& kind) {
    using namespace network::shot_kind;
    // The last branch takes whatever the others leave, so a new kind with a `target` would print
    // as Blue until it gets its own branch.
    return std::visit(
        [](const auto& k) -> std::string {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Banana>) return "Banana";
            else if constexpr (std::is_same_v<K, FakeBox>) return "FakeBox";
            else if constexpr (std::is_same_v<K, Green>) return "Green";
            else if constexpr (std::is_same_v<K, RedStraight>) return "RedStraight";
            else if constexpr (std::is_same_v<K, Red>) return fmt::format("Red({})", k.target);
            else return fmt::format("Blue({})", k.target);
        },
        kind);
}

}  // namespace dunevar::items
