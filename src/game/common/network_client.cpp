/*
 * Builds the starting multiplayer client state, taking only the auto-connect choice from the
 * arguments.
 */
#include "game/common/network_client.hpp"

namespace dunevar::game {

NetworkClient init_network_client(const platform::Arguments& args) {
    NetworkClient client;
    client.auto_connect = platform::has_arg(args, "--connect");
    return client;
}

}  // namespace dunevar::game
