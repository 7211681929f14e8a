#pragma once
// Message channel between threads. Many senders, one receiver. A send fails
// once the receiver is gone; the receiver tells "empty for now" from
// "closed" (every sender gone and nothing left).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

enum class RecvError { Empty, Closed, Timeout };

template <typename T>
struct RecvResult {
    std::optional<T> value;
    RecvError error = RecvError::Empty;  // meaningful only without a value
    bool ok() const { return value.has_value(); }
};

namespace detail {
template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Sender(const Sender& o) : s_(o.s_) {
        if (s_) {
            std::lock_guard lock(s_->mutex);
            ++s_->senders;
        }
    }
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone; the value is dropped.
    bool send(T value) {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver_alive) return false;
            s_->queue.push_back(std::move(value));
        }
        s_->ready.notify_one();
        return true;
    }

    // Drops this sending end now.
    void reset() {
        if (!s_) return;
        {
            std::lock_guard lock(s_->mutex);
            --s_->senders;
        }
        s_->ready.notify_all();
        s_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        s_ = std::move(o.s_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    RecvResult<T> try_recv() {
        std::lock_guard lock(s_->mutex);
        return pop_locked();
    }

    // Waits up to `timeout` for a value; Closed as soon as every sender is gone.
    template <typename Rep, typename Period>
    RecvResult<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(s_->mutex);
        s_->ready.wait_for(lock, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; });
        RecvResult<T> r = pop_locked();
        if (!r.ok() && r.error == RecvError::Empty) r.error = RecvError::Timeout;
        return r;
    }

    // Waits without limit; Closed once every sender is gone and nothing is left.
    RecvResult<T> recv() {
        std::unique_lock lock(s_->mutex);
        s_->ready.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        return pop_locked();
    }

private:
    RecvResult<T> pop_locked() {
        RecvResult<T> r;
        if (!s_->queue.empty()) {
            r.value.emplace(std::move(s_->queue.front()));
            s_->queue.pop_front();
        } else {
            r.error = s_->senders == 0 ? RecvError::Closed : RecvError::Empty;
        }
        return r;
    }
    void close() {
        if (!s_) return;
        std::lock_guard lock(s_->mutex);
        s_->receiver_alive = false;
        s_->queue.clear();
    }

    std::shared_ptr<detail::ChannelState<T>> s_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto s = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace base
