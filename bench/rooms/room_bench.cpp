// One room of the dedicated server, stepped as the server loop steps it
// (120 ticks a second) through minutes of an endless race with items: the
// members' drive inputs and item requests come through the mailbox, the
// race runs, and snapshots, events and rules go out. Reported as CPU time
// per room tick; the figure a server multiplies by its rooms.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "network/rooms/room.hpp"
#include "network/rooms/session.hpp"
#include "race/server_race.hpp"
#include "support/fake_sources.hpp"
#include "support/item_tables.hpp"
#include "wire/messages.hpp"

namespace {

using namespace dunevar;
namespace cm = network::client;

constexpr float tick = 0.008333334f;                   // 8,333,334 ns
constexpr std::int64_t simulated_ticks = 120 * 60 * 3;  // three minutes
constexpr int drive_every = 2;                          // ticks between a member's drive inputs (60 a second)
constexpr int item_every = 240;                         // ticks between a member's item requests

std::vector<std::uint8_t> bytes_of(const network::ClientMessage& m) {
    return std::move(*network::encode_message(m));
}

void deliver(rooms::Room& room, rooms::ClientId client, const network::ClientMessage& m) {
    rooms::mailbox_deliver(room.mailbox, client, rooms::reliable_channel, bytes_of(m));
}

// A room on `course` with `members` members racing endless laps with every
// item in the tables, stepped until its race runs.
rooms::Room racing_room(std::size_t course, rooms::ClientId members) {
    auto courses = std::make_shared<support::FakeCourses>();
    race::ServerRaceWorld tmpl = std::move(*race::prepare_server_race(courses, support::FakeCars(), course, 400.0f, 7));
    tmpl.race.item_tables = support::every_item();
    rooms::Room room = std::move(*rooms::new_room_race(tmpl));
    room.next_seed = [] { return std::uint64_t{11}; };
    for (rooms::ClientId c = 1; c <= members; ++c) {
        room.mailbox.client_set.insert(c);
        deliver(room, c, cm::HelloFlashIdentity{"CAR_A", "Racer"});
    }
    rooms::update_room_session(room, tick);
    network::LobbyOptions options{course, 400.0f, true, true, 1.0f, 1.0f};
    deliver(room, 1, cm::ConfigureLaps{options, network::lap_rule::Infinite{}, false});
    rooms::update_room_session(room, tick);
    for (rooms::ClientId c = 1; c <= members; ++c) deliver(room, c, cm::LobbyReady{true});
    rooms::update_room_session(room, tick);
    deliver(room, 1, cm::Launch{});
    rooms::update_room_session(room, tick);
    for (rooms::ClientId c = 1; c <= members; ++c) deliver(room, c, cm::Ready{});
    while (!(room.race.clock > 0.0f)) rooms::update_room_session(room, tick);
    room.mailbox.outbox.clear();
    return room;
}

void room_tick(benchmark::State& state, std::size_t course, rooms::ClientId members) {
    rooms::Room room = racing_room(course, members);
    // The members' messages, encoded before the clock starts: drive inputs
    // on the unreliable channel, item requests on the reliable one.
    struct Input {
        rooms::ClientId client;
        std::uint8_t channel;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::vector<Input>> inputs(static_cast<std::size_t>(simulated_ticks));
    for (std::int64_t t = 0; t < simulated_ticks; ++t) {
        std::vector<Input>& now = inputs[static_cast<std::size_t>(t)];
        for (rooms::ClientId c = 1; c <= members; ++c) {
            if (t % drive_every == 0) {
                const network::Controls controls{1.0f, 0.0f, 0.0f, t % 600 < 120, false, true};
                now.push_back({c, rooms::unreliable_channel,
                               bytes_of(cm::Drive{static_cast<std::uint32_t>(t + 1), controls})});
            }
            if ((t + static_cast<std::int64_t>(c) * 30) % item_every == 0) {
                now.push_back({c, rooms::reliable_channel, bytes_of(cm::Item{c % 2 == 0})});
            }
        }
    }
    std::size_t sent = 0;
    std::size_t events = 0;  // Events messages to member 1
    std::int64_t t = 0;
    for (auto _ : state) {
        for (const Input& in : inputs[static_cast<std::size_t>(t % simulated_ticks)]) {
            rooms::mailbox_deliver(room.mailbox, in.client, in.channel, in.bytes);
        }
        rooms::update_room_session(room, tick);
        sent += room.mailbox.outbox.size();
        for (const rooms::OutboxEntry& e : room.mailbox.outbox) events += e.client == 1 && e.bytes[0] == 2 ? 1 : 0;
        room.mailbox.outbox.clear();
        ++t;
    }
    state.counters["race_s"] = benchmark::Counter(room.race.clock);
    std::uint32_t laps = 0;
    for (const race::RaceKart& k : room.race.karts) laps += k.lap;
    state.counters["laps"] = benchmark::Counter(static_cast<double>(laps));
    state.counters["events"] = benchmark::Counter(static_cast<double>(events));
    state.counters["msgs_per_tick"] = benchmark::Counter(static_cast<double>(sent) / static_cast<double>(t));
}

void room_tick_8_members_course24(benchmark::State& state) {
    room_tick(state, 24, 8);
}
void room_tick_1_member_7_computers_course24(benchmark::State& state) {
    room_tick(state, 24, 1);
}
void room_tick_8_members_kit_loop(benchmark::State& state) {
    room_tick(state, 1, 8);
}

BENCHMARK(room_tick_8_members_course24)->Iterations(simulated_ticks)->Unit(benchmark::kMicrosecond);
BENCHMARK(room_tick_1_member_7_computers_course24)->Iterations(simulated_ticks)->Unit(benchmark::kMicrosecond);
BENCHMARK(room_tick_8_members_kit_loop)->Iterations(simulated_ticks)->Unit(benchmark::kMicrosecond);

// A course no room has raced yet, as the launching tick meets it: built by
// the course source and kept as the server keeps it (collision world and
// item boxes on the floor), on the server's thread, using every core.
void server_course_first_build(benchmark::State& state) {
    const auto courses = support::own_courses();
    const auto index = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto course = courses->build_course(index);
        if (!course.ok()) {
            state.SkipWithError(course.error().short_form().c_str());
            break;
        }
        race::ServerCourse kept = race::server_course(std::move(*course));
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(server_course_first_build)
    ->Arg(22)
    ->Arg(23)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
