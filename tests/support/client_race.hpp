#pragma once
// A client's race for the client-step tests and benchmarks: eight karts on
// a course with the countdown over, and snapshots made from its own state.

#include <cstdint>
#include <stdexcept>

#include "race/race.hpp"
#include "support/race_roster.hpp"
#include "support/worlds.hpp"
#include "wire/race_records.hpp"

namespace support {

// Eight computer-roster karts on the world, every one taking part.
inline dunevar::race::Race race_on(dunevar::world::CollisionWorld world) {
    const auto roster = eight_computer_roster();
    auto made = dunevar::race::new_test_race(std::move(world), roster, dunevar::network::Class::Cc150, 0.0f);
    if (!made.ok()) throw std::runtime_error(made.error().short_form());
    dunevar::race::Race race = std::move(made).value();
    race.active.assign(race.karts.size(), true);
    return race;
}

inline dunevar::race::Race flat_loop_race(std::uint32_t laps = 3) {
    return race_on(flat_loop_world(laps));
}

// What a server holding this race would send: every list with one entry per kart.
inline dunevar::network::Snapshot snapshot_of(const dunevar::race::Race& race, std::uint64_t tick,
                                              std::uint64_t round, std::uint32_t ack) {
    dunevar::network::Snapshot s;
    s.tick = tick;
    s.round = round;
    s.clock = race.clock;
    s.started = true;
    s.ack = ack;
    for (const dunevar::race::RaceKart& k : race.karts) {
        s.karts.push_back(dunevar::network::kart_snapshot(k));
        s.finishes.push_back(k.finish);
        s.cars.push_back("car");
        s.humans.push_back(false);
        s.sides.push_back(0.0f);
    }
    s.items.assign(race.karts.size(), dunevar::network::Held{});
    s.active.assign(race.karts.size(), true);
    return s;
}

}  // namespace support
