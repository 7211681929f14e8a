#include "network/transport.hpp"

#include <chrono>
#include <string>
#include <thread>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "wire/wire.hpp"

#include "loopback.hpp"

namespace {

using namespace loopback;
using loopback::Bytes;
using namespace std::chrono_literals;
using Kind = ServerTransport::Event::Kind;

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Receives one message of `channel` from `take`, sending it again with
// `resend` while it has not arrived: a datagram of the unreliable channel
// may be lost even on the loopback interface of a busy machine.
template <class Take, class Resend>
std::optional<Bytes> receive_one(Rig& rig, std::vector<ClientTransport*> clients, Take take, Resend resend) {
    std::optional<Bytes> got;
    auto last_send = std::chrono::steady_clock::now();
    const bool arrived = rig.pump_until(
        [&] {
            got = take();
            if (!got && std::chrono::steady_clock::now() - last_send > 2s) {
                resend();
                last_send = std::chrono::steady_clock::now();
            }
            return got.has_value();
        },
        clients);
    return arrived ? got : std::nullopt;
}

TEST(Transport, CarriesTheSmallestAndLargestMessagesOnBothChannels) {
    Rig rig;
    auto [client, id] = rig.connect();
    struct Case {
        std::uint8_t channel;
        std::size_t size;
    };
    const Case cases[] = {{RELIABLE_CHANNEL, 1}, {RELIABLE_CHANNEL, 131072}, {UNRELIABLE_CHANNEL, 1},
                          {UNRELIABLE_CHANNEL, 131072}};
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << int(c.channel) << ", " << c.size << " bytes");
        const Bytes up = pattern(c.size, seed++);
        const Bytes down = pattern(c.size, seed++);
        const auto send_up = [&] { ASSERT_TRUE(client.send(c.channel, up).ok()); };
        const auto send_down = [&] { ASSERT_TRUE(rig.server().send(id, c.channel, down).ok()); };
        send_up();
        send_down();
        const auto at_server = receive_one(rig, {&client}, [&] { return rig.server().receive(id, c.channel); }, send_up);
        const auto at_client = receive_one(rig, {&client}, [&] { return client.receive(c.channel); }, send_down);
        ASSERT_TRUE(at_server && at_client);
        EXPECT_TRUE(*at_server == up);
        EXPECT_TRUE(*at_client == down);
        // A message arrives on the channel it was sent on, and only there.
        const std::uint8_t other = c.channel == RELIABLE_CHANNEL ? UNRELIABLE_CHANNEL : RELIABLE_CHANNEL;
        EXPECT_FALSE(rig.server().receive(id, other).has_value());
        EXPECT_FALSE(client.receive(other).has_value());
    }
    EXPECT_GT(client.rtt(), 0.0);
    EXPECT_GT(rig.server().rtt(id), 0.0);
}

TEST(Transport, RefusesPeersOfAnotherProtocolId) {
    Rig rig;
    const std::uint64_t others[] = {PROTOCOL_ID ^ 1, PROTOCOL_ID ^ (std::uint64_t{1} << 63), 0,
                                    PROTOCOL_ID & 0xFFFFFFFF};
    for (std::uint64_t other : others) {
        SCOPED_TRACE(testing::Message() << std::hex << other);
        TransportOptions options;
        options.protocol_id = other;
        ClientTransport client = rig.start_client(options);
        ASSERT_TRUE(rig.pump_until([&] { return client.is_disconnected(); }, {&client}));
        EXPECT_EQ(client.disconnect_reason(), "protocol id mismatch");
    }
    EXPECT_TRUE(rig.events().empty());
    EXPECT_TRUE(rig.server().connections().empty());
    // The server still serves its own protocol.
    auto [client, id] = rig.connect();
    EXPECT_EQ(rig.server().connections(), std::vector<ConnectionId>{id});
}

