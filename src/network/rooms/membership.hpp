#pragma once
// Who drives which kart: a greeting that passes the gates makes its client a
// member with a slot, a car and a kart; a departure gives the kart back to
// its computer driver and remembers a named member's slot for its return.

#include <optional>
#include <string>

#include "network/rooms/room.hpp"

namespace dunevar::rooms {

// The greeting of a client with its car, its cleaned name (identity
// greetings only) and what its build shows. A refused greeting gets one
// `Error` and changes nothing; a repeated greeting of a member is answered
// with `Welcome` again; a room whose eight slots are held kicks the client.
void admit_member(Room& room, ClientId client, const std::string& car, const std::optional<std::string>& name,
                  const Capabilities& can);

// The client leaves the room and its mailbox. A member's kart goes back to
// its computer driver, a named member's slot is kept for it, and the host
// role passes to the member with the lowest slot.
void remove_room_member(Room& room, ClientId client);

}  // namespace dunevar::rooms
