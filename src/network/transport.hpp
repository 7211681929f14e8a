#pragma once
// The UDP transport between the game and the dedicated server, over ENet:
// connections with two message channels (0 unreliable and unordered, 1
// reliable and ordered), messages up to MESSAGE_LIMIT bytes on both, a
// memory budget per channel and a byte budget per send pass.
//
// A connection opens in two steps. ENet's own handshake comes first; then
// the client sends the 64-bit protocol id on a third, internal channel and
// the server answers only when it matches, so a peer of another protocol is
// refused before the application sees it. The same internal channel carries
// the reason text of a disconnect.
//
// The server names each connection by an id the transport gives out itself
// (never one the peer chose), and neither side ever blocks: `update` takes in
// whatever the socket holds, `send_packets` sends what is queued.
//
// ENet carries IPv4 only: IPv6 addresses are refused with an error.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "network/socket_address.hpp"

namespace dunevar::network {

// "DUNEVAR" and 0x02, most significant byte first.
inline constexpr std::uint64_t PROTOCOL_ID = 0x44554E4556415202ULL;
inline constexpr std::size_t MAX_CLIENTS = 320;
inline constexpr std::uint8_t UNRELIABLE_CHANNEL = 0;
inline constexpr std::uint8_t RELIABLE_CHANNEL = 1;
inline constexpr std::size_t CHANNEL_COUNT = 2;

enum class Delivery : std::uint8_t {
    Unreliable,  // may be lost; never resent; may arrive out of order
    Reliable,    // resent until acknowledged; delivered in sending order
};

// What one received message costs its channel's budget beyond its own bytes:
// about what holding it takes, so the budget bounds how many unread messages
// a peer can pile up, empty ones included, and not only their bytes.
inline constexpr std::size_t RECEIVED_MESSAGE_OVERHEAD = 64;

struct ChannelSettings {
    Delivery delivery = Delivery::Unreliable;
    // Bytes the channel may hold per connection and direction: sent messages
    // not yet handed to the network or not yet acknowledged, and received
    // messages not yet read (each with RECEIVED_MESSAGE_OVERHEAD added).
    std::size_t memory_budget = 0;
};

struct ConnectionConfig {
    std::array<ChannelSettings, CHANNEL_COUNT> channels;
    // New message bytes one connection hands to the network per send pass;
    // a message larger than what is left waits for a full pass, and one
    // larger than the whole budget borrows from the passes after it.
    std::size_t bytes_per_tick = 0;
};

// The settings both ends share: 256 KiB per channel, 32 KiB per pass.
ConnectionConfig connection_config();

// Decides for each datagram that arrives whether it is kept (true) or
// dropped; for tests of lossy links.
using DatagramFilter = std::function<bool(std::span<const std::uint8_t> datagram)>;

// Connections a server takes from one IPv4 address: enough for a household
// or a LAN party behind one router to fill two rooms, while one address can
// hold no more than a twentieth of the server's connections.
inline constexpr std::size_t CONNECTIONS_PER_ADDRESS = 16;

struct TransportOptions {
    std::uint64_t protocol_id = PROTOCOL_ID;
    ConnectionConfig config = connection_config();
    // A connection that has not finished its protocol check by then is closed.
    std::chrono::milliseconds handshake_timeout{5000};
    DatagramFilter keep_datagram;  // empty: every datagram is kept
    // Time one update may spend taking in datagrams; what is left waits in
    // the socket for the next update, so a flood cannot stall the caller.
    std::chrono::microseconds receive_budget{4000};
    // Server: connections, open or still connecting, from one IPv4 address;
    // connects beyond them go unanswered.
    std::size_t connections_per_address = CONNECTIONS_PER_ADDRESS;
    // Server: a connect whose peer has not completed the transport's own
    // handshake by then loses its place (resends of a lost reply included).
    std::chrono::milliseconds half_open_timeout{3000};
};

namespace detail {
class Endpoint;
}

// The server's end: listens on one address and serves up to MAX_CLIENTS.
class ServerTransport {
public:
    using ConnectionId = std::uint64_t;  // 1, 2, 3 ... in the order of connection; never reused

    struct Event {
        enum class Kind : std::uint8_t { Connected, Disconnected };
        Kind kind = Kind::Connected;
        ConnectionId connection = 0;
        std::string reason;  // why a connection ended
    };

