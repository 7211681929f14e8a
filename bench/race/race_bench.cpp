// Whole races: eight computer drivers run three laps through advance_race
// at 60 frames per second, on the kit's flat loop (the car physics, walls
// and floors), on the guided test course (its guide frames skip the car
// physics and the collision queries), on the test course's mesh driven with
// ground physics, as a cartridge course is, and the one lap of the sky
// courses (about 2.5 million units of road each); and the headless race
// test's own race on courses 22, 23 and 24. Reported as simulated race
// seconds per wall-clock second on one core (race_s_per_s) and wall-clock
// time per kart per sub-step (kart_step). The label's digest is a hash of every
// kart's state at the end: a change to the step that is meant only to be
// faster must leave it as it was.

#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "race/race.hpp"
#include "race/race_step.hpp"
#include "race/race_test.hpp"
#include "race/vehicle_catalogue.hpp"
#include "support/whole_race.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

constexpr float race_limit = 600.0f;  // seconds of race clock at most

void whole_race(benchmark::State& state, std::shared_ptr<const world::CollisionWorld> world, bool with_items,
                std::uint32_t laps = 3, float limit = race_limit) {
    double simulated = 0.0;
    std::uint64_t sub_steps = 0;
    std::uint32_t digest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        race::Race race = support::eight_computer_race(world, with_items, laps);
        state.ResumeTiming();
        sub_steps += support::run_whole_race(race, with_items, limit);
        simulated += race.clock;
        digest = support::race_digest(race);
        benchmark::DoNotOptimize(race.karts.front().pos);
    }
    char label[24];
    std::snprintf(label, sizeof label, "digest %08x", static_cast<unsigned>(digest));
    state.SetLabel(label);
    state.counters["race_s_per_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["race_s"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
    state.counters["sub_steps"] = benchmark::Counter(static_cast<double>(sub_steps), benchmark::Counter::kAvgIterations);
    state.counters["kart_step"] = benchmark::Counter(8.0 * static_cast<double>(sub_steps),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// The test course as a plain mesh: without its guide frames the karts drive
// it with the car physics, walls and floors.
std::shared_ptr<const world::CollisionWorld> test_course_mesh() {
    auto course = mk64::build_mk64_course(nullptr, 24);
    course->name = "Mesh";
    return std::make_shared<const world::CollisionWorld>(world::build_collision_world(*course));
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

void race_test_course_mesh_8(benchmark::State& state) {
    whole_race(state, test_course_mesh(), false);
}
BENCHMARK(race_test_course_mesh_8)->Unit(benchmark::kMillisecond);

// One lap of a sky course, within the headless race test's limit for it.
void race_sky_course_8(benchmark::State& state) {
    const auto world = built_course(static_cast<std::size_t>(state.range(0)));
    whole_race(state, world, false, world->laps, 8000.0f);
}
BENCHMARK(race_sky_course_8)->Arg(22)->Arg(23)->Iterations(1)->Unit(benchmark::kSecond);

// The race --racetest runs on a course: its grid from the race test's
// catalogue (three stand-in Exotica cars, then the game's own eleven
// vehicles), Hard computer drivers, the player's kart on the road assist,
// no items, until every kart has finished or the time limit.
void race_test_race(benchmark::State& state) {
    world::Course course = *mk64::build_mk64_course(nullptr, static_cast<std::size_t>(state.range(0)));
    const world::CollisionWorld world = world::build_collision_world(course);
    course = {};
    const auto grid = support::race_test_field();
    double simulated = 0.0;
    std::size_t finished = 0;
    std::uint32_t digest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        race::Race race = std::move(*race::new_race_test_race(world, grid));
        state.ResumeTiming();
        race::drive_test_race(race, race::race_test_time_limit(*race.world), false);
        simulated += race.clock;
        for (const race::RaceKart& k : race.karts) finished += k.finish ? 1 : 0;
        digest = support::race_digest(race);
    }
    char label[24];
    std::snprintf(label, sizeof label, "digest %08x", static_cast<unsigned>(digest));
    state.SetLabel(label);
    state.counters["race_s_per_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["race_s"] = benchmark::Counter(simulated, benchmark::Counter::kAvgIterations);
    state.counters["finished"] = benchmark::Counter(static_cast<double>(finished), benchmark::Counter::kAvgIterations);
}
BENCHMARK(race_test_race)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(race_test_race)->Arg(22)->Arg(23)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
