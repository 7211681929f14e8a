#pragma once
// The life of one room, one server tick at a time: the members' queued
// messages become lobby and race actions, the room's race runs on the same
// race step as offline play, and every member is kept informed with
// snapshots (30 a second, unreliable), item events and the rules (twice a
// second, reliable).

#include "network/rooms/room.hpp"

namespace dunevar::rooms {

inline constexpr float max_room_step = 0.1f;            // seconds a stalled server moves the room at most
inline constexpr std::size_t messages_per_step = 128;   // per client; the rest of its queue is dropped
inline constexpr float snapshot_period = 1.0f / 30.0f;  // seconds
inline constexpr float rules_period = 0.5f;             // seconds
inline constexpr float load_grace = 5.0f;               // seconds every member is loaded before the start
inline constexpr float finish_grace = 12.0f;            // seconds after the last finish before the lobby
inline constexpr float input_timeout = 0.5f;            // seconds a drive input counts for

// One step of the room with the tick's elapsed time `dt` (seconds; capped at
// max_room_step, and a time that is not finite counts as none). Everything
// the room says is left in its mailbox's outbox and kicks. Never fails: a
// launch whose course cannot be loaded is answered with an `Error` to the
// host and the room stays in its lobby.
void update_room_session(Room& room, float dt);

// The room's race keeps at most items::max_shots shots, the newest.
void keep_room_shots(race::Race& race);

// The snapshot a member with this last accepted input number is sent.
network::Snapshot room_snapshot(const Room& room, std::uint32_t ack);

}  // namespace dunevar::rooms
