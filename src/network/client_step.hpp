#pragma once
// The client's race frame while connected: the frame's input goes to the
// server, the room's rules go into the race, the newest snapshot replaces
// the race state, the local kart is predicted and the others are smoothed.
// Beside it, the lobby and room commands of the menu screens.

#include <cstdint>

#include "base/result.hpp"
#include "kart/kart_input.hpp"
#include "network/client_session.hpp"
#include "race/race.hpp"

namespace dunevar::network {

// One client frame of `dt` seconds. `input` is the player's input as the
// offline race takes it: its `rear` flag is the item direction (the server is
// told `forward` = !rear) and its `request` a stunt when it names one.
// `road_lock` is the player's own switch, used until the room's configuration
// is known. Returns true when the applied snapshot changed the vehicle of a
// kart. Does nothing before Welcome.
bool step_client_network(ClientSession& session, race::Race& race, float dt, const kart::KartInput& input,
                         bool road_lock);

// The lobby and room commands; each goes out on the reliable channel.
// LobbyReady(true) while in a lobby that has not launched, then Ready once per launch.
base::Status send_ready(ClientSession& session);
// Sends LobbyReady unless the local member already shows `value`; marks it locally.
base::Status send_lobby_ready(ClientSession& session, bool value);
// Only the host, after a launch.
base::Status send_return_to_lobby(ClientSession& session);
base::Status send_launch(ClientSession& session);
base::Status send_rescue(ClientSession& session);
base::Status send_join_room(ClientSession& session, std::uint64_t room);
base::Status send_create_room(ClientSession& session);
base::Status send_quick_join(ClientSession& session);
// The host's rule set: every rule of the lobby in one message.
base::Status send_configure_stars(ClientSession& session, const LobbyOptions& options, const LapRule& laps,
                                  StarTarget target);
base::Status send_configure_ai(ClientSession& session, AiDifficulty difficulty);
base::Status send_browse_rooms(ClientSession& session);

}  // namespace dunevar::network
