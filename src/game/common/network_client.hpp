#pragma once
// The game's multiplayer client state: the one resource through which the
// game talks to a server. It lives for the whole run. The connect thread
// hands back a network::ClientSession (the transport and what the race's
// network step keeps); the client system wraps it in a ServerConnection,
// which adds what the menu, the lobby and the room browser read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "network/client_session.hpp"
#include "network/connect_thread.hpp"
#include "platform/arguments.hpp"
#include "wire/messages.hpp"

namespace dunevar::game {

inline constexpr std::string_view initial_network_status = "Choose your car, then join multiplayer.";

// What a reconnect asks the server to restore.
struct ResumeTarget {
    std::uint64_t room = 0;
    std::string name;
};

// One live connection.
struct ServerConnection {
    explicit ServerConnection(network::ClientSession s) : session(std::move(s)) {}

    // Room, slot, lobby, configuration, transport, events, pending inputs,
    // smoothing and the race rules the server sent.
    network::ClientSession session;
    std::string room_name;                                     // of the last RoomAssigned
    std::string notice;                                        // the last RoomNotice
    std::vector<network::server::Identity> identities;         // from Identities
    std::optional<std::vector<network::RoomInfo>> directory;  // from Directory
    std::optional<std::string> error;  // set: the connection ends after the message pass
    std::uint64_t max_rooms = 8;
    std::uint64_t newest_tick = 0;  // of the newest accepted Snapshot
    network::StarTarget star_target = network::StarTarget::Off;
    bool star_on = false;   // the room's permanent Star is on
    bool greeted = false;   // the greeting has been sent
    bool browse = true;     // sent in the greeting
    bool browsing = false;  // asked to go back to the room browser, no answer yet
};

struct NetworkClient {
    // Present while a connect thread runs; it sends exactly one outcome.
    std::optional<base::Receiver<network::ConnectOutcome>> connect_result;
    // The client is connected exactly when this is present.
    std::optional<ServerConnection> connection;
    std::string status = std::string(initial_network_status);  // shown while no slot is known
    std::optional<ResumeTarget> resume;
    std::uint64_t lobby_row = 0;    // selected rule row of the lobby, 0..8
    float retry_timer = 0;          // seconds since the last reconnect attempt
    float reconnect_elapsed = 0;    // seconds since the current reconnect began
    bool panel_active = false;      // a multiplayer panel owns the menu keys this frame
    bool launched = false;          // switched to loading for the lobby's current race
    bool reconnecting = false;      // an automatic reconnect is under way
    bool auto_connect = false;      // connect once automatically

    bool connected() const { return connection.has_value(); }
    // Connected and holding a racer slot.
    bool welcomed() const { return connection && connection->session.slot.has_value(); }
    // Connected and holding a race configuration from the server: the
    // client takes part in online play.
    bool online() const { return connection && connection->session.config.has_value(); }
};

// The initial state; `auto_connect` when an argument is exactly "--connect".
NetworkClient init_network_client(const platform::Arguments& args);

}  // namespace dunevar::game
