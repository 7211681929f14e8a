// The dedicated server under hostile traffic from another loopback address
// (127.0.0.2) while honest clients on 127.0.0.1 use it:
// - 100,000 random datagrams a second while 8 clients race in one room:
//   every client must stay connected and keep at least 25 of its 30
//   snapshots a second; the figure beside them is the server thread's share
//   of one core;
// - 2,000 half-open connects a second (connects whose answer is never read)
//   while newcomers join one after another: each must be welcomed in a room
//   within 2 s.
// The server runs its own loop (120 ticks a second) on a thread of its own,
// the attacker on another; the clients are pumped on the benchmark's thread.
// A run that misses a target ends with an error saying which.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <fmt/format.h>

#include "network/rooms/dedicated_server.hpp"
#include "network/rooms/room_server.hpp"
#include "network/rooms/server_tick.hpp"
#include "network/transport.hpp"
#include "support/fake_sources.hpp"
#include "thread_cpu.hpp"
#include "wire/messages.hpp"

namespace {

using namespace dunevar;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr std::size_t racers = 8;
constexpr double flood_rate = 100'000.0;      // random datagrams a second
constexpr double half_open_rate = 2'000.0;    // connects a second
constexpr double least_snapshot_rate = 25.0;  // per client and second
constexpr auto join_limit = 2s;

struct Racer {
    network::ClientTransport transport;
    std::optional<std::uint64_t> room;
    bool welcomed = false;
    std::uint64_t snapshots = 0;
    std::uint32_t seq = 0;
};

// What arrived on the reliable channel: the room and the welcome.
void read_reliable(Racer& r) {
    while (auto bytes = r.transport.receive(network::RELIABLE_CHANNEL)) {
        auto message = network::decode_message<network::ServerMessage>(*bytes);
        if (!message.ok()) continue;
        if (const auto* assigned = std::get_if<network::server::RoomAssigned>(&*message)) r.room = assigned->room;
        const auto* packet = std::get_if<network::server::RoomPacket>(&*message);
        if (!packet) continue;
        auto inner = network::decode_message<network::ServerMessage>(packet->bytes);
        if (inner.ok() && std::holds_alternative<network::server::Welcome>(*inner)) r.welcomed = true;
    }
}

void pump(Racer& r, bool drive) {
    (void)r.transport.update();
    while (r.transport.receive(network::UNRELIABLE_CHANNEL)) ++r.snapshots;  // only snapshots go unreliable
    read_reliable(r);
    if (drive && r.room) {
        const network::ClientMessage d = network::client::Drive{++r.seq, network::Controls{1.0f, 0.0f, 0.1f}};
        auto wrapped = network::wrap_for_room(r.room, *network::encode_message(d));
        if (wrapped.ok()) (void)r.transport.send(network::UNRELIABLE_CHANNEL, *wrapped);
    }
    (void)r.transport.send_packets();
}

Racer connect_racer(const network::SocketAddress& server, std::uint64_t id) {
    auto bound = network::ClientTransport::bind();
    if (!bound.ok()) throw std::runtime_error(bound.error().short_form());
    Racer r{std::move(*bound), std::nullopt};
    if (!r.transport.connect(server, id).ok()) throw std::runtime_error("connect");
    return r;
}

void greet(Racer& r, const std::string& name) {
    const auto hello =
        network::encode_message(network::ClientMessage{network::client::HelloFlashRooms{"CAR_A", name, false, {}}});
    (void)r.transport.send(network::RELIABLE_CHANNEL, *hello);
}

rooms::RoomServer started_server() {
    auto started = rooms::start_room_server({network::IpAddress::v4(127, 0, 0, 1), 0}, support::own_courses(),
                                            support::FakeCars(), 23, 400.0f);
    if (!started.ok()) throw std::runtime_error(started.error().short_form());
    return std::move(*started);
}

// The server ticking in its own loop until `serving` is cleared; the
// thread's processor time and the wall time it ran.
class ServerLoop {
public:
    explicit ServerLoop(rooms::RoomServer& server) {
        thread_ = std::thread([this, &server] {
            const auto start = steady::now();
            const double cpu_start = thread_cpu_seconds();
            auto previous = start;
            while (serving_) {
                const auto now = steady::now();
                if (!rooms::tick_room_server(server, now - previous).ok()) failed_ = true;
                const auto work = steady::now() - now;
                if (work < rooms::server_tick_period) std::this_thread::sleep_for(rooms::server_tick_period - work);
                previous = now;
            }
            cpu_ = thread_cpu_seconds() - cpu_start;
            wall_ = std::chrono::duration<double>(steady::now() - start).count();
        });
    }
    // The share of one core the loop used.
    double stop() {
        serving_ = false;
        thread_.join();
        return cpu_ / wall_;
    }
    bool failed() const { return failed_; }

private:
    std::atomic<bool> serving_{true};
    std::atomic<bool> failed_{false};
    double cpu_ = 0.0;
    double wall_ = 1.0;
    std::thread thread_;
};

// Sends at `rate` a second from 127.0.0.2 until stopped, in bursts every
// millisecond; `sent` counts what went out.
template <class SendOne>
class Attacker {
public:
    Attacker(double rate, SendOne send_one) {
        thread_ = std::thread([this, rate, send_one]() mutable {
            const auto start = steady::now();
            while (running_) {
                const double due = rate * std::chrono::duration<double>(steady::now() - start).count();
                while (static_cast<double>(sent_) < due) {
                    send_one();
                    ++sent_;
                }
                std::this_thread::sleep_for(1ms);
            }
            seconds_ = std::chrono::duration<double>(steady::now() - start).count();
        });
    }
    // What it sent a second.
    double stop() {
        running_ = false;
        thread_.join();
        return static_cast<double>(sent_) / seconds_;
    }

private:
    std::atomic<bool> running_{true};
    std::uint64_t sent_ = 0;
    double seconds_ = 1.0;
    std::thread thread_;
};

ENetAddress enet_address_of(const char* ip, std::uint16_t port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, ip);
    a.port = port;
    return a;
}