    // Binds a UDP socket to the address (port 0: one the system picks).
    // Errors read "binding UDP {address}: {cause}"; IPv6 is refused.
    static base::Result<ServerTransport> listen(const SocketAddress& address, const TransportOptions& options = {});

    ServerTransport(ServerTransport&&) noexcept;
    ServerTransport& operator=(ServerTransport&&) noexcept;
    ~ServerTransport();  // every open connection is closed at once

    // The bound address, with the port the system chose.
    SocketAddress local_address() const;

    // Takes in what waits on the socket without blocking, until it is empty
    // or the receive budget is spent: new connections, messages,
    // acknowledgements, timeouts. Fails only when the socket itself fails.
    // A reliable channel that still holds more unread bytes than its budget
    // when the update starts closes its connection; an unreliable one drops
    // its oldest messages.
    base::Status update();
    // The next connection event, oldest first.
    std::optional<Event> next_event();

    // Open connections in the order they opened.
    std::vector<ConnectionId> connections() const;
    bool is_connected(ConnectionId connection) const;
    // The oldest unread message of the channel, if any.
    std::optional<std::vector<std::uint8_t>> receive(ConnectionId connection, std::uint8_t channel);
    // Queues one message. A message that would pass the unreliable channel's
    // budget is dropped; one that would pass the reliable channel's budget
    // closes the connection. Both are reported as errors.
    base::Status send(ConnectionId connection, std::uint8_t channel, std::span<const std::uint8_t> bytes);
    // Bytes the channel holds for this connection on the sending side.
    std::size_t queued_bytes(ConnectionId connection, std::uint8_t channel) const;
    // Sends what is queued, within each connection's byte budget.
    void send_packets();
    // Closes the connection: messages already queued still go out, then the
    // reason reaches the peer. A Disconnected event with the reason follows.
    void disconnect(ConnectionId connection, std::string_view reason);
    // Smoothed round-trip time in seconds; 0 for an unknown connection.
    double rtt(ConnectionId connection) const;

private:
    explicit ServerTransport(std::unique_ptr<detail::Endpoint> endpoint);
    std::unique_ptr<detail::Endpoint> endpoint_;
};

// The client's end: one connection to one server.
class ClientTransport {
public:
    enum class State : std::uint8_t {
        Idle,          // bound, not connecting yet
        Connecting,    // handshake under way
        Connected,
        Disconnected,  // see disconnect_reason
    };

    // Binds a UDP socket to 0.0.0.0 and a port the system picks.
    static base::Result<ClientTransport> bind(const TransportOptions& options = {});

    ClientTransport(ClientTransport&&) noexcept;
    ClientTransport& operator=(ClientTransport&&) noexcept;
    ~ClientTransport();  // an open connection is closed at once

    SocketAddress local_address() const;
    // The port the system gave the socket, asked of the socket itself; the
    // system's error when it cannot tell.
    base::Result<std::uint16_t> local_port() const;

    // Starts the handshake with the server; `client_id` identifies this
    // client in it. Does not wait. IPv6 servers are refused.
    base::Status connect(const SocketAddress& server, std::uint64_t client_id);

    base::Status update();
    State state() const;
    bool is_connecting() const { return state() == State::Connecting; }
    bool is_connected() const { return state() == State::Connected; }
    bool is_disconnected() const { return state() == State::Disconnected; }
    // Why the connection ended: the peer's reason text, the local one, or the
    // transport's ("connection timed out"); empty while not disconnected.
    std::string disconnect_reason() const;

    // The oldest unread message of the channel. What arrived before the
    // server closed the connection stays readable after it.
    std::optional<std::vector<std::uint8_t>> receive(std::uint8_t channel);
    // As for the server; only while connected.
    base::Status send(std::uint8_t channel, std::span<const std::uint8_t> bytes);
    std::size_t queued_bytes(std::uint8_t channel) const;
    // Sends what is queued; fails when the socket refuses a datagram.
    base::Status send_packets();
    // Ends the connection for this side at once; queued messages and the
    // reason still go out while the transport is updated.
    void disconnect(std::string_view reason);
    // Smoothed round-trip time in seconds; 0 while not connected.
    double rtt() const;

private:
    explicit ClientTransport(std::unique_ptr<detail::Endpoint> endpoint);
    std::unique_ptr<detail::Endpoint> endpoint_;
};

}  // namespace dunevar::network
