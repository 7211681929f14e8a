#pragma once
// The client's side of a connection to the server: the session record that
// the connect thread hands to the game and the client step works on, how it
// is opened, and the player's name.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "base/result.hpp"
#include "network/socket_address.hpp"
#include "network/transport.hpp"
#include "wire/lobby_records.hpp"
#include "wire/race_records.hpp"

namespace dunevar::network {

inline constexpr std::size_t PLAYER_NAME_LIMIT = 24;  // characters kept of a player name
inline constexpr std::string_view PLAYER_NAME_FILE = "player-name.txt";

// One local input that the server has not acknowledged yet.
struct PendingInput {
    Controls controls;
    std::uint32_t seq = 0;  // of the Drive that carried it
    float dt = 0;           // seconds the prediction advanced with it
};

// Where the last applied snapshot put one kart.
struct RemoteTarget {
    glm::vec3 position{};  // course units
    glm::vec3 velocity{};  // course units per second
};

struct ClientSession {
    std::optional<std::uint64_t> room;    // assigned by the server; decides the room wrapping
    std::optional<std::uint64_t> resume;  // room to rejoin, sent in the hello
    std::optional<std::uint64_t> slot;    // local kart slot from Welcome
    std::optional<LobbyState> lobby;
    std::optional<RaceConfig> config;
    std::string name;  // player name sent in the hello
    std::string car;   // vehicle id sent in the hello
    ClientTransport transport;
    std::vector<ItemEvent> events;  // received, not yet handed to the race
    std::optional<Snapshot> pending_snapshot;
    std::deque<PendingInput> pending_inputs;  // oldest first
    std::vector<RemoteTarget> remote_targets;
    std::vector<std::uint64_t> boxes;  // gone item boxes of the last applied snapshot
    LapRule laps = lap_rule::TrackDefault{};
    AiDifficulty ai_difficulty = AiDifficulty::Normal;
    std::uint8_t star_mask = 0;  // bit i: slot i holds a permanent Star
    std::uint64_t last_round = 0;
    std::uint32_t input_seq = 0;  // of the last Drive sent
    float local_side = 0;
    float smoothing_time = 0;  // seconds since the last applied snapshot, at most 0.1
    bool ready_sent = false;
    bool started = false;
    bool item_latch = false;  // item button state of the previous frame

    explicit ClientSession(ClientTransport t) : transport(std::move(t)) {}
};

// The single path by which the client sends: the encoded message goes out on
// the channel, wrapped in a RoomCommand for the session's room unless it is
// a room-level request.
base::Status send_client_message(ClientSession& session, std::uint8_t channel, std::vector<std::uint8_t> bytes);

// Keeps ASCII letters and digits, the space, '-' and '_', at most 24 of
// them, trims the ends; "Racer" when nothing is left.
std::string sanitize_player_name(std::string_view text);

// The client's id: nanoseconds since the Unix epoch (0 before it), XOR the
// process id shifted up 32 bits, XOR the local port.
std::uint64_t make_client_id(std::chrono::system_clock::time_point now, std::uint32_t process_id,
                             std::uint16_t local_port);

// The name from player-name.txt in the folder, cleaned; without a readable
// UTF-8 file, "Racer-" and the low 32 bits of the client id in hexadecimal.
// The name is written back to the file; failures to write are ignored.
std::string load_player_name(const std::filesystem::path& settings_folder, std::uint64_t client_id);

// Binds a socket, starts the handshake with the server and reads the player
// name from the settings folder. Does not wait for the server. IPv6 servers
// are refused.
base::Result<ClientSession> connect_to_server(const SocketAddress& server, std::string car,
                                              const std::filesystem::path& settings_folder,
                                              const TransportOptions& options = {});

// connect_to_server after its bind: the client id from the clock, the
// process and the socket's port, the handshake and the player name. Fails
// with the system's error when the socket cannot tell its port.
base::Result<ClientSession> start_client_session(ClientTransport transport, const SocketAddress& server,
                                                 std::string car, const std::filesystem::path& settings_folder);

}  // namespace dunevar::network
