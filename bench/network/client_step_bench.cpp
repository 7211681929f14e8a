// The client's race frame at its worst: a snapshot arrives while the ring
// holds 120 unacknowledged inputs of the longest frame, each replayed on the
// local kart in sub-steps with the road lock steering: on the kit loop, where
// the kart drives its vehicle-physics car, and on course 24, a guided track.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "games/mk64/build.hpp"
#include "network/client_step.hpp"
#include "network/prediction.hpp"
#include "race/race.hpp"
#include "support/client_race.hpp"
#include "support/worlds.hpp"
#include "world/collision_world.hpp"

namespace {

using namespace dunevar;

world::CollisionWorld course_24() {
    auto course = mk64::build_mk64_course(nullptr, 24);
    if (!course.ok()) throw std::runtime_error(course.error().short_form());
    return world::build_collision_world(*course);
}

void replay_120_inputs(benchmark::State& state, race::Race race) {
    auto transport = network::ClientTransport::bind();
    if (!transport.ok()) throw std::runtime_error(transport.error().short_form());
    network::ClientSession session(std::move(transport).value());
    session.slot = 0;
    session.started = true;
    race.clock = 10.0f;
    for (race::RaceKart& k : race.karts) k.vel = k.vel + glm::vec3{0.0f, 0.0f, -300.0f};
    const network::Snapshot snapshot = support::snapshot_of(race, 1, 0, 0);
    network::Controls held{1.0f, 0.0f, 0.3f, false, false, true};
    for (std::uint32_t seq = 1; seq <= network::pending_input_limit; ++seq) {
        network::push_pending_input(session.pending_inputs, {held, seq, network::prediction_span_cap});
    }
    session.input_seq = network::pending_input_limit;
    kart::KartInput in;
    in.throttle = 1.0f;
    in.steer = 0.3f;

    for (auto _ : state) {
        session.pending_snapshot = snapshot;  // acknowledges none of the ring
        network::step_client_network(session, race, network::prediction_span_cap, in, true);
        benchmark::DoNotOptimize(race.karts[0].pos);
    }
    state.counters["replayed"] = static_cast<double>(session.pending_inputs.size());
}
void client_step_replay_kit_loop(benchmark::State& state) {
    replay_120_inputs(state, support::race_on(support::flat_loop_world()));
}
void client_step_replay_course_24(benchmark::State& state) {
    replay_120_inputs(state, support::race_on(course_24()));
}
BENCHMARK(client_step_replay_kit_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(client_step_replay_course_24)->Unit(benchmark::kMillisecond);

}  // namespace
