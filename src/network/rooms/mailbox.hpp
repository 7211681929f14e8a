#pragma once
// A room's mailbox: the only way a room talks to its clients. The server
// tick fills the inbox queues with the clients' encoded messages and sends
// what the room left in the outbox; the room reads, answers and asks for
// kicks without ever seeing the transport.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace dunevar::rooms {

using ClientId = std::uint64_t;
using Message = std::vector<std::uint8_t>;

inline constexpr std::uint8_t unreliable_channel = 0;  // snapshots only
inline constexpr std::uint8_t reliable_channel = 1;    // everything else, in order

struct OutboxEntry {
    ClientId client = 0;
    std::uint8_t channel = 0;
    Message bytes;

    bool operator==(const OutboxEntry&) const = default;
};

struct RoomMailbox {
    std::vector<OutboxEntry> outbox;  // in the order the room queued them
    std::vector<ClientId> kicks;      // clients the server disconnects after the step
    std::set<ClientId> client_set;    // clients routed to this room; 8 fill it
    std::map<std::pair<ClientId, std::uint8_t>, std::deque<Message>> inbox;  // oldest first

    bool operator==(const RoomMailbox&) const = default;
};

// Queues bytes for a client of the room; bytes for anyone else are dropped.
void mailbox_send(RoomMailbox& mailbox, ClientId client, std::uint8_t channel, const Message& bytes);

// A copy for every client of the room, in client order.
void mailbox_broadcast(RoomMailbox& mailbox, std::uint8_t channel, const Message& bytes);

// The oldest queued message of (client, channel), taken off its queue.
std::optional<Message> mailbox_receive(RoomMailbox& mailbox, ClientId client, std::uint8_t channel);

// The client leaves the room: out of the client set, its inbox queues and
// every outbox entry for it dropped; the other entries keep their order.
void mailbox_remove(RoomMailbox& mailbox, ClientId client);

// The server side of the inbox: appends a received message to the queue of
// (client, channel), making the queue when it is missing.
void mailbox_deliver(RoomMailbox& mailbox, ClientId client, std::uint8_t channel, Message bytes);

}  // namespace dunevar::rooms
