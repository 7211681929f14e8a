/*
 * Builds the transport configuration: an unreliable and a reliable channel with equal settings,
 * and 32768 bytes per tick.
 */
#include "network/transport.hpp"

namespace dunevar::network {

ConnectionConfig connection_config() {
    ConnectionConfig c;
    c.channels[UNRELIABLE_CHANNEL] = {Delivery::Unreliable, 256 * 1024};
    c.channels[RELIABLE_CHANNEL] = {Delivery::Reliable, 256 * 1024};
    c.bytes_per_tick = 32 * 1024;
    return c;
}

}  // namespace dunevar::network
