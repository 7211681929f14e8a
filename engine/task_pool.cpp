/*
 * Runs queued jobs on worker threads that share one queue, guarded by mutex_. push() adds at the
 * back and wakes one worker, which takes from the front, so jobs start in submission order.
 */
#include "engine/task_pool.hpp"

#include <algorithm>

#include "engine/log.hpp"

namespace engine {

namespace detail {

void report_detached_failure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log_error("engine::tasks", "detached task failed: {}", e.what());
    } catch (...) {
        log_error("engine::tasks", "detached task failed");
    }
}

}  // namespace detail

TaskPool::TaskPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

// Setting stopping_ under the lock keeps a worker from missing the wake-up between its check and
// its wait. Joining blocks until the queue is drained.
TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void TaskPool::push(std::unique_ptr<detail::Job> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::unique_ptr<detail::Job> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to do
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run without holding mutex_, so other workers can take jobs and a job can itself spawn
        // more.
        job->run();
        job.reset();  // the task's data goes on this thread, not the owner's
    }
}

void TaskPoolPlugin::build(App& app) {
    std::size_t n = settings_.async_compute_threads;
    // 16 hardware threads give 4; 2, or an unknown count reported as 0, give 1.
    if (n == 0) n = std::max<std::size_t>(1, std::thread::hardware_concurrency() / 4);
    app.insert_resource(AsyncComputeTaskPool{std::make_shared<TaskPool>(n)});
}

}  // namespace engine