TEST(Transport, DisconnectReachesTheOtherSideWithItsReason) {
    Rig rig;
    {
        auto [client, id] = rig.connect();
        // Sent before the kick, so it arrives before it and stays readable.
        ASSERT_TRUE(rig.server().send(id, RELIABLE_CHANNEL, text_bytes("last words")).ok());
        rig.server().send_packets();
        rig.server().disconnect(id, "kicked: flooding");
        EXPECT_FALSE(rig.server().is_connected(id));
        EXPECT_FALSE(rig.server().send(id, RELIABLE_CHANNEL, text_bytes("x")).ok());
        ASSERT_TRUE(rig.pump_until([&] { return client.is_disconnected(); }, {&client}));
        EXPECT_EQ(client.disconnect_reason(), "kicked: flooding");
        EXPECT_EQ(client.receive(RELIABLE_CHANNEL), text_bytes("last words"));
        const auto local = rig.event_of(id, Kind::Disconnected);
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(local->reason, "kicked: flooding");
    }
    {
        auto [client, id] = rig.connect();
        client.disconnect("leaving the lobby");
        EXPECT_TRUE(client.is_disconnected());
        EXPECT_EQ(client.disconnect_reason(), "leaving the lobby");
        ASSERT_TRUE(rig.pump_until([&] { return rig.event_of(id, Kind::Disconnected).has_value(); }, {&client}));
        EXPECT_EQ(rig.event_of(id, Kind::Disconnected)->reason, "leaving the lobby");
    }
    {
        // A client that goes away without a word is still noticed at once.
        auto [client, id] = rig.connect();
        { ClientTransport gone = std::move(client); }
        ASSERT_TRUE(rig.pump_until([&] { return rig.event_of(id, Kind::Disconnected).has_value(); }, {}));
        const std::string reason = rig.event_of(id, Kind::Disconnected)->reason;
        EXPECT_TRUE(reason == "the client left" || reason == "connection closed by the client") << reason;
    }
}

TEST(Transport, ClientSeesTheServerStop) {
    auto rig = std::make_unique<Rig>();
    auto [client, id] = rig->connect();
    rig.reset();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!client.is_disconnected() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(client.update().ok());
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(client.is_disconnected());
    const std::string reason = client.disconnect_reason();
    EXPECT_TRUE(reason == "the server stopped" || reason == "connection closed by the server") << reason;
}

TEST(Transport, NamesEachConnectionItselfInTheOrderOfConnection) {
    Rig rig;
    std::vector<ClientTransport> clients;
    std::vector<ConnectionId> ids;
    for (int i = 0; i < 6; ++i) {
        auto [client, id] = rig.connect();
        clients.push_back(std::move(client));
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<ConnectionId>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rig.server().connections(), ids);

    // Every client's message reaches the server under that client's id.
    for (std::size_t i = 0; i < clients.size(); ++i)
        ASSERT_TRUE(clients[i].send(RELIABLE_CHANNEL, Bytes{static_cast<std::uint8_t>(i)}).ok());
    std::vector<ClientTransport*> all;
    for (auto& c : clients) all.push_back(&c);
    std::vector<std::optional<Bytes>> got(clients.size());
    ASSERT_TRUE(rig.pump_until(
        [&] {
            bool every = true;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (!got[i]) got[i] = rig.server().receive(ids[i], RELIABLE_CHANNEL);
                every = every && got[i].has_value();
            }
            return every;
        },
        all));
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(*got[i], Bytes{static_cast<std::uint8_t>(i)});

    // A closed connection leaves the list, and its id is not given again.
    rig.server().disconnect(ids[2], "bye");
    ids.erase(ids.begin() + 2);
    EXPECT_EQ(rig.server().connections(), ids);
    auto [late, late_id] = rig.connect();
    EXPECT_EQ(late_id, 7u);
}

TEST(Transport, RefusesWhatItCannotSend) {
    Rig rig;
    ClientTransport connecting = rig.start_client();
    struct Case {
        const char* name;
        std::uint8_t channel;
        std::size_t size;
        bool connected;
        const char* error;
    };
    const Case cases[] = {
        {"no such channel", 2, 1, true, "no channel 2"},
        {"one byte over the limit", RELIABLE_CHANNEL, 131073, true,
         "message of 131073 bytes is over the limit of 131072 bytes"},
        {"before the handshake", RELIABLE_CHANNEL, 1, false, "not connected"},
    };
    auto [client, id] = rig.connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientTransport& from = c.connected ? client : connecting;
        const auto r = from.send(c.channel, Bytes(c.size));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().short_form(), c.error);
    }
    EXPECT_FALSE(rig.server().send(999, RELIABLE_CHANNEL, Bytes(1)).ok());
    EXPECT_TRUE(client.is_connected());
}

