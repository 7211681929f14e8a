// The dedicated server's share of the transport in one 120 Hz tick: take in
// one Drive from every client, read every client's channels, send a 2 KiB
// snapshot to a quarter of them (each client gets one every fourth tick, 30
// a second) and flush. The clients run in the same process on the loopback
// interface; their side is outside the timing.

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "network/transport.hpp"

namespace {

using namespace dunevar::network;

struct Room {
    ServerTransport server;
    std::vector<ClientTransport> clients;
};

Room connect_clients(std::size_t n) {
    TransportOptions options;
    options.connections_per_address = MAX_CLIENTS;  // every client comes from 127.0.0.1
    auto server = ServerTransport::listen({IpAddress::v4(127, 0, 0, 1), 0}, options);
    if (!server.ok()) throw std::runtime_error(server.error().short_form());
    Room room{std::move(server).value(), {}};
    for (std::size_t i = 0; i < n; ++i) {
        auto client = ClientTransport::bind();
        if (!client.ok() || !client->connect(room.server.local_address(), i + 1).ok())
            throw std::runtime_error("client set-up failed");
        room.clients.push_back(std::move(client).value());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (room.server.connections().size() < n) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("clients did not connect");
        (void)room.server.update();
        while (room.server.next_event()) {
        }
        room.server.send_packets();
        for (ClientTransport& c : room.clients) {
            (void)c.update();
            (void)c.send_packets();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return room;
}

void server_transport_tick(benchmark::State& state) {
    Room room = connect_clients(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::uint8_t> drive(20, 0x05);
    const std::vector<std::uint8_t> snapshot(2196, 0x01);
    std::uint64_t tick = 0;
    std::size_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (ClientTransport& c : room.clients) {
            (void)c.update();
            while (c.receive(UNRELIABLE_CHANNEL)) {
            }
            (void)c.send(UNRELIABLE_CHANNEL, drive);
            (void)c.send_packets();
        }
        state.ResumeTiming();

        (void)room.server.update();
        while (room.server.next_event()) {
        }
        for (const auto id : room.server.connections()) {
            while (auto m = room.server.receive(id, RELIABLE_CHANNEL)) ++received;
            while (auto m = room.server.receive(id, UNRELIABLE_CHANNEL)) ++received;
            if (id % 4 == tick % 4) (void)room.server.send(id, UNRELIABLE_CHANNEL, snapshot);
        }
        room.server.send_packets();
        ++tick;
    }
    benchmark::DoNotOptimize(received);
    state.counters["messages_in"] = benchmark::Counter(static_cast<double>(received));
}
BENCHMARK(server_transport_tick)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
