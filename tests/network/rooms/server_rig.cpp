/*
 * Drives the server and its clients by hand from the test's own thread. A sent message is encoded,
 * wrapped for the client's room and put on the wire at once, but the server acts on it only in a
 * tick. What comes back is decoded by pump_clients and piles up in the client's inbox until take
 * empties it. A room assignment found on the way sets Client::room, which later sends wrap with,
 * so the answer to a greeting has to arrive before commands for that room are sent.
 */
#include "server_rig.hpp"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "network/rooms/server_tick.hpp"
#include "support/fake_sources.hpp"

namespace rig {

namespace {

using clock = std::chrono::steady_clock;

void read_messages(Client& c) {
    for (std::uint8_t channel : {network::RELIABLE_CHANNEL, network::UNRELIABLE_CHANNEL}) {
        while (std::optional<std::vector<std::uint8_t>> bytes = c.transport.receive(channel)) {
            auto message = network::decode_message<network::ServerMessage>(*bytes);
            EXPECT_TRUE(message.ok()) << message.error().short_form();
            // An undecodable message is a test failure, but the loop goes on so that the messages
            // behind it still reach the inbox.
            if (!message.ok()) continue;
            Received r{channel, std::nullopt, std::move(*message)};
            if (const auto* packet = std::get_if<network::server::RoomPacket>(&r.message)) {
                auto inner = network::decode_message<network::ServerMessage>(packet->bytes);
                EXPECT_TRUE(inner.ok());
                if (!inner.ok()) continue;
                // packet points into r.message, so the room has to be copied before the next line
                // overwrites the variant.
                r.room = packet->room;
                r.message = std::move(*inner);
            }
            if (const auto* assigned = std::get_if<network::server::RoomAssigned>(&r.message)) c.room = assigned->room;
            c.inbox.push_back(std::move(r));
        }
    }
}

}  // namespace

rooms::RoomServer start_server(std::shared_ptr<const world::CourseSource> courses, std::size_t course, bool fliers) {
    auto started = rooms::start_room_server({network::IpAddress::v4(127, 0, 0, 1), 0}, std::move(courses),
                                            support::FakeCars(fliers), course, 400.0f);
    // ASSERT_* needs a function that returns void, so failures here are thrown instead and gtest
    // reports the exception.
    if (!started.ok()) throw std::runtime_error(started.error().short_form());
    return std::move(started).value();
}

ServerRig::ServerRig(std::size_t course, bool fliers)
    : ServerRig(std::make_shared<support::FakeCourses>(), course, fliers) {}

// courses is declared before server in the class, so it copies the pointer before the server's
// initializer moves it away.
ServerRig::ServerRig(std::shared_ptr<const world::CourseSource> source, std::size_t course, bool fliers)
    : courses(source), server(start_server(std::move(source), course, fliers)) {
    // Line-ups repeat from run to run.
    for (auto& [id, room] : server.rooms) room.next_seed = [n = std::uint64_t{0}]() mutable { return ++n; };
}

Client& ServerRig::connect() {
    auto bound = network::ClientTransport::bind();
    if (!bound.ok()) throw std::runtime_error(bound.error().short_form());
    auto c = std::make_unique<Client>(Client{std::move(*bound), 0, std::nullopt, {}});
    // The client joins the list only at the end, so the first one passes 1000, the second 1001.
    const auto started = c->transport.connect(rooms::first_listen_address(server), 1000 + clients.size());
    if (!started.ok()) throw std::runtime_error(started.error().short_form());

    // Taken before any packet moves: the new client's id is then whichever connection is not in
    // this list.
    const std::vector<ClientId> before = server.transport.connections();
    const auto deadline = clock::now() + patience;
    std::optional<ClientId> id;
    // The two ends learn of the connection at different moments, so both are awaited. Just the
    // transports are updated; no server tick runs and no server time passes.
    while (!id || !c->transport.is_connected()) {
        if (clock::now() > deadline) throw std::runtime_error("a client did not connect");
        EXPECT_TRUE(server.transport.update().ok());
        EXPECT_TRUE(c->transport.update().ok());
        server.transport.send_packets();
        EXPECT_TRUE(c->transport.send_packets().ok());
        for (ClientId open : server.transport.connections()) {
            if (std::find(before.begin(), before.end(), open) == before.end()) id = open;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    c->id = *id;
    // The list holds pointers, so references returned by earlier calls stay valid when it grows.
    clients.push_back(std::move(c));
    return *clients.back();
}

void ServerRig::send(Client& c, const network::ClientMessage& message, std::uint8_t channel) {
    auto bytes = network::encode_message(message);
    ASSERT_TRUE(bytes.ok());
    auto wrapped = network::wrap_for_room(c.room, std::move(*bytes));
    ASSERT_TRUE(wrapped.ok());
    send_raw(c, *wrapped, channel);
}

void ServerRig::send_raw(Client& c, const std::vector<std::uint8_t>& bytes, std::uint8_t channel) {
    ASSERT_TRUE(c.transport.send(channel, bytes).ok());
    EXPECT_TRUE(c.transport.send_packets().ok());
}

void ServerRig::pump_clients() {
    for (auto& c : clients) {
        EXPECT_TRUE(c->transport.update().ok());
        read_messages(*c);
        EXPECT_TRUE(c->transport.send_packets().ok());
    }
}

// The elapsed time is handed in, not measured: 60 ticks of 100 ms are six seconds to the server,
// however fast they run.
void ServerRig::tick(std::chrono::nanoseconds elapsed) {
    const auto ticked = rooms::tick_room_server(server, elapsed);
    ASSERT_TRUE(ticked.ok()) << ticked.error().short_form();
    pump_clients();
}

void ServerRig::ticks(std::size_t n, std::chrono::nanoseconds elapsed) {
    for (std::size_t i = 0; i < n; ++i) tick(elapsed);
}

// The condition is checked before the first tick and again after each one, so it may collect
// messages as it goes. The deadline is real time, not server time.
bool ServerRig::tick_until(const std::function<bool()>& done, std::chrono::nanoseconds elapsed) {
    const auto deadline = clock::now() + patience;
    while (!done()) {
        if (clock::now() > deadline) return false;
        tick(elapsed);
    }
    return true;
}

bool ServerRig::settle() {
    const auto deadline = clock::now() + patience;
    for (;;) {
        bool quiet = true;
        for (auto& c : clients) {
            // A closed connection might never drain its queue, so it must not hold up the others.
            // Unreliable traffic is not waited for either.
            if (!c->transport.is_connected()) continue;
            if (c->transport.queued_bytes(network::RELIABLE_CHANNEL) != 0 ||
                server.transport.queued_bytes(c->id, network::RELIABLE_CHANNEL) != 0) {
                quiet = false;
            }
        }
        if (quiet) return true;
        if (clock::now() > deadline) return false;
        EXPECT_TRUE(server.transport.update().ok());
        server.transport.send_packets();
        pump_clients();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// A failed ASSERT leaves just this function; the calling test records the failure and goes on.
void ServerRig::round_trip() {
    ASSERT_TRUE(settle());
    tick();
    ASSERT_TRUE(settle());
}

std::vector<Received> ServerRig::take(Client& c) {
    return std::exchange(c.inbox, {});
}

network::ClientMessage flash_hello(std::string car, std::string name, bool browse, std::optional<std::uint64_t> resume) {
    return network::client::HelloFlashRooms{std::move(car), std::move(name), browse, resume};
}

}  // namespace rig
