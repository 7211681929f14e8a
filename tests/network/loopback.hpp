#pragma once
// A server transport and clients on the loopback interface, pumped until a
// condition holds. Waits are generous and only bound a test that would
// otherwise hang; nothing depends on how fast the machine is.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "network/transport.hpp"

namespace loopback {

using namespace dunevar::network;
using Bytes = std::vector<std::uint8_t>;
using ConnectionId = ServerTransport::ConnectionId;

inline constexpr std::chrono::seconds patience{60};

// `size` bytes that differ with their position and the seed.
Bytes pattern(std::size_t size, std::uint32_t seed);

// Keeps a share of datagrams, decided by a fixed-seed generator.
DatagramFilter lossy(double keep, std::uint32_t seed);

class Rig {
public:
    explicit Rig(const TransportOptions& server_options = {});

    ServerTransport& server() { return server_; }
    SocketAddress address() const;

    // A bound client that has started connecting.
    ClientTransport start_client(const TransportOptions& options = {}, std::uint64_t client_id = 7);
    // A connected client and its connection id on the server.
    std::pair<ClientTransport, ConnectionId> connect(const TransportOptions& options = {});

    // Updates and flushes every end until `done` holds; false after the
    // patience has run out.
    bool pump_until(const std::function<bool()>& done, std::vector<ClientTransport*> clients);
    // Every server event so far.
    const std::vector<ServerTransport::Event>& events() const { return events_; }
    std::optional<ServerTransport::Event> event_of(ConnectionId id, ServerTransport::Event::Kind kind) const;

private:
    void pump_once(const std::vector<ClientTransport*>& clients);

    ServerTransport server_;
    std::vector<ServerTransport::Event> events_;
};

}  // namespace loopback