TEST(Transport, ASendThatTheSocketRefusesIsReported) {
    // The system refuses any datagram for port 0, so the handshake's first
    // datagram cannot leave.
    auto refused = ClientTransport::bind();
    ASSERT_TRUE(refused.ok());
    ASSERT_TRUE(refused->connect({IpAddress::v4(127, 0, 0, 1), 0}, 1).ok());
    const base::Status sent = refused->send_packets();
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message(), "UDP socket");

    Rig rig;
    auto [client, id] = rig.connect();
    ASSERT_TRUE(client.send(RELIABLE_CHANNEL, Bytes(1)).ok());
    EXPECT_TRUE(client.send_packets().ok());
    EXPECT_TRUE(client.send_packets().ok()) << "nothing left to send is no failure";
}

TEST(Transport, RefusesIpv6AndTakenPorts) {
    const SocketAddress v6{*parse_ip_address("::1"), 0};
    const auto server = ServerTransport::listen(v6);
    ASSERT_FALSE(server.ok());
    EXPECT_EQ(server.error().short_form(), "binding UDP [::1]:0: IPv6 is not supported; use an IPv4 address");

    auto client = ClientTransport::bind();
    ASSERT_TRUE(client.ok());
    const auto started = client->connect({*parse_ip_address("::1"), 5000}, 1);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().short_form(), "connecting to [::1]:5000: IPv6 is not supported; use an IPv4 address");
    EXPECT_EQ(client->state(), ClientTransport::State::Idle);

    Rig rig;
    const auto twice = ServerTransport::listen(rig.address());
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message(), "binding UDP " + rig.address().text());
    EXPECT_NE(twice.error().root_cause().find("(os error"), std::string::npos) << twice.error().root_cause();
}

TEST(TransportBudget, PassesHandOutAtMostTheirBytes) {
    Rig rig;
    auto [client, id] = rig.connect();
    // Unreliable messages leave the transport as soon as a pass sends them,
    // so the bytes still held are the ones waiting for a pass.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(UNRELIABLE_CHANNEL, Bytes(20 * 1024)).ok());
    std::vector<std::size_t> held{client.queued_bytes(UNRELIABLE_CHANNEL)};
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_TRUE(client.send_packets().ok());
        held.push_back(client.queued_bytes(UNRELIABLE_CHANNEL));
    }
    EXPECT_EQ(held, (std::vector<std::size_t>{60 * 1024, 40 * 1024, 20 * 1024, 0}));

    // The largest message goes in one pass and the next three passes repay it.
    ASSERT_TRUE(client.send(UNRELIABLE_CHANNEL, Bytes(131072)).ok());
    ASSERT_TRUE(client.send(UNRELIABLE_CHANNEL, Bytes(1)).ok());
    held.clear();
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_TRUE(client.send_packets().ok());
        held.push_back(client.queued_bytes(UNRELIABLE_CHANNEL));
    }
    EXPECT_EQ(held, (std::vector<std::size_t>{1, 1, 1, 1, 0}));
}

TEST(TransportBudget, UnreliableOverflowDropsTheMessage) {
    Rig rig;
    auto [client, id] = rig.connect();
    ASSERT_TRUE(client.send(UNRELIABLE_CHANNEL, Bytes(131072)).ok());
    ASSERT_TRUE(client.send(UNRELIABLE_CHANNEL, Bytes(131072)).ok());  // exactly the budget
    const auto over = client.send(UNRELIABLE_CHANNEL, Bytes(1));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().short_form(), "channel 0 is over its memory budget; message dropped");
    EXPECT_EQ(client.queued_bytes(UNRELIABLE_CHANNEL), 2u * 131072);
    EXPECT_TRUE(client.is_connected());
    EXPECT_TRUE(client.send(RELIABLE_CHANNEL, Bytes(1)).ok());
}

