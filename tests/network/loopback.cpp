#include "loopback.hpp"

#include <random>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace loopback {

// The added 1 keeps seed 0 from starting at zero, a state these shifts never leave. Seed 0 starts
// at 1, becomes 0x2001, then 0x42021, and gives 0x21 as its first byte.
Bytes pattern(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return out;
}

DatagramFilter lossy(double keep, std::uint32_t seed) {
    // The generator lives in the closure and advances with each datagram, hence `mutable`. A keep
    // of 0.0 drops everything, as no draw is below 0.
    return [rng = std::mt19937(seed), keep](std::span<const std::uint8_t>) mutable {
        return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < keep;
    };
}

namespace {

ServerTransport listen_on_loopback(const TransportOptions& options) {
    // Port 0 lets the system choose a free port; address() reports the real one.
    auto server = ServerTransport::listen({IpAddress::v4(127, 0, 0, 1), 0}, options);
    if (!server.ok()) throw std::runtime_error(server.error().short_form());
    return std::move(server).value();
}

}  // namespace

Rig::Rig(const TransportOptions& server_options) : server_(listen_on_loopback(server_options)) {}

SocketAddress Rig::address() const { return server_.local_address(); }

ClientTransport Rig::start_client(const TransportOptions& options, std::uint64_t client_id) {
    auto client = ClientTransport::bind(options);
    if (!client.ok()) throw std::runtime_error(client.error().short_form());
    const auto started = client->connect(address(), client_id);
    if (!started.ok()) throw std::runtime_error(started.error().short_form());
    return std::move(client).value();
}

std::pair<ClientTransport, ConnectionId> Rig::connect(const TransportOptions& options) {
    ClientTransport client = start_client(options);
    // Skips events of earlier connections, whose ids would otherwise be taken for this client's.
    const std::size_t seen = events_.size();
    std::optional<ConnectionId> id;
    const bool connected = pump_until(
        [&] {
            for (std::size_t i = seen; i < events_.size() && !id; ++i)
                if (events_[i].kind == ServerTransport::Event::Kind::Connected) id = events_[i].connection;
            return id && client.is_connected();
        },
        {&client});
    if (!connected) throw std::runtime_error("the client did not connect: " + client.disconnect_reason());
    return {std::move(client), *id};
}

void Rig::pump_once(const std::vector<ClientTransport*>& clients) {
    EXPECT_TRUE(server_.update().ok());
    while (auto e = server_.next_event()) events_.push_back(std::move(*e));
    for (ClientTransport* c : clients) EXPECT_TRUE(c->update().ok());
    server_.send_packets();
    for (ClientTransport* c : clients) (void)c->send_packets();
}

bool Rig::pump_until(const std::function<bool()>& done, std::vector<ClientTransport*> clients) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The condition is tested before the deadline, so one that already holds needs no pass.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pump_once(clients);
        // Yields the core between passes; the loop's exit depends only on `done`.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::optional<ServerTransport::Event> Rig::event_of(ConnectionId id, ServerTransport::Event::Kind kind) const {
    for (const auto& e : events_)
        if (e.connection == id && e.kind == kind) return e;
    return std::nullopt;
}

}  // namespace loopback
