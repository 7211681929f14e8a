#pragma once
// The state of the dedicated server: its transport, the clients that have
// greeted it and its rooms, each running its own race session for up to 8
// racers. The server places clients in rooms (join, create, Quick Join),
// lets them go back to the room list, tells them which rooms exist and
// forgets them when they disconnect; the race inside a room is the room's.
//
// Clients are known by the id the transport gave their connection, never by
// an id the peer chose. Everything here runs on the server's one thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "wire/messages.hpp"
#include "network/socket_address.hpp"
#include "network/transport.hpp"
#include "network/rooms/room.hpp"
#include "race/server_race.hpp"

namespace dunevar::cruisn {
class CarSource;
}

namespace dunevar::rooms {

inline constexpr std::uint64_t public_room_id = 1;
inline constexpr std::string_view public_room_name = "Public room";
inline constexpr std::size_t room_client_limit = 8;  // clients one room's mailbox takes
inline constexpr std::size_t default_max_rooms = 8;
inline constexpr std::size_t max_rooms_limit = 32;
inline constexpr float idle_room_limit = 300.0f;  // seconds a room without members stays open
// Seconds a connection may stay open without any greeting: an honest client
// greets as soon as its connection is up, so a silent one only holds a place.
inline constexpr float hello_timeout = 5.0f;

// One client that has greeted the server.
struct RoomClient {
    std::optional<std::uint64_t> room;  // the room its messages are routed to
    std::string car;                    // empty for an older client
    std::string name;                   // cleaned; empty for an older client
    std::deque<double> switch_times;    // server clock of its recent room switches
    bool rooms_mode = false;            // greeted with a room hello: browses rooms, traffic wrapped
    bool can_shadow = false;
    bool can_deviljin = false;
    bool can_flash = false;

    bool operator==(const RoomClient&) const = default;
};

struct RoomServer {
    race::ServerRaceWorld tmpl;  // every new room starts from it
    std::shared_ptr<CourseCache> course_cache;
    network::ServerTransport transport;
    std::map<ClientId, RoomClient> clients{};  // by transport connection
    std::map<std::uint64_t, Room> rooms{};   // every walk goes in ascending id
    std::uint64_t next_room_id = 2;
    std::size_t max_rooms = default_max_rooms;  // the public room included
    std::optional<std::filesystem::path> state_path{};  // the room checkpoint, when kept
    // Seconds of capped ticks; the room-switch limit's clock. Double: a float
    // stops counting a tick's step after a few days of uptime.
    double clock = 0.0;
    float directory_timer = 0.0f;
    float checkpoint_timer = 0.0f;
    // Open connections that have sent no greeting yet, with the seconds
    // since their protocol check; a refused greeting counts as one.
    std::map<ClientId, float> ungreeted{};
    std::shared_ptr<ConsoleLines> console = std::make_shared<ConsoleLines>();  // shared by the rooms
};

// Prepares the server's race on the course (the errors of
// race::prepare_server_race unchanged), makes the public room and binds the
// transport ("binding UDP {address}: ...").
base::Result<RoomServer> start_room_server(const network::SocketAddress& listen,
                                           std::shared_ptr<const world::CourseSource> courses,
                                           const cruisn::CarSource& cars, std::size_t course_index, float speed,
                                           const network::TransportOptions& options = {});

// 1..=32, else "max rooms must be 1..=32".
base::Status set_max_rooms(RoomServer& server, std::uint64_t n);

// The address the server listens on, with the port the system chose for port 0.
network::SocketAddress first_listen_address(const RoomServer& server);

// A fresh room from the server's template with this name.
Room make_room(const RoomServer& server, std::string name);

// The room hellos (HelloRooms, HelloShadowRooms, HelloDevilJinRooms,
// HelloFlashRooms): a known vehicle makes the client a browsing client of
// this build, which then rejoins its `resume` room or Quick Joins unless it
// asked to browse, and gets the room list. A repeated hello is dropped.
void register_room_client(RoomServer& server, ClientId client, std::size_t variant, const std::string& car,
                          std::string_view name, bool browse, std::optional<std::uint64_t> resume);

// The plain hellos of earlier builds: the client goes to the public room, or
// is told that it is full. False when the client is not registered now.
bool register_older_client(RoomServer& server, ClientId client, std::size_t variant);

void join_room(RoomServer& server, ClientId client, std::uint64_t room_id);
void create_room(RoomServer& server, ClientId client);
void quick_join(RoomServer& server, ClientId client);
void return_to_room_list(RoomServer& server, ClientId client);
void client_disconnected(RoomServer& server, ClientId client);

std::vector<network::RoomInfo> room_directory(const RoomServer& server);
void send_room_directory(RoomServer& server, ClientId client);
void send_room_notice(RoomServer& server, ClientId client, std::string text);

// Rooms other than the public one that have had no member for
// idle_room_limit seconds close. A client still routed to such a room (one
// whose greeting the room refused) is sent back to the room list. A race
// without members goes on only so long: an endless one would otherwise run
// for ever, so the public room returns to its lobby instead.
void close_idle_rooms(RoomServer& server);

// The client's record, or null for a client that has not greeted.
RoomClient* find_room_client(RoomServer& server, ClientId client);

// Sends one message to one client. A message that does not encode within
// the message limit is dropped with a line on standard error.
void send_server_message(RoomServer& server, ClientId client, std::uint8_t channel,
                         const network::ServerMessage& message);

}  // namespace dunevar::rooms
