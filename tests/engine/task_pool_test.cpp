/*
 * Checks the life of a task in a thread pool: polling, waiting, detaching, cancelling by dropping
 * the handle, failing, and shutdown. A Gate keeps a worker busy until the test opens it, which
 * fixes the order of events without relying on timing. The last test reaches a pool through the
 * App plugin.
 */
#include "engine/task_pool.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace engine;
using namespace std::chrono_literals;

// A gate the test opens to let a task finish.
struct Gate {
    std::promise<void> open;
    // Shared so that each task can hold its own copy. It is initialized from open and must stay
    // declared after it.
    std::shared_future<void> opened = open.get_future().share();
};

TEST(TaskPool, PollNeverWaitsAndGivesTheResultOnce) {
    TaskPool pool(2);
    Gate gate;
    Task<int> task = pool.spawn([f = gate.opened] {
        f.wait();
        return 42;
    });
    EXPECT_FALSE(task.poll());  // still blocked: poll returns at once
    EXPECT_FALSE(task.is_finished());
    gate.open.set_value();
    while (!task.is_finished()) std::this_thread::sleep_for(1ms);
    auto got = task.poll();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 42);
    // Taking the result empties the handle, so a further poll gives nothing instead of the same
    // value again.
    EXPECT_FALSE(task.valid());
    EXPECT_FALSE(task.poll());

    Task<void> nothing = pool.spawn([] {});
    nothing.wait();
}

TEST(TaskPool, ADetachedTaskFinishesAfterItsOwnerHasGone) {
    TaskPool pool(1);
    Gate gate;
    std::promise<std::string> finished;
    auto result = finished.get_future();
    {
        // The owner (for example a cache evicting a course) hands its data to
        // the task and goes away before the task has run.
        struct Owner {
            // The lambda owns a promise, which can only be moved, so the pool has to accept
            // callables that cannot be copied.
            Task<void> task;
        } owner{pool.spawn([f = gate.opened, data = std::string(1000, 'c'),
                            done = std::move(finished)]() mutable {
            f.wait();
            done.set_value("freed " + std::to_string(data.size()));
        })};
        std::move(owner.task).detach();
    }
    gate.open.set_value();
    // The time limit turns a lost task into a failure instead of a hang.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "freed 1000");
}

TEST(TaskPool, DroppingAHandleCancelsATaskNotYetStarted) {
    TaskPool pool(1);
    Gate gate;
    std::atomic<int> ran{0};
    // Holds the only worker, so the next task is still queued when its handle is destroyed. Had it
    // run all the same, the total would be 11 rather than 10.
    Task<void> blocker = pool.spawn([f = gate.opened] { f.wait(); });
    { Task<void> dropped = pool.spawn([&ran] { ++ran; }); }
    Task<void> kept = pool.spawn([&ran] { ran += 10; });
    gate.open.set_value();
    kept.wait();
    blocker.wait();
    EXPECT_EQ(ran.load(), 10);
}

TEST(TaskPool, ATaskFailureComesOutWhereItIsPolled) {
    TaskPool pool(1);
    Task<int> task = pool.spawn([]() -> int { throw std::runtime_error("course build broke"); });
    // The exception is kept with the task and thrown again in the thread that waits.
    EXPECT_THROW(task.wait(), std::runtime_error);
    // A detached failure is logged, and the pool keeps working.
    pool.spawn([] { throw std::runtime_error("ignored"); }).detach();
    // The pool has one thread, so this result also shows that the worker survived both exceptions.
    EXPECT_EQ(pool.spawn([] { return 5; }).wait(), 5);
}

TEST(TaskPool, ShuttingDownRunsTheDetachedWorkStillQueued) {
    // Declared outside the block so that it outlives the pool, whose destructor still runs queued
    // tasks that refer to it.
    std::atomic<int> ran{0};
    {
        TaskPool pool(1);
        for (int i = 0; i < 20; ++i) pool.spawn([&ran] { ++ran; }).detach();
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(TaskPool, PluginProvidesTheAsyncComputePool) {
    App app;
    app.add_plugin(TaskPoolPlugin({2}));
    const AsyncComputeTaskPool* pool = app.world().resource<AsyncComputeTaskPool>();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->pool->thread_count(), 2u);
    EXPECT_EQ(pool->spawn([] { return 3; }).wait(), 3);
}

}  // namespace
