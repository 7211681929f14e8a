// Cost of the kart layer per race sub-step: eight karts driving laps of the
// flat loop (the car step plus walls, floor and path queries), the same on
// the guided test course (guide frames, no car physics), on the test
// course's mesh with ground physics, and the contacts and standings of a
// full field.

#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "games/mk64/build.hpp"
#include "kart/contacts.hpp"
#include "kart/kart_step.hpp"
#include "race/race.hpp"
#include "race/standings.hpp"
#include "support/worlds.hpp"

namespace {

using namespace dunevar;

constexpr float tick = 1.0f / 240.0f;

race::RaceEntry entry() {
    race::RaceEntry e;
    e.stats.top_speed = 300.0f;
    e.stats.acceleration = 450.0f;
    e.stats.grip = 0.875f;
    e.stats.steering = 2.0f;
    return e;
}

// Steers toward the node four ahead at full throttle.
kart::KartInput follow(const kart::RaceKart& k, const world::CollisionWorld& world) {
    kart::KartInput in;
    in.throttle = 1.0f;
    const glm::vec3 target = world.nodes[(k.node + 4) % world.nodes.size()];
    const float dx = target.x - k.pos.x, dz = target.z - k.pos.z;
    const float c = std::cos(k.yaw), s = std::sin(k.yaw);
    in.steer = std::fmax(-1.0f, std::fmin(1.0f, 2.5f * std::atan2(dx * c - dz * s, -dx * s - dz * c)));
    return in;
}

// One iteration: every kart of an eight-kart field takes one step.
void grid_step(benchmark::State& state, world::CollisionWorld w) {
    const auto world = std::make_shared<const world::CollisionWorld>(std::move(w));
    const std::vector<race::RaceEntry> roster(8, entry());
    race::Race race = std::move(*race::new_race(world, roster, race::Class::Cc150, 0.0f));
    const race::Race start = race;
    float clock = 0.0f;
    unsigned i = 0;
    for (auto _ : state) {
        for (kart::RaceKart& k : race.karts) {
            kart::KartInput in = follow(k, *world);
            kart::step_kart(k, in, k.entry.stats, *world, tick, clock, world->laps);
        }
        clock += tick;
        benchmark::DoNotOptimize(race.karts.front().pos);
        if ((++i & 8191) == 0) {
            state.PauseTiming();
            race = start;
            clock = 0.0f;
            state.ResumeTiming();
        }
    }
}

void kart_step_flat_loop_8(benchmark::State& state) {
    grid_step(state, support::flat_loop_world(1000));
}
BENCHMARK(kart_step_flat_loop_8);

void kart_step_guided_8(benchmark::State& state) {
    auto course = mk64::build_mk64_course(nullptr, 24);
    grid_step(state, world::build_collision_world(*course));
}
BENCHMARK(kart_step_guided_8);

void kart_step_mesh_8(benchmark::State& state) {
    auto course = mk64::build_mk64_course(nullptr, 24);
    course->name = "Mesh";  // no guide frames: ground physics on the test course's mesh
    grid_step(state, world::build_collision_world(*course));
}
BENCHMARK(kart_step_mesh_8);

void contacts_and_standings_8(benchmark::State& state) {
    const auto world = std::make_shared<const world::CollisionWorld>(support::flat_loop_world(3));
    const std::vector<race::RaceEntry> roster(8, entry());
    race::Race race = std::move(*race::new_race(world, roster, race::Class::Cc150, 0.0f));
    std::vector<kart::RaceKart*> karts;
    for (kart::RaceKart& k : race.karts) karts.push_back(&k);
    for (auto _ : state) {
        kart::resolve_kart_contacts(karts, true, 1.0f);
        benchmark::DoNotOptimize(race::race_standings(race));
    }
}
BENCHMARK(contacts_and_standings_8);

}  // namespace
