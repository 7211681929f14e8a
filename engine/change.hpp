#pragma once
// Change detection. The world counts system runs in a tick; every component
// and resource remembers the tick at which it was added and last written.
// A system sees "added" or "changed" when that tick is newer than its own
// previous run. Writing through Mut marks the value changed; reading does not.

#include <cstdint>
#include <utility>

namespace engine {

using Tick = std::uint64_t;

struct ComponentTicks {
    Tick added = 0;
    Tick changed = 0;
};

// Read access that can tell whether the value is new since the reader's
// previous run.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(const T* value, const ComponentTicks* ticks, Tick last_run)
        : value_(value), ticks_(ticks), last_run_(last_run) {}

    explicit operator bool() const { return value_ != nullptr; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }
    const T& get() const { return *value_; }
    bool is_added() const { return ticks_->added > last_run_; }
    bool is_changed() const { return ticks_->changed > last_run_; }

private:
    const T* value_ = nullptr;
    const ComponentTicks* ticks_ = nullptr;
    Tick last_run_ = 0;
};

// Write access. Every access through * or -> counts as a write; get() reads
// without marking, and set_if_neq writes only a different value.
template <typename T>
class Mut {
public:
    Mut() = default;
    // newest: the holder's record of its newest write, kept so scans for
    // changes can skip a storage nobody wrote to.
    Mut(T* value, ComponentTicks* ticks, Tick* newest, Tick last_run, Tick this_run)
        : value_(value), ticks_(ticks), newest_(newest), last_run_(last_run), this_run_(this_run) {}

    explicit operator bool() const { return value_ != nullptr; }
    T& operator*() const {
        set_changed();
        return *value_;
    }
    T* operator->() const {
        set_changed();
        return value_;
    }
    const T& get() const { return *value_; }
    // For writes that must not wake change detection (caches, counters).
    T& bypass_change_detection() const { return *value_; }
    void set_changed() const {
        ticks_->changed = this_run_;
        if (*newest_ < this_run_) *newest_ = this_run_;
    }

    // Writes and marks only when the new value differs; true when it did.
    template <typename U>
    bool set_if_neq(U&& v) const {
        if (*value_ == v) return false;
        *value_ = std::forward<U>(v);
        set_changed();
        return true;
    }

    bool is_added() const { return ticks_->added > last_run_; }
    bool is_changed() const { return ticks_->changed > last_run_; }

private:
    T* value_ = nullptr;
    ComponentTicks* ticks_ = nullptr;
    Tick* newest_ = nullptr;
    Tick last_run_ = 0;
    Tick this_run_ = 0;
};

}  // namespace engine
