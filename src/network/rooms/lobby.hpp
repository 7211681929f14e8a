#pragma once
// A room between lobby and race: the host's launch loads the course and sets
// up a fresh race for the round; a return to the lobby chooses computer cars
// for the free slots and puts a fresh race on the grid, which the members
// watch while they wait.

#include "base/result.hpp"
#include "network/rooms/room.hpp"

namespace dunevar::rooms {

inline constexpr float launch_spacing = 1.0f;  // seconds between launches that take effect
inline constexpr float return_spacing = 1.0f;  // seconds between the host's early returns that take effect

// Loads the configured course into the room unless it is the loaded one:
// from the server's course cache, or built once and put there. Fails with
// the course source's error, or "choose a race course" for a course without
// a racing path or laps; the room is then unchanged. The cache keeps the
// error too: a course is never built a second time after it failed.
base::Status ensure_room_course(Room& room);

// A fresh race on the grid for the next round: computer cars for the slots
// no member holds, the lap target and permanent Star of the room's rules,
// every member seated in its kart and no longer ready.
void return_room_to_lobby(Room& room);

// The host's `Launch`: from the lobby, with every member ready and able to
// show the room's lap and Star rules, the course is loaded and a fresh race
// waits for the members to load. A course that cannot be loaded is answered
// with an `Error` to the host and the room stays in its lobby.
void launch_room(Room& room, ClientId client);

}  // namespace dunevar::rooms