TEST(TransportBudget, ReliableOverflowClosesTheConnection) {
    Rig rig;
    {
        auto [client, id] = rig.connect();
        ASSERT_TRUE(rig.server().send(id, RELIABLE_CHANNEL, Bytes(131072)).ok());
        ASSERT_TRUE(rig.server().send(id, RELIABLE_CHANNEL, Bytes(131072)).ok());
        const auto over = rig.server().send(id, RELIABLE_CHANNEL, Bytes(1));
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error().short_form(), "channel 1 is over its memory budget");
        EXPECT_FALSE(rig.server().is_connected(id));
        ASSERT_TRUE(rig.pump_until([&] { return client.is_disconnected(); }, {&client}));
        EXPECT_EQ(client.disconnect_reason(), "channel 1 is over its memory budget");
    }
    {
        // A receiver that does not read: what arrives counts against the
        // channel's budget on its side, and the sender is cut off.
        auto [client, id] = rig.connect();
        const Bytes chunk(100 * 1024);
        int sent = 0;
        ASSERT_TRUE(rig.pump_until(
            [&] {
                if (sent < 3 && client.queued_bytes(RELIABLE_CHANNEL) == 0) {
                    if (client.send(RELIABLE_CHANNEL, chunk).ok()) ++sent;
                }
                return rig.event_of(id, Kind::Disconnected).has_value();
            },
            {&client}));
        EXPECT_EQ(sent, 3);
        EXPECT_EQ(rig.event_of(id, Kind::Disconnected)->reason, "channel 1 is over its memory budget");
        ASSERT_TRUE(rig.pump_until([&] { return client.is_disconnected(); }, {&client}));
        EXPECT_EQ(client.disconnect_reason(), "channel 1 is over its memory budget");
    }
}

