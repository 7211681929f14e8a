#include "base/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

namespace {

// One call's pieces, living on the caller's stack until the call returns.
struct Job {
    std::size_t count = 0;
    void (*run)(void*, std::size_t) = nullptr;
    void* context = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex error_mutex;
    std::exception_ptr error;
    std::size_t helpers = 0;  // helper threads inside work(); guarded by the pool's mutex

    // Takes pieces until none is left or one has failed.
    void work() {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                run(context, i);
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (!error) error = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
    bool exhausted() const { return failed.load(std::memory_order_relaxed) || next.load() >= count; }
};

// Helper threads that sleep until a call hands out pieces. Started on first
// use and never stopped: they hold nothing between calls, and a process
// that ends with them asleep loses nothing.
class Pool {
public:
    static Pool& get() {
        static Pool* pool = new Pool;  // never destroyed: helpers may still be asleep in it at exit
        return *pool;
    }

    void run(Job& job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
        }
        wake_.notify_all();
        job.work();
        std::unique_lock lock(mutex_);
        // No helper joins once the job is off the list; wait for those inside.
        if (const auto at = std::find(jobs_.begin(), jobs_.end(), &job); at != jobs_.end()) jobs_.erase(at);
        left_.wait(lock, [&] { return job.helpers == 0; });
    }

    std::size_t helper_count() const { return helpers_.size(); }

private:
    Pool() {
        const std::size_t wanted = std::max<std::size_t>(1, std::thread::hardware_concurrency()) - 1;
        for (std::size_t t = 0; t < wanted; ++t) {
            try {
                helpers_.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                break;  // out of threads: callers do the work themselves
            }
        }
        for (std::thread& t : helpers_) t.detach();
    }

    void help() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            Job& job = *jobs_.front();
            ++job.helpers;
            lock.unlock();
            job.work();
            lock.lock();
            // Nothing left to hand out: the job leaves the list so helpers
            // look at the next one.
            if (job.exhausted() && !jobs_.empty() && jobs_.front() == &job) jobs_.pop_front();
            if (--job.helpers == 0) left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable left_;
    std::deque<Job*> jobs_;
    std::vector<std::thread> helpers_;
};

}  // namespace

std::size_t parallel_width() { return Pool::get().helper_count() + 1; }

namespace detail {

void run_parallel(std::size_t count, void (*run)(void*, std::size_t), void* context) {
    if (count == 0) return;
    Job job;
    job.count = count;
    job.run = run;
    job.context = context;
    if (count == 1) {
        job.work();
    } else {
        Pool::get().run(job);
    }
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace detail

}  // namespace base
