#pragma once
// The client's reading of what the server sends: every message is bounded,
// decoded, unwrapped from its room packet, checked and stored in the
// connection. A fault becomes the connection error, which ends the
// connection after the message pass.

#include <cstddef>
#include <cstdint>
#include <span>

#include "game/common/network_client.hpp"
#include "wire/messages.hpp"

namespace dunevar::game {

inline constexpr std::size_t client_event_limit = 4096;  // newest item events kept for the race
inline constexpr std::size_t snapshot_karts = 8;         // entries of every per-kart list of a snapshot
inline constexpr std::size_t snapshot_shot_limit = 1023;

// Handles one received message. Returns false when it set a connection error
// that stops the receiving (every error but the server's own Error message).
bool receive_server_message(ServerConnection& connection, std::span<const std::uint8_t> bytes);

// Stores one decoded message; the same result as receive_server_message.
bool handle_server_message(ServerConnection& connection, network::ServerMessage message);

// Reads every waiting message, reliable channel first, until one stops the
// receiving; false when one did.
bool receive_server_messages(ServerConnection& connection);

}  // namespace dunevar::game
