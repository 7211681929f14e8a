// The room's mailbox: sends only to the room's clients, broadcasts in client
// order, queues per client and channel, and forgets a client whole.

#include "network/rooms/mailbox.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dunevar::rooms;

// Makes a one-byte message, so that a test can tell by value which send or delivery it is looking
// at.
Message bytes(std::uint8_t b) {
    return Message{b};
}

TEST(Mailbox, SendsOnlyToTheRoomsClients) {
    RoomMailbox box;
    // Client 7 is not in client_set yet, so this send leaves no entry behind. The same call after
    // the insert does.
    mailbox_send(box, 7, reliable_channel, bytes(1));
    EXPECT_TRUE(box.outbox.empty());
    box.client_set.insert(7);
    mailbox_send(box, 7, reliable_channel, bytes(2));
    // An entry holds client, channel and bytes in that order; the 1 is reliable_channel.
    EXPECT_EQ(box.outbox, (std::vector<OutboxEntry>{{7, 1, bytes(2)}}));
}

TEST(Mailbox, BroadcastsInClientOrder) {
    RoomMailbox box;
    mailbox_broadcast(box, reliable_channel, bytes(1));
    EXPECT_TRUE(box.outbox.empty());
    // The ids are given out of order on purpose: the set sorts them, and the entries must come out
    // as 2, 5, 9.
    box.client_set = {9, 2, 5};
    mailbox_broadcast(box, unreliable_channel, bytes(3));
    EXPECT_EQ(box.outbox, (std::vector<OutboxEntry>{{2, 0, bytes(3)}, {5, 0, bytes(3)}, {9, 0, bytes(3)}}));
}

TEST(Mailbox, ReceivesOldestFirstPerClientAndChannel) {
    RoomMailbox box;
    EXPECT_FALSE(mailbox_receive(box, 1, 1));
    mailbox_deliver(box, 1, 1, bytes(10));
    // Channel 0 is filled between two deliveries on channel 1. With one queue per client the
    // second receive below would give 20 instead of 11.
    mailbox_deliver(box, 1, 0, bytes(20));
    mailbox_deliver(box, 1, 1, bytes(11));
    mailbox_deliver(box, 2, 1, bytes(30));
    EXPECT_EQ(mailbox_receive(box, 1, 1), bytes(10));
    EXPECT_EQ(mailbox_receive(box, 1, 1), bytes(11));
    EXPECT_FALSE(mailbox_receive(box, 1, 1));
    EXPECT_EQ(mailbox_receive(box, 1, 0), bytes(20));
    EXPECT_EQ(mailbox_receive(box, 2, 1), bytes(30));
}

TEST(Mailbox, RemovingAClientForgetsItWhole) {
    RoomMailbox box;
    box.client_set = {1, 2};
    mailbox_deliver(box, 1, 1, bytes(1));
    mailbox_deliver(box, 1, 0, bytes(2));
    mailbox_deliver(box, 2, 1, bytes(3));
    // The sends alternate between the two clients, so the removal has to take entries out from
    // between others and keep the rest in order: 4, then 6.
    mailbox_send(box, 2, 1, bytes(4));
    mailbox_send(box, 1, 1, bytes(5));
    mailbox_send(box, 2, 0, bytes(6));
    mailbox_send(box, 1, 0, bytes(7));
    box.kicks.push_back(1);

    mailbox_remove(box, 1);
    EXPECT_EQ(box.client_set, (std::set<ClientId>{2}));
    EXPECT_FALSE(mailbox_receive(box, 1, 1));
    EXPECT_FALSE(mailbox_receive(box, 1, 0));
    EXPECT_EQ(mailbox_receive(box, 2, 1), bytes(3));
    EXPECT_EQ(box.outbox, (std::vector<OutboxEntry>{{2, 1, bytes(4)}, {2, 0, bytes(6)}}));
    // The kick list is the server's to act on.
    EXPECT_EQ(box.kicks, (std::vector<ClientId>{1}));
    // Sends to the removed client are dropped from now on.
    mailbox_send(box, 1, 1, bytes(8));
    EXPECT_EQ(box.outbox.size(), 2u);
}

}  // namespace
