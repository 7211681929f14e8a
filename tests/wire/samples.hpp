#pragma once
// Messages and records with every field set to something other than its
// default, one of each variant, for round trips and as seeds for fuzzing.

#include <cstddef>
#include <vector>

#include "wire/messages.hpp"

namespace samples {

using namespace dunevar::network;

// A kart as the start grid leaves it: 169 bytes on the wire.
KartSnapshot grid_kart();
// A kart in the middle of a race, every field set; `n` varies the values.
KartSnapshot racing_kart(unsigned n);
// A race of `karts` karts with items, shots and gone boxes.
Snapshot race_snapshot(std::size_t karts);
RaceConfig race_config();
LobbyState lobby_state();

// One of each variant, in wire order.
std::vector<ClientMessage> every_client_message();
std::vector<ServerMessage> every_server_message();

}  // namespace samples
