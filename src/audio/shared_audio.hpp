#pragma once
// The one Sequencer the output callback renders from and the game's sound
// systems post to, behind one lock and one reference count. A holder that
// leaves by an exception breaks the lock: later holders see it as poisoned
// and skip their sound work instead of touching half-updated state.

#include <memory>
#include <mutex>

#include "audio/sequencer.hpp"

namespace dunevar::audio {

class SharedAudio {
    struct State {
        explicit State(Sequencer s) : sequencer(std::move(s)) {}
        std::mutex mutex;
        bool poisoned = false;
        Sequencer sequencer;
    };

public:
    // Exclusive access while it lives.
    class Lock {
    public:
        explicit Lock(State& state)
            : state_(&state), guard_(state.mutex), exceptions_(std::uncaught_exceptions()) {}
        Lock(Lock&&) = default;
        Lock& operator=(Lock&&) = delete;
        ~Lock() {
            if (guard_.owns_lock() && std::uncaught_exceptions() > exceptions_) state_->poisoned = true;
        }

        // False when an earlier holder failed while it held the lock.
        bool ok() const { return !state_->poisoned; }
        Sequencer& operator*() { return state_->sequencer; }
        Sequencer* operator->() { return &state_->sequencer; }

    private:
        State* state_;
        std::unique_lock<std::mutex> guard_;
        int exceptions_;
    };

    explicit SharedAudio(Sequencer sequencer) : state_(std::make_shared<State>(std::move(sequencer))) {}

    Lock lock() const { return Lock(*state_); }
    long use_count() const { return state_.use_count(); }

private:
    std::shared_ptr<State> state_;
};

}  // namespace dunevar::audio
