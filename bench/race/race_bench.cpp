// Whole races: eight computer drivers run three laps through advance_race
// at 60 frames per second, on the kit's flat loop (the car physics, walls
// and floors) and on the guided test course, and the one lap of the sky
// courses (about 2.5 million units of road each). Reported as simulated race
// seconds per wall-clock second on one core (race_s_per_s).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "support/race_roster.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

constexpr float frame = 1.0f / 60.0f;
constexpr float race_limit = 600.0f;  // seconds of race clock at most

race::Race eight_computers(std::shared_ptr<const world::CollisionWorld> world, bool with_items,
                           std::uint32_t laps = 3) {
    const auto roster = support::eight_computer_roster();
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

void whole_race(benchmark::State& state, std::shared_ptr<const world::CollisionWorld> world, bool with_items,
                std::uint32_t laps = 3, float limit = race_limit) {
    double simulated = 0.0;
    std::uint64_t sub_steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        race::Race race = eight_computers(world, with_items, laps);
        state.ResumeTiming();
        float next_boxes = 1.5f;
        while (race.clock < limit && !race::all_finished(race)) {
            sub_steps += race::advance_race(race, frame, race::KartInput{}, true);
            if (with_items && race.clock >= next_boxes) {
                for (std::size_t i = 0; i < race.karts.size(); ++i) race::start_item_roulette(race, i);
                next_boxes += 1.5f;
            }
            race.events.clear();
        }
        simulated += race.clock;
        benchmark::DoNotOptimize(race.karts.front().pos);
    }
    state.counters["race_s_per_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["race_s"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
    state.counters["sub_steps"] = benchmark::Counter(static_cast<double>(sub_steps), benchmark::Counter::kAvgIterations);
}

std::shared_ptr<const world::CollisionWorld> kit_loop() {
    return std::make_shared<const world::CollisionWorld>(support::flat_loop_world(3));
}

std::shared_ptr<const world::CollisionWorld> built_course(std::size_t index) {
    auto course = mk64::build_mk64_course(nullptr, index);
    return std::make_shared<const world::CollisionWorld>(world::build_collision_world(*course));
}

std::shared_ptr<const world::CollisionWorld> test_course() {
    return built_course(24);
}

void race_kit_loop_8(benchmark::State& state) {
    whole_race(state, kit_loop(), false);
}
BENCHMARK(race_kit_loop_8)->Unit(benchmark::kMillisecond);

void race_kit_loop_8_items(benchmark::State& state) {
    whole_race(state, kit_loop(), true);
}
BENCHMARK(race_kit_loop_8_items)->Unit(benchmark::kMillisecond);

void race_test_course_8(benchmark::State& state) {
    whole_race(state, test_course(), false);
}
BENCHMARK(race_test_course_8)->Unit(benchmark::kMillisecond);

// One lap of a sky course, within the headless race test's limit for it.
void race_sky_course_8(benchmark::State& state) {
    const auto world = built_course(static_cast<std::size_t>(state.range(0)));
    whole_race(state, world, false, world->laps, 8000.0f);
}
BENCHMARK(race_sky_course_8)->Arg(22)->Arg(23)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
