#pragma once
// A client's race for the client-step tests: eight karts on the flat loop,
// the countdown over, and snapshots made from its own state.

#include <cstdint>

#include "network/race_records.hpp"
#include "race/race.hpp"
#include "support/race_roster.hpp"
#include "support/worlds.hpp"

namespace client_race {

using namespace dunevar;

inline race::Race flat_loop_race(std::uint32_t laps = 3) {
    const auto roster = support::eight_computer_roster();
    auto made = race::new_test_race(support::flat_loop_world(laps), roster, network::Class::Cc150, 0.0f);
    race::Race race = std::move(made).value();
    race.active.assign(race.karts.size(), true);
    return race;
}

// What a server holding this race would send: every list with one entry per kart.
inline network::Snapshot snapshot_of(const race::Race& race, std::uint64_t tick, std::uint64_t round,
                                     std::uint32_t ack) {
    network::Snapshot s;
    s.tick = tick;
    s.round = round;
    s.clock = race.clock;
    s.started = true;
    s.ack = ack;
    for (const race::RaceKart& k : race.karts) {
        s.karts.push_back(network::kart_snapshot(k));
        s.finishes.push_back(k.finish);
        s.cars.push_back("car");
        s.humans.push_back(false);
        s.sides.push_back(0.0f);
    }
    s.items.assign(race.karts.size(), network::Held{});
    s.active.assign(race.karts.size(), true);
    return s;
}

}  // namespace client_race
