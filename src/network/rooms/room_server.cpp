/*
 * Routes clients between the rooms of one server. A registered client is either routed to one room
 * or browsing with none. Joining puts it in the room's client set and queues a greeting in the
 * room's inbox; it becomes a member later, when the room reads that greeting, so the client set
 * can hold clients that are not members. Capacity is therefore checked on the client set, while
 * idleness and the directory go by members. Leaving a room undoes both the route and the
 * membership, and a disconnection also forgets the client.
 */
#include "network/rooms/room_server.hpp"

#include <cstdio>
#include <limits>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "base/fault.hpp"
#include "network/rooms/lobby.hpp"
#include "network/rooms/membership.hpp"
#include "network/rooms/roster.hpp"
#include "network/rooms/rules.hpp"

namespace dunevar::rooms {

namespace {

namespace msg = network::server;
namespace cm = network::client;

constexpr std::string_view closed_room_notice = "That room has closed. Choose another room.";
constexpr std::string_view full_room_notice = "That room is full. Choose another room or Quick Join.";
constexpr std::string_view room_limit_notice = "The server's room limit is reached. Join an existing room.";
constexpr std::string_view unknown_vehicle_error = "Unknown vehicle. Update DUNEVAR.";
constexpr std::string_view full_public_room_error = "Public room is full. Update DUNEVAR to choose another room.";

// Which imported characters a client's build shows, from the variant of its hello.
struct CharacterShow {
    bool shadow = false;
    bool deviljin = false;
    bool flash = false;
};

// The pairs build on each other: 26 shows the first character, 28 adds the second and 30 the
// third. Variants outside 26 to 31 show none of them.
CharacterShow hello_characters(std::size_t variant) {
    switch (variant) {
        case 26:
        case 27: return {true, false, false};
        case 28:
        case 29: return {true, true, false};
        case 30:
        case 31: return {true, true, true};
        default: return {};
    }
}

Room* find_room(RoomServer& server, std::uint64_t id) {
    const auto found = server.rooms.find(id);
    return found == server.rooms.end() ? nullptr : &found->second;
}

bool configured(const Room& room, std::string_view car) {
    for (const network::ConfigCar& c : room.config.cars) {
        if (c.id == car) return true;
    }
    return false;
}

template <class Pred>
bool some_member(const Room& room, Pred pred) {
    for (const auto& [id, m] : room.members) {
        if (pred(m)) return true;
    }
    return false;
}

// The vehicle checks of a join: a client that cannot show an imported
// character stays out of a room that races it, and one that drives it stays
// out of a room with a member that cannot show it. Empty when the client may join.
std::optional<Notice> vehicle_refusal(const Room& room, const RoomClient& c) {
    struct Character {
        std::string_view id;
        bool RoomClient::*client_shows;
        bool Capabilities::*member_shows;
        Notice notice;
    };
    static constexpr Character characters[] = {
        {"SHADOW", &RoomClient::can_shadow, &Capabilities::shadow, Notice::Shadow},
        {"DEVILJIN", &RoomClient::can_deviljin, &Capabilities::devil_jin, Notice::DevilJin},
        {"FLASH", &RoomClient::can_flash, &Capabilities::flash, Notice::Flash},
    };
    for (const Character& ch : characters) {
        // This looks at all configured cars, computer-driven ones included, so a single computer
        // FLASH keeps out a client that cannot show it.
        if (!(c.*ch.client_shows) && configured(room, ch.id)) return ch.notice;
        if (c.car == ch.id && some_member(room, [&](const RoomMember& m) { return !(m.can.*ch.member_shows); })) {
            return ch.notice;
        }
    }
    return std::nullopt;
}

// The hello a room admits the client with: the newest identity greeting its build knows.
network::ClientMessage identity_hello(const RoomClient& c) {
    if (c.can_flash) return cm::HelloFlashIdentity{c.car, c.name};
    if (c.can_deviljin) return cm::HelloDevilJinIdentity{c.car, c.name};
    if (c.can_shadow) return cm::HelloShadowIdentity{c.car, c.name};
    return cm::HelloIdentity{c.car, c.name};
}

// The client leaves the room it is routed to, if that room still exists.
void leave_room(RoomServer& server, ClientId client, RoomClient& c) {
    // The route is cleared before the lookup, so a client whose room has already closed still ends
    // up browsing.
    const std::optional<std::uint64_t> old = std::exchange(c.room, std::nullopt);
    if (!old) return;
    if (Room* room = find_room(server, *old)) remove_room_member(*room, client);
}

// A race that has run without members for the idle limit ends as an
// emptied room's race does.
void end_abandoned_race(Room& room) {
    // A launched room gets the full reset with a fresh race. A room that was not launched already
    // has its race on the grid, so stopping it is enough.
    if (room.launched) return_room_to_lobby(room);
    room.started = false;
    room.load_wait = 0.0f;
}

}  // namespace

RoomClient* find_room_client(RoomServer& server, ClientId client) {
    const auto found = server.clients.find(client);
    return found == server.clients.end() ? nullptr : &found->second;
}

// The course and the public room are prepared before the transport listens, so a bad course or car
// fails without opening a socket. The template and the cache stay with the server for the rooms
// made later.
base::Result<RoomServer> start_room_server(const network::SocketAddress& listen,
                                           std::shared_ptr<const world::CourseSource> courses,
                                           const cruisn::CarSource& cars, std::size_t course_index, float speed,
                                           const network::TransportOptions& options) {
    TRY_ASSIGN(race::ServerRaceWorld tmpl, race::prepare_server_race(std::move(courses), cars, course_index, speed));
    auto cache = std::make_shared<CourseCache>();
    TRY_ASSIGN(Room public_room, new_room_race(tmpl, cache));
    public_room.name = public_room_name;
    TRY_ASSIGN(network::ServerTransport transport, network::ServerTransport::listen(listen, options));

    RoomServer server{.tmpl = std::move(tmpl), .course_cache = std::move(cache), .transport = std::move(transport)};
    public_room.console = server.console;
    server.rooms.emplace(public_room_id, std::move(public_room));
    return server;
}

// Lowering the limit below the number of open rooms closes none of them; create_room refuses new
// ones until enough have gone.
base::Status set_max_rooms(RoomServer& server, std::uint64_t n) {
    if (n < 1 || n > max_rooms_limit) return base::fail("max rooms must be 1..={}", max_rooms_limit);
    server.max_rooms = static_cast<std::size_t>(n);
    return base::ok();
}

network::SocketAddress first_listen_address(const RoomServer& server) {
    return server.transport.local_address();
}

Room make_room(const RoomServer& server, std::string name) {
    // The template was checked when the server started, so a room always comes of it.
    auto made = new_room_race(server.tmpl, server.course_cache);
    if (!made.ok()) base::fault("a room from the server's template: " + made.error().short_form());
    Room room = std::move(*made);
    room.name = std::move(name);
    room.console = server.console;
    return room;
}

void send_server_message(RoomServer& server, ClientId client, std::uint8_t channel,
                         const network::ServerMessage& message) {
    auto bytes = network::encode_message(message);
    // A message that cannot be encoded is reported and dropped, and the client stays connected.
    if (!bytes.ok()) {
        fmt::print(stderr, "dunevar: a message for client {} was dropped: {}\n", client, bytes.error().short_form());
        return;
    }
    // A connection that has gone or outgrown its budget is closed by the
    // transport; its disconnection is handled with the next events.
    (void)server.transport.send(client, channel, *bytes);
}

void send_room_notice(RoomServer& server, ClientId client, std::string text) {
    send_server_message(server, client, reliable_channel, msg::RoomNotice{std::move(text)});
}

std::vector<network::RoomInfo> room_directory(const RoomServer& server) {
    std::vector<network::RoomInfo> rows;
    rows.reserve(server.rooms.size());
    for (const auto& [id, room] : server.rooms) {
        // The count is of members, so a room can look less full here than join_room finds it while
        // greetings are still unread.
        rows.push_back(network::RoomInfo{id, room.name, room.config.course, room.members.size(), room.launched,
                                         std::holds_alternative<network::lap_rule::Infinite>(room.laps)});
    }
    return rows;
}

void send_room_directory(RoomServer& server, ClientId client) {
    send_server_message(server, client, reliable_channel, msg::Directory{room_directory(server), server.max_rooms});
}

// Once a client is registered, further calls for it do nothing. An unknown car leaves no entry
// behind, so the same client can register again with another car.
void register_room_client(RoomServer& server, ClientId client, std::size_t variant, const std::string& car,
                          std::string_view name, bool browse, std::optional<std::uint64_t> resume) {
    if (server.clients.contains(client)) return;
    if (!catalogue_index(*server.tmpl.catalogue, car)) {
        send_server_message(server, client, reliable_channel, msg::Error{std::string(unknown_vehicle_error)});
        return;
    }
    const CharacterShow shows = hello_characters(variant);
    RoomClient c;
    c.car = car;
    c.name = clean_player_name(name);
    c.rooms_mode = true;
    c.can_shadow = shows.shadow;
    c.can_deviljin = shows.deviljin;
    c.can_flash = shows.flash;
    server.clients.emplace(client, std::move(c));

    // The id of a closed room falls through without a notice to browsing or quick join. If the
    // room exists but refuses the client, no other room is tried and the client is left browsing.
    if (resume && server.rooms.contains(*resume)) {
        join_room(server, client, *resume);
    } else if (!browse) {
        quick_join(server, client);
    }
    // Sent last, so that the list includes a room quick_join may just have created.
    send_room_directory(server, client);
}

// True means that the client is registered, now or from before. Unlike join_room, this queues no
// greeting and sends no RoomAssigned, and the entry's car and name keep their defaults.
bool register_older_client(RoomServer& server, ClientId client, std::size_t variant) {
    if (server.clients.contains(client)) return true;
    Room* pub = find_room(server, public_room_id);
    if (!pub || pub->mailbox.client_set.size() >= room_client_limit) {
        send_server_message(server, client, reliable_channel, msg::Error{std::string(full_public_room_error)});
        return false;
    }
    const CharacterShow shows = hello_characters(variant);
    RoomClient c;
    c.room = public_room_id;
    c.can_shadow = shows.shadow;
    c.can_deviljin = shows.deviljin;
    c.can_flash = shows.flash;
    server.clients.emplace(client, std::move(c));
    pub->mailbox.client_set.insert(client);
    return true;
}

// All refusals come before the client leaves its old room, so a failed join leaves it where it
// was. Asking for the room it is already in does nothing and does not greet again.
void join_room(RoomServer& server, ClientId client, std::uint64_t room_id) {
    RoomClient* c = find_room_client(server, client);
    if (c && c->room == room_id) return;
    Room* room = find_room(server, room_id);
    if (!room) return send_room_notice(server, client, std::string(closed_room_notice));
    if (room->mailbox.client_set.size() >= room_client_limit) {
        return send_room_notice(server, client, std::string(full_room_notice));
    }
    if (!c) return;
    if (const auto refused = vehicle_refusal(*room, *c)) return send_room_notice(server, client, notice_text(*refused));

    // Leaving clears the client's queues in the old room but keeps its entry in server.clients, so
    // `c` stays valid for the rest of the join.
    leave_room(server, client, *c);
    if (c->rooms_mode) {
        send_server_message(server, client, reliable_channel, msg::RoomAssigned{room_id, room->name});
    }
    // The client has to be in the set before the room answers the greeting, because mailbox_send
    // drops messages for anyone outside it.
    room->mailbox.client_set.insert(client);
    // The room admits the client when it reads this greeting.
    if (auto hello = network::encode_message(identity_hello(*c)); hello.ok()) {
        mailbox_deliver(room->mailbox, client, reliable_channel, std::move(*hello));
    }
    c->room = room_id;
}

// The limit counts all rooms, the public one included. The new room is stored before the join,
// since join_room looks it up by its id.
void create_room(RoomServer& server, ClientId client) {
    // No fresh id is left once the counter reaches its largest value; ids never wrap onto rooms in use.
    if (server.rooms.size() >= server.max_rooms ||
        server.next_room_id == std::numeric_limits<std::uint64_t>::max()) {
        return send_room_notice(server, client, std::string(room_limit_notice));
    }
    RoomClient* c = find_room_client(server, client);
    if (!c) return;
    const std::uint64_t id = server.next_room_id++;
    Room room = make_room(server, fmt::format("{}'s room", c->name));
    server.rooms.emplace(id, std::move(room));
    join_room(server, client, id);
}

void quick_join(RoomServer& server, ClientId client) {
    const RoomClient* c = find_room_client(server, client);
    if (!c) return;
    // Rooms still in their lobby first, then rooms with company, then the lowest id.
    std::optional<std::tuple<bool, bool, std::uint64_t>> best;
    for (const auto& [id, room] : server.rooms) {
        // Rooms that join_room would refuse are skipped, so the client gets no notice about a room
        // it did not choose.
        if (room.mailbox.client_set.size() >= room_client_limit || vehicle_refusal(room, *c)) continue;
        const std::tuple<bool, bool, std::uint64_t> key{room.launched, room.mailbox.client_set.empty(), id};
        // Tuples compare from the left and false sorts before true. An empty lobby with id 5,
        // (false, true, 5), beats a launched room with company, (true, false, 2), but loses to an
        // occupied lobby, (false, false, 7).
        if (!best || key < *best) best = key;
    }
    if (best) {
        join_room(server, client, std::get<2>(*best));
    } else {
        create_room(server, client);
    }
}

// A client that is already browsing has no room to leave but still gets both messages, so this
// also refreshes its list.
void return_to_room_list(RoomServer& server, ClientId client) {
    RoomClient* c = find_room_client(server, client);
    if (!c) return;
    leave_room(server, client, *c);
    send_server_message(server, client, reliable_channel, msg::RoomAssigned{std::nullopt, ""});
    send_room_directory(server, client);
}

void client_disconnected(RoomServer& server, ClientId client) {
    const auto found = server.clients.find(client);
    if (found == server.clients.end()) return;
    // leave_room works on the entry itself, so the entry is erased only afterwards.
    leave_room(server, client, found->second);
    server.clients.erase(found);
}

void close_idle_rooms(RoomServer& server) {
    for (auto it = server.rooms.begin(); it != server.rooms.end();) {
        Room& room = it->second;
        // Both conditions must hold: a room with a member is kept whatever its idle time says.
        if (!room.members.empty() || room.idle_time < idle_room_limit) {
            ++it;
            continue;
        }
        // The public room is not erased. Ending its race clears `started`, so later passes leave
        // it alone until a race starts again.
        if (it->first == public_room_id) {
            if (room.started) end_abandoned_race(room);
            ++it;
            continue;
        }
        // Clients whose greeting the room refused are still routed to it; they go back to browsing.
        for (ClientId client : room.mailbox.client_set) {
            RoomClient* c = find_room_client(server, client);
            // A client that is gone or routed elsewhere is left alone, so its present room is not
            // taken from it.
            if (!c || c->room != it->first) continue;
            // The route is reset directly and not through leave_room, which would erase from the
            // client set this loop is walking. The set goes with the room below.
            c->room.reset();
            if (c->rooms_mode) send_server_message(server, client, reliable_channel, msg::RoomAssigned{std::nullopt, ""});
        }
        // erase returns the next room, so the loop goes on without using the removed iterator.
        it = server.rooms.erase(it);
    }
}

}  // namespace dunevar::rooms
