// Work split over the cores: every piece runs once, the caller waits for
// all of them, and a failing piece's exception reaches the caller.

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "base/parallel.hpp"

namespace {

TEST(Parallel, RunsEveryPieceOnceAndWaitsForAll) {
    for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        base::parallel_for(count, [&](std::size_t i) { runs[i].fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(Parallel, BlocksCoverTheRangeWithoutOverlap) {
    struct Case {
        std::size_t count, block;
    };
    for (const Case c : {Case{0, 4}, Case{10, 4}, Case{12, 4}, Case{3, 100}, Case{5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.count << " by " << c.block);
        std::vector<std::atomic<int>> runs(c.count);
        base::parallel_blocks(c.count, c.block, [&](std::size_t begin, std::size_t end) {
            EXPECT_LT(begin, end);
            EXPECT_LE(end - begin, std::max<std::size_t>(c.block, 1));
            for (std::size_t i = begin; i < end; ++i) runs[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(Parallel, AFailingPieceReachesTheCaller) {
    std::atomic<int> finished{0};
    EXPECT_THROW(base::parallel_for(64,
                                    [&](std::size_t i) {
                                        if (i == 5) throw std::runtime_error("piece 5");
                                        finished.fetch_add(1);
                                    }),
                 std::runtime_error);
    EXPECT_LE(finished.load(), 63);
}

TEST(Parallel, HasAtLeastOneWorker) {
    EXPECT_GE(base::worker_count(), 1u);
}

}  // namespace
