#pragma once
// A room server on the loopback interface with real transport clients: the
// tests tick the server with the loop's period (or any step) and read what
// each client received, decoded, with room packets unwrapped. Waits for the
// network are generous and only bound a test that would otherwise hang.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messages_of.hpp"
#include "network/rooms/room_server.hpp"
#include "network/transport.hpp"
#include "wire/messages.hpp"
#include "world/course_source.hpp"

namespace rig {

using namespace dunevar;
using rooms::ClientId;

inline constexpr std::chrono::nanoseconds period{8'333'334};
inline constexpr std::chrono::seconds patience{60};

struct Received {
    std::uint8_t channel = 0;
    std::optional<std::uint64_t> room;  // the RoomPacket it came in, if any
    network::ServerMessage message;
};

struct Client {
    network::ClientTransport transport;
    ClientId id = 0;                    // the server's connection id
    std::optional<std::uint64_t> room;  // as the last RoomAssigned said
    std::vector<Received> inbox;        // everything received, in order
};

// A started room server on 127.0.0.1 with a port of the system's choosing.
rooms::RoomServer start_server(std::shared_ptr<const world::CourseSource> courses, std::size_t course = 1,
                               bool fliers = true);

class ServerRig {
public:
    // Kit-loop courses of support::FakeCourses, the server on `course`.
    explicit ServerRig(std::size_t course = 1, bool fliers = true);
    explicit ServerRig(std::shared_ptr<const world::CourseSource> courses, std::size_t course, bool fliers = true);

    // A client connected to the server, not greeted yet.
    Client& connect();
    // Sends as the game's client does: wrapped for the client's room unless room-level.
    void send(Client& c, const network::ClientMessage& message, std::uint8_t channel = 1);
    // Sends the bytes as they are.
    void send_raw(Client& c, const std::vector<std::uint8_t>& bytes, std::uint8_t channel = 1);

    // One server tick of `elapsed`, then every client's traffic.
    void tick(std::chrono::nanoseconds elapsed = period);
    void ticks(std::size_t n, std::chrono::nanoseconds elapsed = period);
    // Ticks until `done` holds; false after the patience has run out.
    bool tick_until(const std::function<bool()>& done, std::chrono::nanoseconds elapsed = period);
    // Moves the traffic both ways without a tick until every reliable
    // message has been acknowledged, so what the clients sent waits in the
    // server's transport and what the server sent is in the clients' inboxes.
    bool settle();
    // settle, one tick, settle: the server has handled everything sent
    // before and its answers have arrived.
    void round_trip();
    // Moves the clients' traffic only.
    void pump_clients();

    // What the client received since the last take.
    std::vector<Received> take(Client& c);

    std::shared_ptr<const world::CourseSource> courses;
    rooms::RoomServer server;
    std::vector<std::unique_ptr<Client>> clients;
};

using rooms_test::only;

network::ClientMessage flash_hello(std::string car, std::string name, bool browse = false,
                                   std::optional<std::uint64_t> resume = std::nullopt);

}  // namespace rig
