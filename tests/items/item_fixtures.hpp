#pragma once
// Races for the item and shot tests: karts parked where the test puts them,
// and short ways to run one item or shot phase.

#include <cstddef>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "items/item_phase.hpp"
#include "items/shot_motion.hpp"
#include "items/shots.hpp"
#include "race/race.hpp"
#include "support/kart_stats.hpp"
#include "world/collision_world.hpp"

namespace item_fixture {

using namespace dunevar;
using items::ItemButtons;
namespace event = network::item_event;
namespace kind = network::shot_kind;

// n computer karts at rest on the floor, facing -z, in a row along +x at
// z = 150 (x = -140, -100, ...), out of each other's way.
inline race::Race parked_race(std::size_t n, world::CollisionWorld world) {
    const std::vector<race::RaceEntry> roster(n, race::RaceEntry{0, support::kart_stats()});
    race::Race race = std::move(*race::new_test_race(std::move(world), roster, race::Class::Cc150, 0.0f));
    for (std::size_t i = 0; i < race.karts.size(); ++i) {
        race::RaceKart& k = race.karts[i];
        k.pos = {-140.0f + 40.0f * static_cast<float>(i), 0.0f, 150.0f};
        k.vel = glm::vec3{0.0f};
        k.yaw = 0.0f;
        k.up = {0.0f, 1.0f, 0.0f};
        k.driver = race::DriverMode::Cruise;
    }
    return race;
}

inline void item_phase(race::Race& race, const std::vector<std::size_t>& standings,
                       const std::vector<ItemButtons>& buttons = {}, float dt = 0.01f) {
    items::run_item_phase(race::item_view(race), standings, buttons, dt);
}

// The shot phase with every kart standing still over the step.
inline void shot_phase(race::Race& race, float dt) {
    std::vector<glm::vec3> starts;
    for (const race::RaceKart& k : race.karts) starts.push_back(k.pos);
    items::run_shot_phase(race::item_view(race), starts, dt);
}

inline network::Shot shot_of(const network::ShotKind& kind, glm::vec3 pos, glm::vec3 vel, std::uint64_t owner,
                             float age = 1.0f) {
    network::Shot s;
    s.kind = kind;
    s.pos = pos;
    s.vel = vel;
    s.owner = owner;
    s.age = age;
    return s;
}

}  // namespace item_fixture
