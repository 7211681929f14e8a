/*
 * Runs one server step in an order that lets a request be answered in the tick that reads it. Each
 * client message is decoded, unwrapped if it came as a RoomCommand, and visited by Handle, which
 * acts on the server or encodes the message again into the mailbox of the client's room. The room
 * session then empties that mailbox, deliver_outbox hands its replies to the transport, and
 * send_packets closes the tick. Disconnecting a client stops further reading from it, while kicks
 * asked for by rooms wait until all rooms have stepped.
 */
#include "network/rooms/server_tick.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "network/rooms/checkpoint.hpp"
#include "network/rooms/session.hpp"

namespace dunevar::rooms {

namespace {

namespace cm = network::client;
namespace msg = network::server;

constexpr std::string_view switch_wait_notice = "Please wait a moment before switching rooms again.";
constexpr std::string_view invalid_message_reason = "invalid message";
constexpr std::string_view removed_reason = "removed by the room";
constexpr std::string_view no_hello_reason = "no greeting";

// Variants the server handles itself; wrapped in a RoomCommand they are refused.
bool room_level(std::size_t variant) {
    // The numbers are positions in the ClientMessage variant, so inserting or reordering
    // alternatives there shifts them and this test has to follow. Variants 27 and 29 lie between
    // the listed ones but may travel wrapped.
    return (variant >= 20 && variant <= 26) || variant == 28 || variant == 30;
}

// The greetings: the room hellos and the plain hellos of every build.
template <class M>
constexpr bool is_greeting = false;
template <std::size_t I>
constexpr bool is_greeting<cm::CarHello<I>> = true;
template <std::size_t I>
constexpr bool is_greeting<cm::IdentityHello<I>> = true;
template <std::size_t I>
constexpr bool is_greeting<cm::RoomsHello<I>> = true;

// Only the static type counts, not the contents. A new family of hellos needs its own is_greeting
// specialisation, or its senders stay in `ungreeted` and are closed at the timeout.
bool greeting(const network::ClientMessage& m) {
    return std::visit([]<class M>(const M&) { return is_greeting<M>; }, m);
}

// Queues a message for the room the client is routed to; without one it is dropped.
void forward_to_room(RoomServer& server, ClientId client, std::uint8_t channel, const network::ClientMessage& m) {
    const RoomClient* c = find_room_client(server, client);
    if (!c || !c->room) return;
    const auto room = server.rooms.find(*c->room);
    if (room == server.rooms.end()) return;
    // Encoding again gives the room a plain message whether or not it arrived wrapped. A message
    // that fails to encode is dropped without an answer.
    auto bytes = network::encode_message(m);
    if (bytes.ok()) mailbox_deliver(room->second.mailbox, client, channel, std::move(*bytes));
}

// One decoded message of a client, unwrapped from its RoomCommand.
struct Handle {
    RoomServer& server;
    ClientId client;
    std::uint8_t channel;
    // Must be the very object being visited, because the generic overload forwards this reference
    // and ignores its own argument. For a wrapped message that is the inner one.
    const network::ClientMessage& message;

    template <std::size_t I>
    void operator()(const cm::RoomsHello<I>& hello) {
        register_room_client(server, client, I, hello.car, hello.name, hello.browse, hello.resume);
    }
    void operator()(const cm::JoinRoom& join) {
        RoomClient* c = find_room_client(server, client);
        // The look-up comes first, so only a registered client has a switch recorded. The switch
        // is counted before the join is tried, and so counts whatever the join's outcome.
        if (!c || !allow_room_switch(*c, server.clock)) {
            return send_room_notice(server, client, std::string(switch_wait_notice));
        }
        join_room(server, client, join.room);
    }
    void operator()(const cm::CreateRoom&) {
        if (RoomClient* c = find_room_client(server, client); c && allow_room_switch(*c, server.clock)) {
            create_room(server, client);
        }
    }
    void operator()(const cm::QuickJoin&) {
        if (RoomClient* c = find_room_client(server, client); c && allow_room_switch(*c, server.clock)) {
            quick_join(server, client);
        }
    }
    void operator()(const cm::BrowseRooms&) {
        // rooms_mode is tested before the limit, so a client outside that mode does not use up a
        // switch by asking.
        if (RoomClient* c = find_room_client(server, client); c && c->rooms_mode && allow_room_switch(*c, server.clock)) {
            return_to_room_list(server, client);
        }
    }
    template <std::size_t I>
    void operator()(const cm::CarHello<I>&) {
        older_hello(I);
    }
    template <std::size_t I>
    void operator()(const cm::IdentityHello<I>&) {
        older_hello(I);
    }
    void operator()(const cm::RoomCommand&) {}  // unwrapped before this point; never nested
    template <class Other>
    void operator()(const Other&) {
        forward_to_room(server, client, channel, message);
    }

