// The dedicated server at full load: 32 rooms, each racing 8 computer karts
// through endless laps with every item, and 8 clients per room on the
// loopback interface that receive the room's snapshots (30 a second each),
// rules and the room list. The server runs its own loop (120 ticks a second,
// sleeping between them) on a thread of its own while the clients are pumped
// on another; the figure is the share of one core the server thread uses.

#include <atomic>
#include <limits>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "network/rooms/dedicated_server.hpp"
#include "network/rooms/room_server.hpp"
#include "network/rooms/server_tick.hpp"
#include "network/transport.hpp"
#include "support/fake_sources.hpp"
#include "support/item_tables.hpp"
#include "thread_cpu.hpp"
#include "wire/messages.hpp"

namespace {

using namespace dunevar;
using namespace std::chrono_literals;

constexpr std::uint64_t room_count = 32;
constexpr std::size_t clients_per_room = 8;
// How long serve_rooms is asked to run, and also the divisor that turns the snapshot total into a
// rate.
constexpr float measured_seconds = 10.0f;

// A client that only listens. Whatever arrives on the unreliable channel counts as one snapshot
// and is not decoded.
struct Watcher {
    network::ClientTransport transport;
    std::uint64_t snapshots = 0;
};

// Moves packets for the watchers, and for the server's transport too if one is given. Pass null
// whenever something else drives the server: tick_room_server while the clients greet, or
// serve_rooms on its own thread during the measurement, when touching the server from here would
// be a data race.
void pump(rooms::RoomServer* server, std::vector<Watcher>& watchers) {
    if (server) {
        (void)server->transport.update();
        server->transport.send_packets();
    }
    for (Watcher& w : watchers) {
        (void)w.transport.update();
        while (auto bytes = w.transport.receive(network::UNRELIABLE_CHANNEL)) ++w.snapshots;
        // Reliable messages are taken off the queue and dropped, since nothing here needs their
        // content.
        while (w.transport.receive(network::RELIABLE_CHANNEL)) {
        }
        (void)w.transport.send_packets();
    }
}

// The server with 32 rooms and 8 greeted clients in each; every room's race
// started, endless, its karts all computer-driven (the clients have not
// loaded, as clients that joined a running race).
std::pair<rooms::RoomServer, std::vector<Watcher>> loaded_server(std::size_t course) {
    // Every client comes from 127.0.0.1.
    network::TransportOptions options;
    // 32 rooms of 8 make 256 connections from one address, so the per-address limit is set to the
    // transport's own maximum.
    options.connections_per_address = network::MAX_CLIENTS;
    auto started = rooms::start_room_server({network::IpAddress::v4(127, 0, 0, 1), 0},
                                            support::own_courses(), support::FakeCars(), course,
                                            400.0f, options);
    if (!started.ok()) throw std::runtime_error(started.error().short_form());
    rooms::RoomServer server = std::move(*started);
    (void)rooms::set_max_rooms(server, room_count);
    // Set before the loop below makes the other rooms. The public room already exists, so its race
    // gets the tables directly.
    server.tmpl.race.item_tables = support::every_item();
    server.rooms.at(rooms::public_room_id).race.item_tables = support::every_item();
    // With the public room already in the map, ids 2 to 32 bring the count to 32. The greetings
    // below address rooms 1 to 32, so these ids must have no gaps.
    for (std::uint64_t id = 2; id <= room_count; ++id) server.rooms.emplace(id, rooms::make_room(server, "Room"));

    std::vector<Watcher> watchers;
    watchers.reserve(room_count * clients_per_room);
    const network::SocketAddress address = rooms::first_listen_address(server);
    for (std::size_t i = 0; i < room_count * clients_per_room; ++i) {
        auto bound = network::ClientTransport::bind();
        if (!bound.ok()) throw std::runtime_error(bound.error().short_form());
        watchers.push_back(Watcher{std::move(*bound)});
        // Each client connects under an id of its own, 5000 to 5255.
        if (!watchers.back().transport.connect(address, 5000 + i).ok()) throw std::runtime_error("connect");
    }
    // One limit for both waits: connecting and greeting together must finish within 60 s.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const auto all = [&](auto pred) {
        for (const Watcher& w : watchers) {
            if (!pred(w)) return false;
        }
        return true;
    };
    while (!all([](const Watcher& w) { return w.transport.is_connected(); })) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("clients did not connect");
        // The server does not tick yet, so its transport has to be pumped here for the connects to
        // be answered.
        pump(&server, watchers);
        std::this_thread::sleep_for(1ms);
    }
    for (std::size_t i = 0; i < watchers.size(); ++i) {
        // Clients fill the rooms in blocks of eight: 0 to 7 go to room 1, 8 to 15 to room 2, and
        // 248 to 255 to room 32.
        const std::uint64_t room = 1 + i / clients_per_room;
        const auto hello = network::encode_message(network::ClientMessage{
            network::client::HelloFlashRooms{"CAR_A", "Watcher", true, room}});
        (void)watchers[i].transport.send(network::RELIABLE_CHANNEL, *hello);
    }
    while (server.clients.size() < watchers.size()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("clients did not greet");
        pump(nullptr, watchers);
        if (!rooms::tick_room_server(server, rooms::server_tick_period).ok()) throw std::runtime_error("tick");
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 10; ++i) {
        pump(nullptr, watchers);
        (void)rooms::tick_room_server(server, rooms::server_tick_period);
    }
    for (auto& [id, room] : server.rooms) {
        // The figure stands for a fixed load, so a room with more or fewer clients ends the run
        // instead of skewing it.
        if (room.members.size() != clients_per_room) throw std::runtime_error("a room without its 8 clients");
        room.laps = network::lap_rule::Infinite{};
        room.launched = room.started = true;
        // The highest value the counter holds, so that no kart reaches a final lap while the
        // server is measured.
        room.race.lap_target = std::numeric_limits<std::uint32_t>::max();
        room.race.clock = 0.0f;
    }
    return {std::move(server), std::move(watchers)};
}

void server_at_full_load(benchmark::State& state) {
    auto [server, watchers] = loaded_server(static_cast<std::size_t>(state.range(0)));
    double core_share = 0.0;
    std::uint64_t snapshots = 0;
    for (auto _ : state) {
        for (Watcher& w : watchers) w.snapshots = 0;
        // The flag is the only variable here that both threads use while the loop runs. The plain
        // doubles cpu and wall are written before it is cleared and read only after the join.
        std::atomic<bool> serving{true};
        double cpu = 0.0;
        double wall = 0.0;
        std::thread loop([&] {
            const auto start = std::chrono::steady_clock::now();
            // The clock belongs to the calling thread, so both readings must be taken inside this
            // lambda.
            const double cpu_start = thread_cpu_seconds();
            (void)rooms::serve_rooms(server, measured_seconds);
            cpu = thread_cpu_seconds() - cpu_start;
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            serving = false;
        });
        while (serving) {
            pump(nullptr, watchers);
            std::this_thread::sleep_for(1ms);
        }
        loop.join();
        // For example, 2.5 s of processor time over 10 s of wall time gives 0.25, a quarter of a
        // core.
        core_share = cpu / wall;
        snapshots = 0;
        for (const Watcher& w : watchers) snapshots += w.snapshots;
        state.SetIterationTime(wall);
    }
    state.counters["core_share"] = core_share;
    // Summed over all clients: 256 of them at 30 a second would give 7,680.
    state.counters["snapshots_per_s"] = static_cast<double>(snapshots) / measured_seconds;
}

}  // namespace

BENCHMARK(server_at_full_load)->ArgName("course")->Arg(23)->Arg(22)->Arg(24)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);
