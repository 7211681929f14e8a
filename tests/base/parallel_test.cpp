// Work spread over the cores: every piece runs once, a failure comes back to
// the caller, blocks cover their range, and calls from several threads and
// from inside pieces finish.

#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each piece bumps its own atomic counter, so a skipped piece shows as 0 and a repeated one as 2.
// With a count of 0 there is no counter at all, so the body must not be called.
TEST(ParallelFor, EveryPieceRunsExactlyOnce) {
    for (std::size_t count : {0u, 1u, 2u, 7u, 1000u, 100000u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        base::parallel_for(count, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "piece " << i;
    }
    EXPECT_GE(base::parallel_width(), 1u);
}

TEST(ParallelFor, BlocksCoverTheRangeWithoutOverlap) {
    struct Case {
        std::size_t count, block;
    };
    // 10 by 4 leaves a short last block, 3 by 100 has a block larger than the range, and 5 by 0
    // must behave as blocks of one, which the max with 1 below states.
    for (const Case c : {Case{0, 4}, Case{10, 4}, Case{12, 4}, Case{3, 100}, Case{5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.count << " by " << c.block);
        std::vector<std::atomic<int>> runs(c.count);
        base::parallel_blocks(c.count, c.block, [&](std::size_t begin, std::size_t end) {
            // An empty block counts as a failure, so a range of 0 has to end without a call.
            EXPECT_LT(begin, end);
            EXPECT_LE(end - begin, std::max<std::size_t>(c.block, 1));
            for (std::size_t i = begin; i < end; ++i) runs[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(ParallelFor, AFailingPieceReachesTheCaller) {
    std::atomic<int> ran{0};
    EXPECT_THROW(base::parallel_for(1000,
                                    [&](std::size_t i) {
                                        if (i == 10) throw std::runtime_error("piece 10");
                                        ran.fetch_add(1);
                                    }),
                 std::runtime_error);
    // Piece 10 throws before it counts, so 999 is the upper limit; pieces not yet started when it
    // fails may or may not run.
    EXPECT_LE(ran.load(), 999);
    // The helpers are free again afterwards.
    std::atomic<int> after{0};
    base::parallel_for(64, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 64);
}

TEST(ParallelFor, CallsFromManyThreadsAndFromInsidePieces) {
    constexpr int callers = 6;
    std::vector<std::atomic<long>> sums(callers);
    std::vector<std::thread> threads;
    for (int t = 0; t < callers; ++t) {
        // The caller number is captured by value because the loop changes it while the threads
        // start.
        threads.emplace_back([&, t] {
            base::parallel_for(40, [&](std::size_t i) {
                // With i below 40 and j below 50, i * 50 + j takes each value from 0 to 1999 once,
                // which gives the sum 1999000 checked below.
                base::parallel_for(50, [&](std::size_t j) { sums[t].fetch_add(static_cast<long>(i * 50 + j)); });
            });
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < callers; ++t) EXPECT_EQ(sums[t].load(), 1999L * 2000 / 2) << "caller " << t;
}

}  // namespace
