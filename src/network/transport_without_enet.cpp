// The transport of a build made without ENet (a Windows build whose library
// prefix could not include it): no socket can be opened, so every room
// server and client fails at its start with a clear error, and the rest of
// the program works as usual.
#include "network/transport.hpp"

namespace dunevar::network {

namespace detail {
class Endpoint {};
}  // namespace detail

namespace {

base::Error no_transport(const SocketAddress& address) {
    return base::fail("this build has no network transport (it was made without ENet)")
        .wrap(fmt::format("binding UDP {}", address.text()));
}

}  // namespace

ServerTransport::ServerTransport(std::unique_ptr<detail::Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
ServerTransport::ServerTransport(ServerTransport&&) noexcept = default;
ServerTransport& ServerTransport::operator=(ServerTransport&&) noexcept = default;
ServerTransport::~ServerTransport() = default;

base::Result<ServerTransport> ServerTransport::listen(const SocketAddress& address, const TransportOptions&) {
    return no_transport(address);
}

// No transport of either kind is ever made, so what follows is never called.
SocketAddress ServerTransport::local_address() const { return {}; }
base::Status ServerTransport::update() { return base::ok(); }
std::optional<ServerTransport::Event> ServerTransport::next_event() { return std::nullopt; }
std::vector<ServerTransport::ConnectionId> ServerTransport::connections() const { return {}; }
bool ServerTransport::is_connected(ConnectionId) const { return false; }
std::optional<std::vector<std::uint8_t>> ServerTransport::receive(ConnectionId, std::uint8_t) { return std::nullopt; }
base::Status ServerTransport::send(ConnectionId, std::uint8_t, std::span<const std::uint8_t>) { return base::ok(); }
std::size_t ServerTransport::queued_bytes(ConnectionId, std::uint8_t) const { return 0; }
void ServerTransport::send_packets() {}
void ServerTransport::disconnect(ConnectionId, std::string_view) {}
double ServerTransport::rtt(ConnectionId) const { return 0; }

ClientTransport::ClientTransport(std::unique_ptr<detail::Endpoint> endpoint) : endpoint_(std::move(endpoint)) {}
ClientTransport::ClientTransport(ClientTransport&&) noexcept = default;
ClientTransport& ClientTransport::operator=(ClientTransport&&) noexcept = default;
ClientTransport::~ClientTransport() = default;

base::Result<ClientTransport> ClientTransport::bind(const TransportOptions&) {
    return no_transport(SocketAddress{IpAddress::v4(0, 0, 0, 0), 0});
}

SocketAddress ClientTransport::local_address() const { return {}; }
base::Result<std::uint16_t> ClientTransport::local_port() const { return std::uint16_t{0}; }
base::Status ClientTransport::connect(const SocketAddress&, std::uint64_t) { return base::ok(); }
base::Status ClientTransport::update() { return base::ok(); }
ClientTransport::State ClientTransport::state() const { return State::Disconnected; }
std::string ClientTransport::disconnect_reason() const { return {}; }
std::optional<std::vector<std::uint8_t>> ClientTransport::receive(std::uint8_t) { return std::nullopt; }
base::Status ClientTransport::send(std::uint8_t, std::span<const std::uint8_t>) { return base::ok(); }
std::size_t ClientTransport::queued_bytes(std::uint8_t) const { return 0; }
base::Status ClientTransport::send_packets() { return base::ok(); }
void ClientTransport::disconnect(std::string_view) {}
double ClientTransport::rtt() const { return 0; }

}  // namespace dunevar::network
