#pragma once
// The connect thread: resolves the server address and opens the client's
// side of a connection off the main thread, and hands back either a ready
// session or a one-line failure text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/channel.hpp"
#include "network/client_session.hpp"

namespace dunevar::network {

struct ConnectFailure {
    std::string text;  // "Could not connect: {cause}"
};

using ConnectOutcome = std::variant<ClientSession, ConnectFailure>;

// "Could not connect: {cause}"
ConnectFailure connect_failure(std::string_view cause);

struct ConnectRequest {
    std::string address;                     // server address text, e.g. "host:5000"
    std::string car;                         // vehicle catalogue id
    std::optional<std::string> player_name;  // replaces the name from player-name.txt
    std::filesystem::path settings_folder;   // holds player-name.txt
    TransportOptions options;
};

// The thread's body: sends exactly one outcome; when the receiver has gone
// the outcome is dropped.
void run_connect_thread(base::Sender<ConnectOutcome> tx, ConnectRequest request);

}  // namespace dunevar::network
