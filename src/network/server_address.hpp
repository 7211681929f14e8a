#pragma once
// From the text the player or the build gives to one server address: an IP
// address as it is, anything else through the system's host-name lookup.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "network/socket_address.hpp"

namespace dunevar::network {

inline constexpr std::uint16_t DEFAULT_SERVER_PORT = 5000;

// The game's own server: the build's server host name and the default port.
std::string default_server_address();

// The environment variable that points the game at another server.
inline constexpr const char* SERVER_HOST_VARIABLE = "DUNEVAR_SERVER_HOST";

// The server the game connects to: the variable's value, a host name or an
// IPv4 address, with the default port; the build's server when it is unset.
// A blank value fails with "enter a server hostname or IP address", any
// other value that is neither with "DUNEVAR_SERVER_HOST must be a host name
// or an IPv4 address".
base::Result<std::string> game_server_address(const std::optional<std::string>& host_variable);

// Resolves a host name (no port) to its addresses, all with `port`.
using HostLookup = std::function<base::Result<std::vector<SocketAddress>>(const std::string& host, std::uint16_t port)>;

// The system's lookup (getaddrinfo); its failure text is the system's.
base::Result<std::vector<SocketAddress>> lookup_host(const std::string& host, std::uint16_t port);

// The address a client connects to: the first IPv4 address, else the first
// of any family, else nothing.
std::optional<SocketAddress> pick_server_address(std::span<const SocketAddress> addresses);

// The text trimmed; an IP address alone gets the default port without a
// lookup; otherwise "host:port" (or "host", which gets ":5000") is looked up.
// Errors: "enter a server hostname or IP address", a lookup error under
// "looking up {text}", "server hostname has no IP addresses".
base::Result<SocketAddress> resolve_server_address(std::string_view text);
base::Result<SocketAddress> resolve_server_address(std::string_view text, const HostLookup& lookup);

}  // namespace dunevar::network
