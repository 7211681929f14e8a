/*
 * Plays the server's side of a loopback connection by hand, so a test can see exactly what the
 * client put on the wire. Nothing runs in the background: each method moves packets itself, in
 * rounds of update, send and a short pause, until what it waits for has happened or the rounds run
 * out. `connect` must come first, because it stores in `peer_` the connection that the other
 * methods read from, send to and watch. Failures throw, except in `client_left`, where running out
 * of rounds is an answer.
 */
#include "server_probe.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <variant>

#include "network/client_session.hpp"

namespace game_test {

namespace {

namespace net = dunevar::network;

constexpr int pump_rounds = 5000;  // of 1 ms: a bound, never reached on a loopback link

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// A greeting of older clients, which this game never sends, so it marks the end of what it did.
const net::ClientMessage marker = net::client::HelloTricks{"probe marker"};

// A command sent from within a room arrives as bytes inside another message. Opening it here lets
// tests compare with the plain command whether or not the client is in a room. One level is
// opened, and an empty optional passes through.
std::optional<net::ClientMessage> unwrap(std::optional<net::ClientMessage> m) {
    if (!m) return m;
    if (const auto* command = std::get_if<net::client::RoomCommand>(&*m)) {
        auto inner = net::decode_message<net::ClientMessage>(command->bytes);
        if (!inner.ok()) throw std::runtime_error("undecodable room command");
        return std::move(inner).value();
    }
    return m;
}

}  // namespace

ServerProbe::ServerProbe() {
    // Port 0 lets the system choose, so `address` has to ask the transport for the real port.
    auto listening = net::ServerTransport::listen(net::SocketAddress{net::IpAddress::v4(127, 0, 0, 1), 0});
    if (!listening.ok()) throw std::runtime_error(listening.error().short_form());
    server_.emplace(std::move(listening).value());
}

std::string ServerProbe::address() const { return server_->local_address().text(); }

dunevar::game::ServerConnection ServerProbe::connect() {
    auto bound = net::ClientTransport::bind();
    if (!bound.ok()) throw std::runtime_error(bound.error().short_form());
    net::ClientTransport client = std::move(bound).value();
    if (!client.connect(server_->local_address(), 77).ok()) throw std::runtime_error("connect refused");
    // Both ends must agree: the client can consider itself connected before the server's event has
    // been read, and without that event `peer_` is unknown.
    for (int i = 0; i < pump_rounds && !(client.is_connected() && peer_ != 0); ++i) {
        (void)client.update();
        (void)client.send_packets();
        (void)server_->update();
        while (auto e = server_->next_event()) {
            if (e->kind == net::ServerTransport::Event::Kind::Connected) peer_ = e->connection;
        }
        server_->send_packets();
        pause();
    }
    if (!client.is_connected() || peer_ == 0) throw std::runtime_error("no loopback connection");
    net::ClientSession session(std::move(client));
    session.name = "Ana";
    session.car = "CAR_A";
    dunevar::game::ServerConnection c(std::move(session));
    // The connection counts as greeted although no greeting was sent, so `sent` starts from an
    // empty record.
    c.greeted = true;
    return c;
}

std::vector<net::ClientMessage> ServerProbe::sent(dunevar::game::ServerConnection& connection) {
    net::ClientSession& s = connection.session;
    auto bytes = net::encode_message(marker);
    // Goes out through the same function and channel as the client's own messages. The reliable
    // channel keeps their order, so once the marker is read, everything sent before it has been
    // read too.
    if (!bytes.ok() || !net::send_client_message(s, net::RELIABLE_CHANNEL, std::move(bytes).value()).ok()) {
        throw std::runtime_error("marker not sent");
    }
    std::vector<net::ClientMessage> out;
    for (int i = 0; i < pump_rounds; ++i) {
        (void)s.transport.send_packets();
        (void)s.transport.update();
        (void)server_->update();
        while (auto raw = server_->receive(peer_, net::RELIABLE_CHANNEL)) {
            auto decoded = net::decode_message<net::ClientMessage>(*raw);
            if (!decoded.ok()) throw std::runtime_error("undecodable client message");
            std::optional<net::ClientMessage> m = unwrap(std::move(decoded).value());
            // Compared after unwrapping, so the marker is also recognised when it travelled inside
            // a room command. It is not part of the result.
            if (*m == marker) return out;
            out.push_back(std::move(*m));
        }
        server_->send_packets();
        pause();
    }
    throw std::runtime_error("the marker never arrived");
}

void ServerProbe::send_then_close(dunevar::game::ServerConnection& connection, const net::ServerMessage& message,
                                  std::string_view reason) {
    auto bytes = net::encode_message(message);
    if (!bytes.ok() || !server_->send(peer_, net::RELIABLE_CHANNEL, bytes.value()).ok())
        throw std::runtime_error("message not sent");
    // The message has to leave before the connection is closed, or the close could overtake it and
    // the client would see just the reason.
    server_->send_packets();
    server_->disconnect(peer_, reason);
    net::ClientTransport& client = connection.session.transport;
    // Keeps both ends moving until the client has noticed the close. Nothing is received from its
    // transport here, so the message is still waiting for the game to read.
    for (int i = 0; i < pump_rounds && !client.is_disconnected(); ++i) {
        (void)server_->update();
        server_->send_packets();
        (void)client.update();
        pause();
    }
    if (!client.is_disconnected()) throw std::runtime_error("the client never saw the server close");
}

bool ServerProbe::client_left(dunevar::game::ServerConnection* still_held) {
    for (int i = 0; i < pump_rounds; ++i) {
        // A client that still exists has to be moved along for its goodbye to go out. Null means
        // the game has already dropped the connection, and then the server's side is enough.
        if (still_held) {
            (void)still_held->session.transport.send_packets();
            (void)still_held->session.transport.update();
        }
        (void)server_->update();
        // Events of other kinds or other connections are taken off the queue and ignored.
        while (auto e = server_->next_event()) {
            if (e->kind == net::ServerTransport::Event::Kind::Disconnected && e->connection == peer_) return true;
        }
        pause();
    }
    return false;
}

}  // namespace game_test