// Every unread message costs its channel's budget a fixed overhead on top of
// its bytes, so a flood of empty or tiny messages is bounded like a flood of
// large ones. The sender keeps to its own budget, which counts bytes only.
TEST(TransportBudget, TinyMessagesCountAgainstTheReceiveBudget) {
    constexpr std::size_t budget = 256 * 1024;
    constexpr std::size_t overhead = RECEIVED_MESSAGE_OVERHEAD;
    const Bytes marker{1};  // last message; its acknowledgement shows everything arrived
    struct Case {
        const char* name;
        std::uint8_t channel;
        std::size_t empty_messages;  // sent ahead of the marker
        bool closes;                 // else: stays open
    };
    const Case cases[] = {
        {"reliable, just within the budget", RELIABLE_CHANNEL, budget / overhead - 2, false},
        {"reliable, one message over", RELIABLE_CHANNEL, budget / overhead - 1, true},
        {"reliable flood", RELIABLE_CHANNEL, 20000, true},
        {"unreliable flood", UNRELIABLE_CHANNEL, 6000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto [client, id] = rig.connect();
        for (std::size_t i = 0; i < c.empty_messages; ++i) ASSERT_TRUE(client.send(c.channel, Bytes{}).ok());
        ASSERT_TRUE(client.send(RELIABLE_CHANNEL, marker).ok());
        ASSERT_TRUE(rig.pump_until([&] { return client.queued_bytes(RELIABLE_CHANNEL) == 0; }, {&client}));
        // The server has taken everything in; its next update weighs it.
        int passes = 0;
        ASSERT_TRUE(rig.pump_until([&] { return ++passes > 3; }, {&client}));
        const auto closed = rig.event_of(id, Kind::Disconnected);
        ASSERT_EQ(closed.has_value(), c.closes);
        if (c.closes) {
            EXPECT_EQ(closed->reason, "channel 1 is over its memory budget");
            continue;
        }
        std::size_t kept = 0;
        while (rig.server().receive(id, c.channel)) ++kept;
        if (c.channel == RELIABLE_CHANNEL) {
            EXPECT_EQ(kept, c.empty_messages + 1);
        } else {
            // The oldest unreliable messages made room; loss may leave fewer.
            EXPECT_LE(kept, budget / overhead);
            EXPECT_EQ(rig.server().receive(id, RELIABLE_CHANNEL), marker);
        }
    }
}

// The receiving end loses one datagram in five; the reliable channel still
// delivers every message, whole and in order, in both directions.
TEST(TransportLoss, ReliableChannelSurvivesTwentyPercentLoss) {
    std::vector<Bytes> messages;
    for (std::uint32_t i = 0; i < 120; ++i) {
        const std::size_t sizes[] = {1, 17, 1400, 3000, 20000};
        messages.push_back(pattern(i % 10 == 9 ? 131072 : sizes[i % 5], 100 + i));
    }
    for (const bool to_server : {true, false}) {
        SCOPED_TRACE(to_server ? "client to server" : "server to client");
        TransportOptions lossy_end;
        lossy_end.keep_datagram = lossy(0.8, to_server ? 11 : 12);
        Rig rig(to_server ? lossy_end : TransportOptions{});
        auto [client, id] = rig.connect(to_server ? TransportOptions{} : lossy_end);

        const auto send = [&](const Bytes& m) {
            return to_server ? client.send(RELIABLE_CHANNEL, m) : rig.server().send(id, RELIABLE_CHANNEL, m);
        };
        const auto queued = [&] {
            return to_server ? client.queued_bytes(RELIABLE_CHANNEL) : rig.server().queued_bytes(id, RELIABLE_CHANNEL);
        };
        const auto receive = [&] {
            return to_server ? rig.server().receive(id, RELIABLE_CHANNEL) : client.receive(RELIABLE_CHANNEL);
        };
        std::size_t next = 0;
        std::vector<Bytes> received;
        ASSERT_TRUE(rig.pump_until(
            [&] {
                // Queues while the channel has room, as a sender that keeps to its budget does.
                while (next < messages.size() && queued() + messages[next].size() <= 256 * 1024) {
                    const auto sent = send(messages[next]);
                    if (!sent.ok()) return true;
                    ++next;
                }
                while (auto m = receive()) received.push_back(std::move(*m));
                return !client.is_connected() || received.size() == messages.size();
            },
            {&client}));
        ASSERT_TRUE(client.is_connected()) << client.disconnect_reason();
        ASSERT_EQ(received.size(), messages.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(received[i] == messages[i]);
        }
    }
}

// Peers that speak ENet but not this protocol, driven through ENet itself.
class RawPeer {
public:
    // `from`: the loopback address the peer's socket is bound to.
    explicit RawPeer(std::size_t channels, const SocketAddress& server, const char* from = "127.0.0.1") {
        ENetAddress local{};
        enet_address_set_host_ip(&local, from);
        host_ = enet_host_create(&local, 1, channels, 0, 0);
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = server.port;
        peer_ = enet_host_connect(host_, &a, channels, 0);
    }
    ~RawPeer() { enet_host_destroy(host_); }

    // Services once; remembers connection and disconnection.
    void service() {
        ENetEvent e;
        while (enet_host_service(host_, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) disconnected = true;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        }
    }
    void send(std::uint8_t channel, const Bytes& bytes, enet_uint32 flags = ENET_PACKET_FLAG_RELIABLE) {
        enet_peer_send(peer_, channel, enet_packet_create(bytes.data(), bytes.size(), flags));
        enet_host_flush(host_);
    }
    // The client's side of the protocol check, on the transport's own channel.
    void greet(std::uint64_t protocol_id, std::uint64_t client_id) {
        Bytes hello{1};
        for (const std::uint64_t v : {protocol_id, client_id}) {
            for (int shift = 56; shift >= 0; shift -= 8) hello.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        send(CHANNEL_COUNT, hello);
    }

    bool connected = false;
    bool disconnected = false;

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

TEST(Transport, ClosesPeersThatSkipTheProtocolCheck) {
    TransportOptions options;
    options.handshake_timeout = 200ms;
    Rig rig(options);
    struct Case {
        const char* name;
        std::size_t channels;
        bool sends_data;  // application data before the protocol check
    };
    const Case cases[] = {
        {"too few channels", 2, false},
        {"silent after connecting", 3, false},
        {"data before the check", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer raw(c.channels, rig.address());
        bool data_sent = false;
        ASSERT_TRUE(rig.pump_until(
            [&] {
                raw.service();
                if (c.sends_data && raw.connected && !data_sent) {
                    raw.send(RELIABLE_CHANNEL, Bytes{1, 2, 3});
                    data_sent = true;
                }
                return raw.disconnected;
            },
            {}));
    }
    EXPECT_TRUE(rig.events().empty());
    EXPECT_TRUE(rig.server().connections().empty());
}

TEST(Transport, ClientGivesUpOnAServerThatNeverAnswersTheCheck) {
    // An ENet server of another kind: it accepts the connection, ignores the rest.
    ASSERT_EQ(enet_initialize(), 0);
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    ENetHost* other = enet_host_create(&any, 4, 3, 0, 0);
    ASSERT_NE(other, nullptr);
    TransportOptions options;
    options.handshake_timeout = 200ms;
    auto client = ClientTransport::bind(options);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client->connect({IpAddress::v4(127, 0, 0, 1), other->address.port}, 1).ok());
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!client->is_disconnected() && std::chrono::steady_clock::now() < deadline) {
        ENetEvent e;
        while (enet_host_service(other, &e, 0) > 0)
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        ASSERT_TRUE(client->update().ok());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(client->disconnect_reason(), "protocol check timed out");
    enet_host_destroy(other);
}

// A message over the limit closes its sender's connection at once, whatever
// its size and channel; ENet alone would drop it unseen and leave the
// connection open.
TEST(Transport, ClosesPeersThatSendOversizedMessages) {
    struct Case {
        const char* name;
        std::uint8_t channel;
        enet_uint32 flags;
        std::size_t size;
        bool closes;
    };
    constexpr enet_uint32 unreliable = ENET_PACKET_FLAG_UNSEQUENCED | ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    const Case cases[] = {
        {"reliable, at the limit", RELIABLE_CHANNEL, ENET_PACKET_FLAG_RELIABLE, MESSAGE_LIMIT, false},
        {"reliable, one byte over", RELIABLE_CHANNEL, ENET_PACKET_FLAG_RELIABLE, MESSAGE_LIMIT + 1, true},
        {"reliable, a megabyte", RELIABLE_CHANNEL, ENET_PACKET_FLAG_RELIABLE, 1 << 20, true},
        {"unreliable, one byte over", UNRELIABLE_CHANNEL, unreliable, MESSAGE_LIMIT + 1, true},
        {"the transport's own channel", CHANNEL_COUNT, ENET_PACKET_FLAG_RELIABLE, MESSAGE_LIMIT + 1, true},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t seen = rig.events().size();
        RawPeer raw(CHANNEL_COUNT + 1, rig.address());
        std::optional<ConnectionId> id;
        ASSERT_TRUE(rig.pump_until(
            [&] {
                raw.service();
                if (raw.connected && !id) {
                    raw.greet(PROTOCOL_ID, 99);
                    id = 0;
                }
                // Connections of earlier cases may still end meanwhile.
                for (std::size_t i = seen; i < rig.events().size(); ++i) {
                    if (rig.events()[i].kind == Kind::Connected) id = rig.events()[i].connection;
                }
                return id && *id != 0;
            },
            {}));
        const Bytes message = pattern(c.size, 5);
        raw.send(c.channel, message, c.flags);
        std::optional<Bytes> received;
        ASSERT_TRUE(rig.pump_until(
            [&] {
                raw.service();
                if (!received) received = rig.server().receive(*id, c.channel);
                return rig.event_of(*id, Kind::Disconnected) || (received && !c.closes);
            },
            {}));
        if (!c.closes) {
            EXPECT_TRUE(received == message);
            EXPECT_TRUE(rig.server().is_connected(*id));
            continue;
        }
        EXPECT_FALSE(received);
        EXPECT_EQ(rig.event_of(*id, Kind::Disconnected)->reason, "oversized network message");
        ASSERT_TRUE(rig.pump_until(
            [&] {
                raw.service();
                return raw.disconnected;
            },
            {}));
    }
}

// The same holds for the client: a server that sends more than the limit is left.
TEST(Transport, ClientLeavesAServerThatSendsAnOversizedMessage) {
    ASSERT_EQ(enet_initialize(), 0);
    ENetAddress any{};
    any.host = ENET_HOST_ANY;
    ENetHost* other = enet_host_create(&any, 4, CHANNEL_COUNT + 1, 0, 0);
    ASSERT_NE(other, nullptr);
    auto client = ClientTransport::bind();
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client->connect({IpAddress::v4(127, 0, 0, 1), other->address.port}, 1).ok());
    const Bytes oversized = pattern(MESSAGE_LIMIT + 1, 9);
    bool sent = false;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!client->is_disconnected() && std::chrono::steady_clock::now() < deadline) {
        ENetEvent e;
        while (enet_host_service(other, &e, 0) > 0) {
            if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            enet_packet_destroy(e.packet);
            if (sent) continue;
            // Accepts the protocol check, then sends what no peer may.
            const std::uint8_t accept[] = {2};
            enet_peer_send(e.peer, CHANNEL_COUNT, enet_packet_create(accept, sizeof accept, ENET_PACKET_FLAG_RELIABLE));
            enet_peer_send(e.peer, RELIABLE_CHANNEL,
                           enet_packet_create(oversized.data(), oversized.size(), ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(other);
            sent = true;
        }
        ASSERT_TRUE(client->update().ok());
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(client->disconnect_reason(), "oversized network message");
    EXPECT_FALSE(client->receive(RELIABLE_CHANNEL));
    enet_host_destroy(other);
}

// Datagrams from a socket that speaks no protocol at all.
class JunkSender {
public:
    JunkSender() { socket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM); }
    ~JunkSender() { enet_socket_destroy(socket_); }

    // `count` datagrams of 16 bytes of a fixed-seed noise.
    void send(const SocketAddress& to, std::size_t count) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = to.port;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes junk = pattern(16, static_cast<std::uint32_t>(i));
            // Field order differs between the POSIX and Win32 headers.
            ENetBuffer buffer{};
            buffer.data = junk.data();
            buffer.dataLength = junk.size();
            ASSERT_EQ(enet_socket_send(socket_, &a, &buffer, 1), static_cast<int>(junk.size()));
        }
    }

private:
    ENetSocket socket_;
};

// A flood leaves honest datagrams in the socket behind the junk: one update
// reads until the socket is empty, within its time budget.
TEST(TransportFlood, OneUpdateTakesInWhatWaitsWithinItsBudget) {
    struct Case {
        const char* name;
        std::chrono::microseconds budget;
        std::size_t taken;
    };
    constexpr std::size_t waiting = 400;  // well within the socket's receive buffer
    const Case cases[] = {
        {"time enough", 10s, waiting},
        {"no time: one batch of ENet's", 0us, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t seen = 0;
        TransportOptions options;
        options.receive_budget = c.budget;
        options.keep_datagram = [&](std::span<const std::uint8_t>) {
            ++seen;
            return true;
        };
        Rig rig(options);
        JunkSender junk;
        junk.send(rig.address(), waiting);
        // Lets the loopback interface hand every datagram to the socket.
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(rig.server().update().ok());
        EXPECT_EQ(seen, c.taken);
        ASSERT_TRUE(rig.server().update().ok());
        EXPECT_EQ(seen, waiting);
    }
}

// One address gets a few connections; the connects beyond them go
// unanswered until one of its places comes free.
// Whether a datagram from a socket bound to 127.0.0.2 arrives with that
// source. Linux and Windows keep it; Wine sends it from 127.0.0.1, so a test
// that tells two addresses apart cannot run there.
bool second_loopback_address_kept() {
    const auto bound = [](const char* ip) {
        ENetAddress a{};
        enet_address_set_host_ip(&a, ip);
        const ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (s != ENET_SOCKET_NULL && enet_socket_bind(s, &a) != 0) {
            enet_socket_destroy(s);
            return ENetSocket{ENET_SOCKET_NULL};
        }
        return s;
    };
    const ENetSocket receiver = bound("127.0.0.1");
    const ENetSocket sender = bound("127.0.0.2");
    bool kept = false;
    ENetAddress to{};
    if (receiver != ENET_SOCKET_NULL && sender != ENET_SOCKET_NULL && enet_socket_get_address(receiver, &to) == 0) {
        enet_address_set_host_ip(&to, "127.0.0.1");
        std::uint8_t byte = 1;
        ENetBuffer buffer{};
        buffer.data = &byte;
        buffer.dataLength = 1;
        enet_uint32 wait = ENET_SOCKET_WAIT_RECEIVE;
        ENetAddress from{};
        ENetAddress expected{};
        enet_address_set_host_ip(&expected, "127.0.0.2");
        kept = enet_socket_send(sender, &to, &buffer, 1) == 1 && enet_socket_wait(receiver, &wait, 2000) == 0 &&
               (wait & ENET_SOCKET_WAIT_RECEIVE) && enet_socket_receive(receiver, &from, &buffer, 1) == 1 &&
               from.host == expected.host;
    }
    if (sender != ENET_SOCKET_NULL) enet_socket_destroy(sender);
    if (receiver != ENET_SOCKET_NULL) enet_socket_destroy(receiver);
    return kept;
}

TEST(TransportLimits, ConnectsBeyondThePerAddressLimitWait) {
    if (!second_loopback_address_kept()) GTEST_SKIP() << "datagrams from 127.0.0.2 arrive from another address here";
    TransportOptions options;
    options.connections_per_address = 2;
    Rig rig(options);
    auto [a, a_id] = rig.connect();
    auto [b, b_id] = rig.connect();
    ClientTransport c = rig.start_client({}, 9);
    ASSERT_TRUE(c.update().ok());  // its connect goes out first
    // Another address connects after it and passes the protocol check: by
    // then c would have passed it too, had its connect been answered.
    RawPeer other(CHANNEL_COUNT + 1, rig.address(), "127.0.0.2");
    bool greeted = false;
    ASSERT_TRUE(rig.pump_until(
        [&] {
            other.service();
            if (other.connected && !greeted) {
                other.greet(PROTOCOL_ID, 10);
                greeted = true;
            }
            return rig.server().connections().size() >= 3;
        },
        {&a, &b, &c}));
    EXPECT_TRUE(c.is_connecting());
    EXPECT_EQ(rig.server().connections().back(), a_id + 2);  // the other address's, not c's

    a.disconnect("bye");
    ASSERT_TRUE(rig.pump_until([&] { return c.is_connected(); }, {&a, &b, &c})) << c.disconnect_reason();
    EXPECT_TRUE(b.is_connected());
}

// A connect whose peer never completes ENet's handshake (a spoofed or
// abandoned one) loses its place well before ENet's own timeout of 5 s or
// more, so a flood of them cannot lock an address, or the server, out.
TEST(TransportLimitsLong, HalfOpenConnectsLoseTheirPlaceSoon) {
    TransportOptions options;
    options.connections_per_address = 1;
    options.half_open_timeout = 100ms;
    Rig rig(options);
    // Connects and never reads the answer.
    ENetAddress local{};
    enet_address_set_host_ip(&local, "127.0.0.2");
    ENetHost* abandoned = enet_host_create(&local, 1, CHANNEL_COUNT + 1, 0, 0);
    ASSERT_NE(abandoned, nullptr);
    ENetAddress server{};
    enet_address_set_host_ip(&server, "127.0.0.1");
    server.port = rig.address().port;
    ASSERT_NE(enet_host_connect(abandoned, &server, CHANNEL_COUNT + 1, 0), nullptr);
    enet_host_flush(abandoned);

    const auto start = std::chrono::steady_clock::now();
    RawPeer honest(CHANNEL_COUNT + 1, rig.address(), "127.0.0.2");
    ASSERT_TRUE(rig.pump_until(
        [&] {
            honest.service();
            return honest.connected;
        },
        {}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    enet_host_destroy(abandoned);
}

}  // namespace
