// Whole races: eight computer drivers run three laps through advance_race
// at 60 frames per second, on the kit's flat loop (the car physics, walls
// and floors), on the guided test course (its guide frames skip the car
// physics and the collision queries) and on the test course's mesh driven
// with ground physics, as a cartridge course is. Reported as simulated race
// seconds per wall-clock second on one core (race_s_per_s) and wall-clock
// time per kart per sub-step (kart_step).

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

constexpr float frame = 1.0f / 60.0f;
constexpr float race_limit = 600.0f;  // seconds of race clock at most

race::Race eight_computers(std::shared_ptr<const world::CollisionWorld> world, bool with_items) {
    std::vector<race::RaceEntry> roster;
    for (std::size_t i = 0; i < 8; ++i) {
        race::RaceEntry e;
        e.car = i;
        e.stats.top_speed = 560.0f + 10.0f * static_cast<float>(i);
        e.stats.acceleration = 0.6f * e.stats.top_speed;
        e.stats.grip = 0.94f;
        e.stats.steering = 2.3f;
        roster.push_back(e);
    }
    race::Race race = std::move(*race::new_race(std::move(world), roster, race::Class::Cc150, 0.0f));
    race.lap_target = 3;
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

void whole_race(benchmark::State& state, std::shared_ptr<const world::CollisionWorld> world, bool with_items) {
    double simulated = 0.0;
    std::uint64_t sub_steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        race::Race race = eight_computers(world, with_items);
        state.ResumeTiming();
        float next_boxes = 1.5f;
        while (race.clock < race_limit && !race::all_finished(race)) {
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
    state.counters["kart_step"] = benchmark::Counter(8.0 * static_cast<double>(sub_steps),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::shared_ptr<const world::CollisionWorld> kit_loop() {
    return std::make_shared<const world::CollisionWorld>(support::flat_loop_world(3));
}

std::shared_ptr<const world::CollisionWorld> test_course() {
    auto course = mk64::build_mk64_course(nullptr, 24);
    return std::make_shared<const world::CollisionWorld>(world::build_collision_world(*course));
}

// A course that needs no cartridge, as a plain mesh: without the test
// track's guide frames the karts drive it with the car physics, walls and
// floors. Nothing when the course does not build.
std::shared_ptr<const world::CollisionWorld> course_mesh(std::size_t index) {
    auto course = mk64::build_mk64_course(nullptr, index);
    if (!course) return nullptr;
    course->name = "Mesh";
    return std::make_shared<const world::CollisionWorld>(world::build_collision_world(*course));
}

void race_course_mesh_8(benchmark::State& state, std::size_t index) {
    auto world = course_mesh(index);
    if (!world) {
        state.SkipWithError("the course does not build");
        return;
    }
    whole_race(state, std::move(world), false);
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

BENCHMARK_CAPTURE(race_course_mesh_8, sky_circuit, 22)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(race_course_mesh_8, pacific_coast, 23)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(race_course_mesh_8, test_course, 24)->Unit(benchmark::kMillisecond);

}  // namespace