void flood_while_racing(benchmark::State& state) {
    if (enet_initialize() != 0) return state.SkipWithError("ENet did not start");
    rooms::RoomServer server = started_server();
    const network::SocketAddress address = rooms::first_listen_address(server);
    std::vector<Racer> clients;
    for (std::size_t i = 0; i < racers; ++i) clients.push_back(connect_racer(address, 100 + i));
    const auto deadline = steady::now() + 60s;
    const auto all = [&](auto pred) { return std::all_of(clients.begin(), clients.end(), pred); };
    while (!all([](const Racer& r) { return r.welcomed; })) {
        if (steady::now() > deadline) return state.SkipWithError("the racers did not join");
        (void)rooms::tick_room_server(server, rooms::server_tick_period);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (clients[i].transport.is_connected() && clients[i].seq == 0) {
                greet(clients[i], fmt::format("Racer {}", i));
                clients[i].seq = 1;
            }
            pump(clients[i], false);
        }
        std::this_thread::sleep_for(1ms);
    }
    // The public room races endless laps with every racer loaded.
    rooms::Room& room = server.rooms.at(rooms::public_room_id);
    room.laps = network::lap_rule::Infinite{};
    room.launched = room.started = true;
    room.race.lap_target = std::numeric_limits<std::uint32_t>::max();
    room.race.clock = 0.0f;
    for (auto& [id, m] : room.members) m.loaded = true;

    const double seconds = static_cast<double>(state.range(0));
    double core_share = 0.0;
    double flood = 0.0;
    double least = 0.0;
    std::size_t dropped = 0;
    for (auto _ : state) {
        for (Racer& r : clients) r.snapshots = 0;
        ServerLoop loop(server);
        const ENetSocket junk = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        const ENetAddress from = enet_address_of("127.0.0.2", 0);
        enet_socket_bind(junk, &from);
        const ENetAddress to = enet_address_of("127.0.0.1", address.port);
        std::mt19937 random(41);
        std::vector<std::uint8_t> bytes(100);
        Attacker attacker(flood_rate, [&] {
            const std::size_t size = 1 + random() % bytes.size();
            for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(random());
            ENetBuffer b{};
            b.data = bytes.data();
            b.dataLength = size;
            enet_socket_send(junk, &to, &b, 1);
        });
        const auto start = steady::now();
        while (steady::now() - start < std::chrono::duration<double>(seconds)) {
            for (Racer& r : clients) pump(r, true);
            std::this_thread::sleep_for(std::chrono::microseconds(8333));
        }
        const double measured = std::chrono::duration<double>(steady::now() - start).count();
        flood = attacker.stop();
        core_share = loop.stop();
        enet_socket_destroy(junk);
        if (loop.failed()) return state.SkipWithError("a server tick failed");
        least = std::numeric_limits<double>::max();
        dropped = 0;
        for (const Racer& r : clients) {
            least = std::min(least, static_cast<double>(r.snapshots) / measured);
            if (!r.transport.is_connected()) ++dropped;
        }
        state.SetIterationTime(measured);
    }
    state.counters["core_share"] = core_share;
    state.counters["flood_per_s"] = flood;
    state.counters["least_snapshots_per_s"] = least;
    state.counters["disconnected"] = static_cast<double>(dropped);
    if (dropped > 0) state.SkipWithError(fmt::format("{} racers were disconnected", dropped).c_str());
    if (least < least_snapshot_rate) {
        state.SkipWithError(fmt::format("a racer got only {:.1f} snapshots a second", least).c_str());
    }
}
BENCHMARK(flood_while_racing)->ArgName("seconds")->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void join_during_half_open_connects(benchmark::State& state) {
    if (enet_initialize() != 0) return state.SkipWithError("ENet did not start");
    rooms::RoomServer server = started_server();
    const network::SocketAddress address = rooms::first_listen_address(server);
    const std::size_t newcomers = static_cast<std::size_t>(state.range(0));
    double core_share = 0.0;
    double connects = 0.0;
    double slowest = 0.0;
    for (auto _ : state) {
        ServerLoop loop(server);
        // Connects from an ENet host that never reads the answers; each slot
        // is freed for the next connect at once.
        const ENetAddress from = enet_address_of("127.0.0.2", 0);
        ENetHost* host = enet_host_create(&from, 1, 3, 0, 0);
        if (host == nullptr) return state.SkipWithError("no host on 127.0.0.2");
        const ENetAddress to = enet_address_of("127.0.0.1", address.port);
        Attacker attacker(half_open_rate, [&] {
            ENetPeer* peer = enet_host_connect(host, &to, 3, 0);
            enet_host_flush(host);
            if (peer) enet_peer_reset(peer);
        });
        std::this_thread::sleep_for(3s);  // every place the attacker can take is taken
        slowest = 0.0;
        for (std::size_t i = 0; i < newcomers; ++i) {
            const auto start = steady::now();
            Racer r = connect_racer(address, 500 + i);
            bool greeted = false;
            while (!r.welcomed && steady::now() - start < 30s) {
                if (r.transport.is_connected() && !greeted) {
                    greet(r, "Newcomer");
                    greeted = true;
                }
                pump(r, false);
                std::this_thread::sleep_for(1ms);
            }
            slowest = std::max(slowest, std::chrono::duration<double>(steady::now() - start).count());
            r.transport.disconnect("done");
            for (int k = 0; k < 10; ++k) pump(r, false);
        }
        connects = attacker.stop();
        core_share = loop.stop();
        enet_host_destroy(host);
        if (loop.failed()) return state.SkipWithError("a server tick failed");
        state.SetIterationTime(slowest);
    }
    state.counters["core_share"] = core_share;
    state.counters["connects_per_s"] = connects;
    state.counters["slowest_join_s"] = slowest;
    if (slowest > std::chrono::duration<double>(join_limit).count()) {
        state.SkipWithError(fmt::format("a newcomer took {:.2f} s to join", slowest).c_str());
    }
}
BENCHMARK(join_during_half_open_connects)
    ->ArgName("newcomers")
    ->Arg(5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
