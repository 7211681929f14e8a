/*
 * Turns the text a player or the environment gives into one socket address to connect to.
 * resolve_server_address trims the text, takes a bare IP address directly and sends anything else
 * through lookup_host_port, which tries a literal address with port before it asks the HostLookup;
 * pick_server_address then chooses among the results. game_server_address only builds "host:port"
 * text and looks nothing up. Failures come back as Result values.
 */
#include "network/server_address.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "base/parse.hpp"
#include "base/utf8.hpp"
#include "platform/os_error.hpp"

#ifndef DUNEVAR_SERVER_HOST
#define DUNEVAR_SERVER_HOST "race.dunevar.example"
#endif

namespace dunevar::network {

namespace {

#ifdef _WIN32
// getaddrinfo needs Winsock started, whichever thread asks first.
void start_winsock() {
    // The local static runs the lambda once, and threads that arrive meanwhile wait for it. A
    // failed start surfaces as a getaddrinfo error in lookup_host.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#endif

// "host:port" as a list of addresses: a literal socket address as it is,
// otherwise the host part through the lookup with the port after the last colon.
base::Result<std::vector<SocketAddress>> lookup_host_port(std::string_view text, const HostLookup& lookup) {
    if (auto literal = parse_socket_address(text); literal.ok()) return std::vector<SocketAddress>{*literal};
    // The text must hold a colon, which resolve_server_address sees to: "play:7000" gives host
    // "play" and port 7000.
    const std::size_t colon = text.rfind(':');
    const auto port = base::parse_u16(text.substr(colon + 1));
    if (!port) return base::fail("invalid port value");
    return lookup(std::string(text.substr(0, colon)), *port);
}

}  // namespace

std::string default_server_address() { return fmt::format("{}:{}", DUNEVAR_SERVER_HOST, DEFAULT_SERVER_PORT); }

base::Result<std::string> game_server_address(const std::optional<std::string>& host_variable) {
    if (!host_variable) return default_server_address();
    const std::string_view host = base::trim_unicode_space(*host_variable);
    // all_of is true for an empty range, so a blank value has to be caught before the character
    // check.
    if (host.empty()) return base::fail("enter a server hostname or IP address");
    // The same rule as the build setting: letters, digits, dots and hyphens
    // (which an IPv4 address also meets); no port, the game's port is fixed.
    const bool plain = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    if (!plain) return base::fail("{} must be a host name or an IPv4 address", SERVER_HOST_VARIABLE);
    return fmt::format("{}:{}", host, DEFAULT_SERVER_PORT);
}

base::Result<std::vector<SocketAddress>> lookup_host(const std::string& host, std::uint16_t port) {
    // c_str() would end at the NUL, and a shorter name than the one given would be looked up.
    if (host.find('\0') != std::string::npos) return base::fail("host name contains a NUL character");
#ifdef _WIN32
    start_winsock();
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;  // one entry per address, not one per socket type
    addrinfo* found = nullptr;
    const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) {
#ifndef _WIN32
        // EAI_SYSTEM says only that the cause is in errno, which is read before another call can
        // overwrite it.
        if (code == EAI_SYSTEM) return platform::last_os_error();
#endif
        return base::fail("failed to look up address information: {}", gai_strerror(code));
    }
    // Frees the whole list on every way out, so the entries are copied into `out` rather than
    // referred to.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    std::vector<SocketAddress> out;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        SocketAddress s;
        // getaddrinfo was given no service, so its entries carry no port.
        s.port = port;
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            s.ip.family = IpAddress::Family::V4;
            std::memcpy(s.ip.bytes.data(), &in->sin_addr, 4);
        } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            s.ip.family = IpAddress::Family::V6;
            std::memcpy(s.ip.bytes.data(), &in6->sin6_addr, 16);
        } else {
            // Skipping other families can leave the list empty after a successful lookup;
            // resolve_server_address turns that into an error.
            continue;
        }
        out.push_back(s);
    }
    return out;
}

std::optional<SocketAddress> pick_server_address(std::span<const SocketAddress> addresses) {
    // IPv4 wins wherever it stands in the list, because the transport refuses IPv6 addresses.
    for (const SocketAddress& a : addresses)
        if (a.is_v4()) return a;
    if (addresses.empty()) return std::nullopt;
    return addresses.front();
}

base::Result<SocketAddress> resolve_server_address(std::string_view text) {
    return resolve_server_address(text, lookup_host);
}

base::Result<SocketAddress> resolve_server_address(std::string_view text, const HostLookup& lookup) {
    const std::string_view trimmed = base::trim_unicode_space(text);
    if (trimmed.empty()) return base::fail("enter a server hostname or IP address");
    // Has to come before the colon test: "::1" contains colons and would otherwise be split into
    // host ":" and port 1.
    if (const auto ip = parse_ip_address(trimmed)) return SocketAddress{*ip, DEFAULT_SERVER_PORT};

    const std::string with_port = trimmed.find(':') != std::string_view::npos
                                      ? std::string(trimmed)
                                      : fmt::format("{}:{}", trimmed, DEFAULT_SERVER_PORT);
    auto addresses = lookup_host_port(with_port, lookup).context("looking up {}", trimmed);
    if (!addresses.ok()) return addresses.take_error();
    const auto chosen = pick_server_address(*addresses);
    if (!chosen) return base::fail("server hostname has no IP addresses");
    return *chosen;
}

}  // namespace dunevar::network
