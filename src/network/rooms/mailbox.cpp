/*
 * Keeps a room's encoded messages in memory, outgoing ones in a single list and incoming ones in a
 * queue per client and channel, so one channel's backlog does not hide the other's messages. The
 * client set decides who can be sent to; delivery into the inbox does not consult it.
 */
#include "network/rooms/mailbox.hpp"

#include <algorithm>

namespace dunevar::rooms {

void mailbox_send(RoomMailbox& mailbox, ClientId client, std::uint8_t channel, const Message& bytes) {
    if (!mailbox.client_set.contains(client)) return;
    mailbox.outbox.push_back(OutboxEntry{client, channel, bytes});
}

void mailbox_broadcast(RoomMailbox& mailbox, std::uint8_t channel, const Message& bytes) {
    for (ClientId client : mailbox.client_set) mailbox.outbox.push_back(OutboxEntry{client, channel, bytes});
}

std::optional<Message> mailbox_receive(RoomMailbox& mailbox, ClientId client, std::uint8_t channel) {
    const auto queue = mailbox.inbox.find({client, channel});
    // A drained queue stays in the map, so a missing key and an empty queue both mean that nothing
    // is waiting.
    if (queue == mailbox.inbox.end() || queue->second.empty()) return std::nullopt;
    Message bytes = std::move(queue->second.front());
    queue->second.pop_front();
    return bytes;
}

void mailbox_remove(RoomMailbox& mailbox, ClientId client) {
    mailbox.client_set.erase(client);
    std::erase_if(mailbox.inbox, [client](const auto& queue) { return queue.first.first == client; });
    std::erase_if(mailbox.outbox, [client](const OutboxEntry& e) { return e.client == client; });
}

void mailbox_deliver(RoomMailbox& mailbox, ClientId client, std::uint8_t channel, Message bytes) {
    mailbox.inbox[{client, channel}].push_back(std::move(bytes));
}

}  // namespace dunevar::rooms
