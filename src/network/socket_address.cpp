/*
 * Converts IP and socket addresses between their binary form and text, leaving the address syntax
 * itself to inet_pton and inet_ntop. parse_socket_address splits off the port and gives the rest
 * to parse_ip_address, and the text() methods write forms these parsers read back.
 */
#include "network/socket_address.hpp"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include "base/parse.hpp"

namespace dunevar::network {

std::string IpAddress::text() const {
    // Large enough for either family with its terminator, and zeroed so that it is a valid string
    // from the start.
    char buf[INET6_ADDRSTRLEN] = {};
    if (is_v4()) {
        in_addr a{};
        std::memcpy(&a, bytes.data(), 4);
        inet_ntop(AF_INET, &a, buf, sizeof buf);
    } else {
        in6_addr a{};
        std::memcpy(&a, bytes.data(), 16);
        inet_ntop(AF_INET6, &a, buf, sizeof buf);
    }
    return buf;
}

std::string SocketAddress::text() const {
    return is_v4() ? fmt::format("{}:{}", ip.text(), port) : fmt::format("[{}]:{}", ip.text(), port);
}

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // inet_pton reads up to a terminator; a text with a NUL inside is no address.
    if (text.find('\0') != std::string_view::npos || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
    const std::string s(text);
    IpAddress ip;
    in_addr a4{};
    if (inet_pton(AF_INET, s.c_str(), &a4) == 1) {
        ip.family = IpAddress::Family::V4;
        // The other 12 bytes stay zero, which the defaulted operator== relies on, as it compares
        // all 16.
        std::memcpy(ip.bytes.data(), &a4, 4);
        return ip;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, s.c_str(), &a6) == 1) {
        ip.family = IpAddress::Family::V6;
        std::memcpy(ip.bytes.data(), &a6, 16);
        return ip;
    }
    return std::nullopt;
}

base::Result<SocketAddress> parse_socket_address(std::string_view text) {
    const auto syntax = [] { return base::fail("invalid socket address syntax"); };
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return syntax();
    std::string_view host = text.substr(0, colon);
    const auto port = base::parse_u16(text.substr(colon + 1));
    if (!port || text.substr(colon + 1).starts_with('+')) return syntax();
    // The size check keeps a lone "[" from counting as both brackets. Without brackets "::1:5000"
    // splits into "::1" and 5000, and is refused below as unbracketed IPv6.
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    const auto ip = parse_ip_address(host);
    // IPv6 needs its brackets here, and IPv4 must not have them.
    if (!ip || ip->is_v4() == bracketed) return syntax();
    return SocketAddress{*ip, *port};
}

}  // namespace dunevar::network
