#pragma once
// An IP address with a port, as the server address, the listen address and
// the transport's ends use it, and the texts it is written in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dunevar::network {

struct IpAddress {
    enum class Family : std::uint8_t { V4, V6 };

    Family family = Family::V4;
    std::array<std::uint8_t, 16> bytes{};  // network order; an IPv4 address uses the first 4

    static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return IpAddress{Family::V4, {a, b, c, d}};
    }
    static IpAddress v6(const std::array<std::uint8_t, 16>& bytes) { return IpAddress{Family::V6, bytes}; }

    bool is_v4() const { return family == Family::V4; }
    // "127.0.0.1", or the shortest IPv6 form ("::1").
    std::string text() const;

    bool operator==(const IpAddress&) const = default;
};

struct SocketAddress {
    IpAddress ip;
    std::uint16_t port = 0;

    bool is_v4() const { return ip.is_v4(); }
    // "127.0.0.1:5000"; an IPv6 address in brackets: "[::1]:5000".
    std::string text() const;

    bool operator==(const SocketAddress&) const = default;
};

// An IPv4 address in dotted form or an IPv6 address without brackets; the
// whole text must be the address.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// "a.b.c.d:port" or "[v6]:port". Anything else fails with
// "invalid socket address syntax".
base::Result<SocketAddress> parse_socket_address(std::string_view text);

}  // namespace dunevar::network
