#pragma once
// A client connection to a bare transport server on the loopback interface,
// so a test reads what the game's client really sent: the connection is
// established, and the probe collects every message the client put on the
// reliable channel since the last collection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/common/network_client.hpp"
#include "network/transport.hpp"
#include "wire/messages.hpp"

namespace game_test {

class ServerProbe {
public:
    ServerProbe();

    // A connected connection of player "Ana"; the probe serves one at a time.
    dunevar::game::ServerConnection connect();

    // The messages the client sent on the reliable channel since the last
    // call, room commands unwrapped. A marker sent after them tells when
    // all have arrived, so "nothing sent" needs no waiting on a clock.
    std::vector<dunevar::network::ClientMessage> sent(dunevar::game::ServerConnection& connection);

    // The server sends `message` on the reliable channel and closes the
    // connection with `reason`; returns once the client's transport has
    // taken both in, the message still unread.
    void send_then_close(dunevar::game::ServerConnection& connection, const dunevar::network::ServerMessage& message,
                         std::string_view reason);

    // Whether the server saw the client leave.
    bool client_left(dunevar::game::ServerConnection* still_held);

    // "127.0.0.1:port"
    std::string address() const;

private:
    std::optional<dunevar::network::ServerTransport> server_;
    dunevar::network::ServerTransport::ConnectionId peer_ = 0;
};

}  // namespace game_test