    void older_hello(std::size_t variant) {
        // A repeated hello skips registration but still goes to the room, which may admit or
        // update the sender from it. When registration returns false, the hello goes no further.
        if (!server.clients.contains(client) && !register_older_client(server, client, variant)) return;
        forward_to_room(server, client, channel, message);
    }
};

void drop_client(RoomServer& server, ClientId client) {
    server.transport.disconnect(client, invalid_message_reason);
}

// False when the client was disconnected for the message.
bool handle_message(RoomServer& server, ClientId client, std::uint8_t channel, const Message& bytes) {
    auto message = network::decode_message<network::ClientMessage>(bytes);
    if (!message.ok()) {
        drop_client(server, client);
        return false;
    }
    // Looks at the outer message only, so a hello inside a RoomCommand does not stop the greeting
    // timer.
    if (greeting(*message)) server.ungreeted.erase(client);
    if (const auto* command = std::get_if<cm::RoomCommand>(&*message)) {
        const RoomClient* c = find_room_client(server, client);
        // A command for another room is ignored without a disconnect, as it may have been under
        // way when the client moved: one for room 5 has no effect once the sender is in room 7.
        if (!c || c->room != command->room) return true;
        auto inner = network::decode_message<network::ClientMessage>(command->bytes);
        if (!inner.ok() || room_level(inner->index())) {
            drop_client(server, client);
            return false;
        }
        std::visit(Handle{server, client, channel, *inner}, *inner);
        return true;
    }
    std::visit(Handle{server, client, channel, *message}, *message);
    return true;
}

void read_client(RoomServer& server, ClientId client) {
    // One allowance serves both channels, the reliable one first: 100 reliable messages leave room
    // for 28 unreliable ones in this tick.
    std::size_t budget = client_messages_per_tick;
    for (std::uint8_t channel : {reliable_channel, unreliable_channel}) {
        // The connection is checked again before each receive, since handling the previous message
        // can have closed it.
        while (budget > 0 && server.transport.is_connected(client)) {
            std::optional<Message> bytes = server.transport.receive(client, channel);
            if (!bytes) break;
            --budget;
            if (!handle_message(server, client, channel, *bytes)) return;
        }
    }
}

// What the room queued goes to its clients: wrapped in a RoomPacket for a
// client of this build, as it is for an older one. Entries for clients that
// have left the room are dropped.
void deliver_outbox(RoomServer& server, std::uint64_t room_id, Room& room) {
    // The entries are taken out of the mailbox while they are sent, and the emptied vector is
    // moved back at the end. Nothing in the loop may queue into this mailbox, because that last
    // move would overwrite it.
    std::vector<OutboxEntry> outbox = std::exchange(room.mailbox.outbox, {});
    for (OutboxEntry& e : outbox) {
        const RoomClient* c = find_room_client(server, e.client);
        if (!c || c->room != room_id) continue;
        if (!c->rooms_mode) {
            (void)server.transport.send(e.client, e.channel, e.bytes);
            continue;
        }
        // A room message close to the limit may not fit its wrapper; it is dropped, not sent cut.
        auto wrapped = network::encode_message(msg::RoomPacket{room_id, std::move(e.bytes)});
        if (!wrapped.ok()) {
            fmt::print(stderr, "dunevar: a message of room {} for client {} was dropped: {}\n", room_id, e.client,
                       wrapped.error().short_form());
            continue;
        }
        (void)server.transport.send(e.client, e.channel, *wrapped);
    }
    // The room may queue again next tick; keep the storage.
    outbox.clear();
    room.mailbox.outbox = std::move(outbox);
}

// Connections that have not greeted within hello_timeout hold a place
// that honest players need; they are closed.
void drop_silent_connections(RoomServer& server, float step) {
    for (auto it = server.ungreeted.begin(); it != server.ungreeted.end();) {
        // The step is capped, so a long stall of the server charges a waiting connection with no
        // more than max_server_step.
        it->second += step;
        if (it->second < hello_timeout) {
            ++it;
            continue;
        }
        // The disconnect needs the key, so it comes before the erase, which also yields the
        // iterator to go on with.
        server.transport.disconnect(it->first, no_hello_reason);
        it = server.ungreeted.erase(it);
    }
}

void broadcast_directory(RoomServer& server) {
    // Encoded once and shared by all receivers. If encoding fails, this round is skipped and the
    // next period tries again.
    auto bytes = network::encode_message(msg::Directory{room_directory(server), server.max_rooms});
    if (!bytes.ok()) return;
    for (const auto& [id, c] : server.clients) {
        if (c.rooms_mode) (void)server.transport.send(id, reliable_channel, *bytes);
    }
}

}  // namespace

bool allow_room_switch(RoomClient& client, double clock) {
    // Times are appended from a clock that never runs back, so the oldest is at the front. With
    // switches at seconds 0 to 7, a ninth is refused at 9 but allowed at 10.5, when the one at 0
    // has expired. Refused tries are not recorded and do not lengthen the wait.
    while (!client.switch_times.empty() && clock - client.switch_times.front() > room_switch_window) {
        client.switch_times.pop_front();
    }
    if (client.switch_times.size() >= room_switch_limit) return false;
    client.switch_times.push_back(clock);
    return true;
}

base::Status tick_room_server(RoomServer& server, std::chrono::nanoseconds elapsed) {
    TRY_STATUS(server.transport.update());
    const float seconds = std::chrono::duration<float>(elapsed).count();
    // A tick of 0.5 s moves the server's timers by 0.1 s. Rooms are given the uncapped seconds
    // instead and apply their own limit.
    const float step = std::clamp(seconds, 0.0f, max_server_step);
    server.clock += step;

    server.console->advance(step);

    while (std::optional<network::ServerTransport::Event> e = server.transport.next_event()) {
        // A connection counts once its client greets; until then it only has a short while to do so.
        if (e->kind == network::ServerTransport::Event::Kind::Connected) {
            server.ungreeted.emplace(e->connection, 0.0f);
        } else {
            server.ungreeted.erase(e->connection);
            client_disconnected(server, e->connection);
        }
    }
    for (ClientId client : server.transport.connections()) read_client(server, client);
    // Runs after the reading, so a greeting that arrived in this tick still saves its connection.
    drop_silent_connections(server, step);

    std::vector<ClientId> kicks;
    for (auto& [id, room] : server.rooms) {
        update_room_session(room, seconds);
        room.idle_time = room.members.empty() ? room.idle_time + step : 0.0f;
        deliver_outbox(server, id, room);
        kicks.insert(kicks.end(), room.mailbox.kicks.begin(), room.mailbox.kicks.end());
        room.mailbox.kicks.clear();
    }
    // By now every room's outbox has been handed to the transport, so what a room queued for a
    // kicked client precedes the disconnect.
    for (ClientId client : kicks) server.transport.disconnect(client, removed_reason);
    close_idle_rooms(server);

    server.directory_timer += step;
    if (server.directory_timer >= directory_period) {
        // Starting again from zero drops the overshoot, so a late tick never causes two broadcasts
        // in a row.
        server.directory_timer = 0.0f;
        broadcast_directory(server);
    }
    server.checkpoint_timer += step;
    if (server.state_path && server.checkpoint_timer >= checkpoint_period) {
        server.checkpoint_timer = 0.0f;
        TRY_STATUS(save_room_checkpoint(server));
    }
    server.transport.send_packets();
    return base::ok();
}

}  // namespace dunevar::rooms
