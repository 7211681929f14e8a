/*
 * Checks how a channel ends: queued values outlive the sender, a send without a receiver fails,
 * and the channel closes once the last sender is destroyed.
 */
#include "base/channel.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Channel, EmptyClosedAndTimeout) {
    auto [tx, rx] = base::channel<int>();
    EXPECT_EQ(rx.try_recv().error, base::RecvError::Empty);
    EXPECT_EQ(rx.recv_for(1ms).error, base::RecvError::Timeout);
    EXPECT_TRUE(tx.send(7));
    tx.reset();
    // The value sent before the reset still arrives. Closed is reported only when the queue is
    // empty as well.
    auto got = rx.try_recv();
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got.value, 7);
    EXPECT_EQ(rx.try_recv().error, base::RecvError::Closed);
    EXPECT_EQ(rx.recv_for(1s).error, base::RecvError::Closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto pair = base::channel<int>();
    base::Sender<int> tx = std::move(pair.first);
    { base::Receiver<int> rx = std::move(pair.second); }
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, CrossesThreadsAndClosesWhenTheLastSenderLeaves) {
    auto [tx, rx] = base::channel<int>();
    std::thread worker([tx = std::move(tx)]() mutable {
        // The worker holds two senders, and the channel stays open until both are gone.
        base::Sender<int> second = tx;
        for (int i = 0; i < 100; ++i) second.send(i);
        tx.send(100);
    });
    int sum = 0, count = 0;
    for (;;) {
        auto r = rx.recv_for(5s);
        if (!r.ok()) {
            // Closed is the expected way out. A timeout ends the loop too, but fails this check.
            EXPECT_EQ(r.error, base::RecvError::Closed);
            break;
        }
        sum += *r.value;
        ++count;
    }
    worker.join();
    // The numbers 0 to 99 and the final 100 make 101 values with the sum 4950 + 100.
    EXPECT_EQ(count, 101);
    EXPECT_EQ(sum, 5050);
}

}  // namespace
