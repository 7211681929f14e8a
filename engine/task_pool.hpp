#pragma once
// A pool of worker threads for work that must not hold up a frame (course
// preparation, freeing large data). spawn() returns a Task handle that the
// owner polls once a frame without waiting. Dropping a handle cancels a task
// that has not started (a running one finishes and its result is dropped);
// detach() lets the task run to the end with nobody waiting for it.
// An exception thrown by a task comes out of poll() or wait() in the owner;
// one thrown by a detached task is logged.

#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"

namespace engine {

namespace detail {

template <typename T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct TaskState {
    std::mutex mutex;
    std::condition_variable done_signal;
    std::optional<TaskValue<T>> value;
    std::exception_ptr error;
    bool done = false;
    bool cancelled = false;  // the owner dropped its handle
    bool detached = false;
};

void report_detached_failure(std::exception_ptr error);

// A queued task body; move-only, unlike std::function, so tasks may own
// move-only data.
struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
};
template <typename F>
struct JobOf final : Job {
    explicit JobOf(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
    F fn;
};
template <typename F>
std::unique_ptr<Job> make_job(F f) {
    return std::make_unique<JobOf<F>>(std::move(f));
}

}  // namespace detail

template <typename T>
class Task {
public:
    using Value = detail::TaskValue<T>;

    Task() = default;
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            cancel();
            state_ = std::move(o.state_);
        }
        return *this;
    }
    ~Task() { cancel(); }

    // True for a handle that still owns a task.
    bool valid() const { return state_ != nullptr; }
    bool is_finished() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    // The result when the task has finished, taken once; nothing otherwise.
    // Never waits.
    std::optional<Value> poll() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        if (!state_->done) return std::nullopt;
        return take(lock);
    }
    // Blocks until the task has finished and takes its result.
    Value wait() {
        assert(state_ && "wait on a task handle that holds no task");
        std::unique_lock lock(state_->mutex);
        state_->done_signal.wait(lock, [&] { return state_->done; });
        return *take(lock);
    }
    // Lets the task run on with nobody holding it.
    void detach() && {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->detached = true;
        }
        state_.reset();
    }

private:
    std::optional<Value> take(std::unique_lock<std::mutex>& lock) {
        auto state = std::move(state_);  // the handle is spent either way
        std::exception_ptr error = state->error;
        std::optional<Value> v = std::move(state->value);
        lock.unlock();
        if (error) std::rethrow_exception(error);
        return v;
    }
    void cancel() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }
    std::shared_ptr<detail::TaskState<T>> state_;
};

class TaskPool {
public:
    // At least one thread.
    explicit TaskPool(std::size_t threads);
    // Runs the queued tasks that are still wanted (detached or held), then
    // joins the threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    std::size_t thread_count() const { return threads_.size(); }

    template <typename F>
    auto spawn(F&& f) -> Task<std::invoke_result_t<std::decay_t<F>&>> {
        using T = std::invoke_result_t<std::decay_t<F>&>;
        auto state = std::make_shared<detail::TaskState<T>>();
        push(detail::make_job([state, fn = std::decay_t<F>(std::forward<F>(f))]() mutable {
            {
                std::lock_guard lock(state->mutex);
                if (state->cancelled) return;
            }
            std::optional<detail::TaskValue<T>> value;
            std::exception_ptr error;
            try {
                if constexpr (std::is_void_v<T>) {
                    fn();
                    value.emplace();
                } else {
                    value.emplace(fn());
                }
            } catch (...) {
                error = std::current_exception();
            }
            bool report = false;
            {
                std::lock_guard lock(state->mutex);
                state->value = std::move(value);
                state->error = error;
                state->done = true;
                report = error && state->detached;
            }
            state->done_signal.notify_all();
            if (report) detail::report_detached_failure(error);
        }));
        return Task<T>(std::move(state));
    }

private:
    void push(std::unique_ptr<detail::Job> job);
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<detail::Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The pool for work that outlives frames; a resource.
struct AsyncComputeTaskPool {
    std::shared_ptr<TaskPool> pool;

    template <typename F>
    auto spawn(F&& f) const {
        return pool->spawn(std::forward<F>(f));
    }
};

struct TaskPoolSettings {
    // 0: a quarter of the hardware threads, at least one.
    std::size_t async_compute_threads = 0;
};

class TaskPoolPlugin final : public Plugin {
public:
    explicit TaskPoolPlugin(TaskPoolSettings settings = {}) : settings_(settings) {}
    void build(App& app) override;

private:
    TaskPoolSettings settings_;
};

}  // namespace engine
