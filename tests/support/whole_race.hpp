#pragma once
// The whole races of the race benchmarks, shared with the tests that pin
// their outcome: eight computer drivers through advance_race at 60 frames a
// second, optionally starting every kart's item roulette every 1.5 s, and a
// digest of the karts' state at the end.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "race/race.hpp"
#include "race/race_step.hpp"
#include "race/race_test.hpp"
#include "race/vehicle_catalogue.hpp"
#include "support/fake_sources.hpp"
#include "support/race_roster.hpp"

namespace support {

inline constexpr float whole_race_frame = 1.0f / 60.0f;

// FNV-1a over the bits of the karts' motion, progress and car state.
inline std::uint32_t race_digest(const dunevar::race::Race& race) {
    std::uint32_t h = 2166136261u;
    const auto mix = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            h ^= (v >> (8 * b)) & 0xFFu;
            h *= 16777619u;
        }
    };
    const auto mix_f = [&](float f) { mix(std::bit_cast<std::uint32_t>(f)); };
    for (const dunevar::race::RaceKart& k : race.karts) {
        for (float f : {k.pos.x, k.pos.y, k.pos.z, k.vel.x, k.vel.y, k.vel.z, k.yaw, k.up.y, k.cpu_memory})
            mix_f(f);
        mix(static_cast<std::uint32_t>(k.node));
        mix(k.lap);
        mix_f(k.finish.value_or(-1.0f));
        if (const wheelbase::Car* car = k.car.get()) {
            for (float f : {car->position.x, car->position.y, car->velocity.x, car->velocity.y, car->heading,
                            car->yaw_rate})
                mix_f(f);
            for (const wheelbase::WheelAssembly& w : car->wheels) {
                mix_f(w.spin_rate);
                mix_f(w.temperature);
                mix_f(w.wear);
            }
        }
    }
    return h;
}

// Eight computer drivers on the grid, no countdown, `laps` laps; with items,
// tables that hand out every item in turn.
inline dunevar::race::Race eight_computer_race(std::shared_ptr<const dunevar::world::CollisionWorld> world,
                                               bool with_items, std::uint32_t laps = 3) {
    using namespace dunevar;
    const auto roster = eight_computer_roster();
    race::Race race = std::move(*race::new_race(std::move(world), roster, race::Class::Cc150, 0.0f));
    race.lap_target = laps;
    race::hand_kart_to_computer(race, 7);
    if (with_items) {
        std::vector<items::ItemRow> rows(8);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t j = 0; j < 100; ++j) rows[r][j] = static_cast<std::uint8_t>(1 + (j + r) % 15);
        }
        race.item_tables = items::ItemTables{rows, rows};
    }
    return race;
}

// Runs the race until every kart has finished or the clock reaches `limit`;
// returns the number of sub-steps taken.
inline std::uint64_t run_whole_race(dunevar::race::Race& race, bool with_items, float limit) {
    using namespace dunevar;
    std::uint64_t sub_steps = 0;
    float next_boxes = 1.5f;
    while (race.clock < limit && !race::all_finished(race)) {
        sub_steps += race::advance_race(race, whole_race_frame, race::KartInput{}, true);
        if (with_items && race.clock >= next_boxes) {
            for (std::size_t i = 0; i < race.karts.size(); ++i) race::start_item_roulette(race, i);
            next_boxes += 1.5f;
        }
        race.events.clear();
    }
    return sub_steps;
}

// The field of the headless race test: its grid over the race test's
// catalogue (three stand-in Exotica cars, then the game's own eleven
// vehicles), the player's kart first.
inline auto race_test_field() {
    using namespace dunevar;
    FakeCarSource cars;
    cars.cars = {fake_car("CAR1", 560.0f), fake_car("CAR2", 580.0f), fake_car("CAR3", 600.0f)};
    return race::build_test_grid(race::build_race_test_catalogue(cars), std::nullopt, std::nullopt);
}

}  // namespace support
