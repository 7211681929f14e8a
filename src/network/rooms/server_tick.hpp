#pragma once
// One step of the room server, about 120 a second: everything the clients
// sent is taken in and decoded, the room-level requests are handled here and
// every other message is queued for the client's room, every room steps its
// race session, what the rooms queued goes out (wrapped for clients of this
// build), the clients the rooms kicked are disconnected, idle rooms close,
// and the room list and the checkpoint go out on their timers.

#include <chrono>
#include <cstddef>

#include "base/result.hpp"
#include "network/rooms/room_server.hpp"

namespace dunevar::rooms {

inline constexpr float max_server_step = 0.1f;             // seconds the server's timers move per tick at most
inline constexpr std::size_t client_messages_per_tick = 128;  // both channels together
inline constexpr std::size_t room_switch_limit = 8;         // switches allowed ...
inline constexpr double room_switch_window = 10.0;          // ... within this many seconds of server clock
inline constexpr float directory_period = 0.5f;             // seconds
inline constexpr float checkpoint_period = 2.0f;            // seconds

// Fails with the transport's socket error or the checkpoint's save error;
// either ends the server.
base::Status tick_room_server(RoomServer& server, std::chrono::nanoseconds elapsed);

// The room-switch limit at the server's clock: true, and the switch
// recorded, when the client has switched fewer than 8 times in the last 10 s.
bool allow_room_switch(RoomClient& client, double clock);

}  // namespace dunevar::rooms
