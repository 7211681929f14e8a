/*
 * Checks how text becomes the address a client connects to, from strict parsing of IP and socket
 * addresses up to resolving what a player typed. Resolving trims blanks, takes literal addresses
 * without a lookup, and otherwise splits off the port, asks the lookup and picks one address from
 * its answer, IPv4 first. The lookup is passed in as a function, so most cases run against a table
 * and can also check what was asked; one test uses the system's own. The last tests cover the
 * default server and its replacement through the environment, which yield text still to be
 * resolved.
 */
#include "network/server_address.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace dunevar::network;

const IpAddress loopback6 = IpAddress::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

// Accepted text must also be written back exactly as it was given, so those cases use the shortest
// spelling.
TEST(SocketAddressText, ParsesAndWritesBothFamilies) {
    struct Case {
        const char* text;
        std::optional<SocketAddress> parsed;
    };
    const Case cases[] = {
        {"127.0.0.1:5000", SocketAddress{IpAddress::v4(127, 0, 0, 1), 5000}},
        {"0.0.0.0:0", SocketAddress{IpAddress::v4(0, 0, 0, 0), 0}},
        {"[::1]:65535", SocketAddress{loopback6, 65535}},
        {"127.0.0.1", std::nullopt},        // no port
        {"127.0.0.1:65536", std::nullopt},  // port too wide
        {"127.0.0.1:+80", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"::1:5000", std::nullopt},         // IPv6 needs brackets
        {"[127.0.0.1]:5000", std::nullopt},  // IPv4 must not have them
        {"localhost:5000", std::nullopt},
        {"1.2.3:5000", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = parse_socket_address(c.text);
        if (!c.parsed) {
            ASSERT_FALSE(r.ok());
            // All malformed text gets this one message, whichever part is wrong.
            EXPECT_EQ(r.error().short_form(), "invalid socket address syntax");
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().short_form();
        EXPECT_EQ(*r, *c.parsed);
        EXPECT_EQ(r->text(), c.text);
    }
}

// Parsing alone is strict: no blanks, brackets or port. Different spellings of an IPv6 address
// give equal values, and writing uses the short one.
TEST(SocketAddressText, IpAddressesAlone) {
    EXPECT_EQ(parse_ip_address("10.0.0.255"), IpAddress::v4(10, 0, 0, 255));
    EXPECT_EQ(parse_ip_address("::1"), loopback6);
    EXPECT_EQ(parse_ip_address("0:0:0:0:0:0:0:1"), loopback6);
    EXPECT_EQ(loopback6.text(), "::1");
    for (const char* bad : {"", "256.0.0.1", "1.2.3.4 ", "[::1]", "example.com", "1.2.3.4:80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_ip_address(bad).has_value());
    }
    EXPECT_FALSE(parse_ip_address(std::string_view("1.2.3.4\0", 8)).has_value());
}

// A lookup that answers from a table and records what it was asked.
struct FakeLookup {
    std::vector<SocketAddress> answer;
    std::vector<std::pair<std::string, std::uint16_t>> asked;

    // The returned function keeps a pointer to this object, so the object must outlive it.
    HostLookup function() {
        return [this](const std::string& host, std::uint16_t port) -> base::Result<std::vector<SocketAddress>> {
            asked.emplace_back(host, port);
            if (host == "nowhere.test") return base::fail("Name or service not known");
            std::vector<SocketAddress> out = answer;
            // The port asked for replaces the one in the table, which is why the cases can leave
            // it at 0.
            for (SocketAddress& a : out) a.port = port;
            return out;
        };
    }
};

TEST(ResolveServerAddress, FollowsTheAddressRules) {
    const IpAddress v4 = IpAddress::v4(192, 0, 2, 7);
    const IpAddress v6 = IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
    struct Case {
        const char* name;
        const char* text;
        std::vector<SocketAddress> answer;  // of the lookup
        std::optional<std::pair<std::string, std::uint16_t>> asked;
        // One string serves both outcomes. A failed lookup reads "looking up <text>: <reason>",
        // while an empty but successful answer has a message of its own.
        std::string result;  // address text or error text
    };
    const Case cases[] = {
        {"IPv4 alone, no lookup", "127.0.0.1", {}, std::nullopt, "127.0.0.1:5000"},
        {"IPv6 alone, no lookup", "::1", {}, std::nullopt, "[::1]:5000"},
        {"blank around", " \t127.0.0.1\n", {}, std::nullopt, "127.0.0.1:5000"},
        {"IPv4 with port, no lookup", "10.1.2.3:7000", {}, std::nullopt, "10.1.2.3:7000"},
        {"bracketed IPv6 with port", "[::1]:6000", {}, std::nullopt, "[::1]:6000"},
        {"host with port", "race.test:6000", {{v4, 0}}, std::pair{std::string("race.test"), 6000}, "192.0.2.7:6000"},
        {"bare host gets 5000", "race.test", {{v4, 0}}, std::pair{std::string("race.test"), 5000}, "192.0.2.7:5000"},
        {"IPv4 before IPv6", "race.test", {{v6, 0}, {v4, 0}}, std::pair{std::string("race.test"), 5000},
         "192.0.2.7:5000"},
        {"IPv6 when alone", "race.test", {{v6, 0}}, std::pair{std::string("race.test"), 5000}, "[2001:db8::7]:5000"},
        {"empty", "", {}, std::nullopt, "enter a server hostname or IP address"},
        {"only spaces", "   ", {}, std::nullopt, "enter a server hostname or IP address"},
        {"bad port", "race.test:http", {}, std::nullopt, "looking up race.test:http: invalid port value"},
        {"port too wide", "race.test:70000", {}, std::nullopt, "looking up race.test:70000: invalid port value"},
        {"unknown host", " nowhere.test ", {}, std::pair{std::string("nowhere.test"), 5000},
         "looking up nowhere.test: Name or service not known"},
        {"no addresses", "race.test:1", {}, std::pair{std::string("race.test"), 1},
         "server hostname has no IP addresses"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new lookup for each case, so that the record of questions starts empty.
        FakeLookup lookup{c.answer, {}};
        const auto r = resolve_server_address(c.text, lookup.function());
        EXPECT_EQ(r.ok() ? r->text() : r.error().short_form(), c.result);
        // Where a lookup is expected it is made once, with the trimmed host and the port already
        // split off. Literal addresses, blank text and bad ports must be settled without asking,
        // so a typing mistake costs no network wait.
        if (c.asked) {
            ASSERT_EQ(lookup.asked.size(), 1u);
            EXPECT_EQ(lookup.asked[0], *c.asked);
        } else {
            EXPECT_TRUE(lookup.asked.empty());
        }
    }
}

// Among several IPv4 addresses the order of the answer decides; they are not sorted. An IPv6
// address is taken only when there is no IPv4 one, and an empty list gives no address.
TEST(ResolveServerAddress, PicksTheFirstIpv4WhateverTheOrder) {
    const SocketAddress a{IpAddress::v4(192, 0, 2, 1), 1};
    const SocketAddress b{IpAddress::v4(192, 0, 2, 2), 1};
    const SocketAddress six{loopback6, 1};
    EXPECT_EQ(pick_server_address(std::vector{six, a, b}), a);
    EXPECT_EQ(pick_server_address(std::vector{a, six}), a);
    EXPECT_EQ(pick_server_address(std::vector{b, a}), b);
    EXPECT_EQ(pick_server_address(std::vector{six}), six);
    EXPECT_EQ(pick_server_address(std::vector<SocketAddress>{}), std::nullopt);
}

// The system's lookup: the machine's own name table knows localhost; the
// reserved .invalid domain never resolves.
TEST(ResolveServerAddress, SystemLookup) {
    const auto local = resolve_server_address("localhost");
    ASSERT_TRUE(local.ok()) << local.error().short_form();
    EXPECT_EQ(local->port, 5000);
    // A system may list ::1 for localhost as well, even first; the preference for IPv4 makes the
    // result the same.
    EXPECT_TRUE(local->is_v4());

    const auto with_port = resolve_server_address("localhost:6000");
    ASSERT_TRUE(with_port.ok()) << with_port.error().short_form();
    EXPECT_EQ(with_port->port, 6000);

    const auto bad_port = resolve_server_address("localhost:99999");
    ASSERT_FALSE(bad_port.ok());
    EXPECT_EQ(bad_port.error().short_form(), "looking up localhost:99999: invalid port value");

    const auto unknown = resolve_server_address("no-such-host.invalid");
    ASSERT_FALSE(unknown.ok());
    // Only the outer message is compared, since the reason below it comes from the system and
    // differs between platforms.
    EXPECT_EQ(unknown.error().message(), "looking up no-such-host.invalid");
}

TEST(ResolveServerAddress, DefaultServerUsesPort5000) {
    const std::string text = default_server_address();
    EXPECT_TRUE(text.ends_with(":5000")) << text;
    // Cuts off the 5 characters of ":5000"; what is left must be a name and not a literal address.
    EXPECT_FALSE(parse_ip_address(text.substr(0, text.size() - 5)).has_value());
}

// The environment can point the game at another server; the port stays 5000.
TEST(GameServerAddress, FromTheEnvironmentOrTheBuild) {
    // Only an unset variable falls back to the built-in server. One that is set but blank is an
    // error, so a faulty setting is reported and not silently ignored.
    struct Case {
        const char* name;
        std::optional<std::string> variable;
        std::string address;  // empty: refused with `error`
        std::string error;
    };
    const std::string invalid = "DUNEVAR_SERVER_HOST must be a host name or an IPv4 address";
    // The accepted host is only trimmed and given the port, not looked up. A port in the variable
    // is refused because it is fixed at 5000, and IPv6 is refused with or without brackets.
    const Case cases[] = {
        {"unset", std::nullopt, default_server_address(), ""},
        {"host name", "race.example.org", "race.example.org:5000", ""},
        {"this machine", "localhost", "localhost:5000", ""},
        {"IPv4 address", "127.0.0.1", "127.0.0.1:5000", ""},
        {"blanks around it", " 10.0.0.2\t", "10.0.0.2:5000", ""},
        {"empty", "", "", "enter a server hostname or IP address"},
        {"blank", "   ", "", "enter a server hostname or IP address"},
        {"with a port", "race.example.org:6000", "", invalid},
        {"IPv6 address", "::1", "", invalid},
        {"bracketed IPv6", "[::1]", "", invalid},
        {"a space inside", "race example", "", invalid},
        {"a path", "race.example.org/x", "", invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = game_server_address(c.variable);
        if (c.address.empty()) {
            ASSERT_FALSE(address.ok());
            EXPECT_EQ(address.error().short_form(), c.error);
        } else {
            ASSERT_TRUE(address.ok()) << address.error().short_form();
            EXPECT_EQ(*address, c.address);
        }
    }
}

}  // namespace
