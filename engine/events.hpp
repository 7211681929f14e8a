#pragma once
// Events: messages between systems. Each frame starts by dropping the events
// of two frames ago, so a reader that runs every frame sees every event
// once, whichever side of the writer it runs on.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/system.hpp"

namespace engine {

template <typename E>
class Events {
public:
    void send(E event) {
        newer_.events.push_back(std::move(event));
        ++count_;
    }
    // Called once per frame by the app.
    void update() {
        std::swap(older_, newer_);
        newer_.events.clear();
        newer_.start = count_;
    }
    void clear() {
        older_.events.clear();
        newer_.events.clear();
        older_.start = newer_.start = count_;
    }
    // Ids are counted from 0 over the whole run.
    std::uint64_t next_id() const { return count_; }
    bool empty() const { return older_.events.empty() && newer_.events.empty(); }

    // The events from id `from` on that are still held.
    class Range {
    public:
        class iterator {
        public:
            using value_type = E;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(std::span<const E> a, std::span<const E> b, std::size_t i)
                : a_(a), b_(b), i_(i) {}
            const E& operator*() const { return i_ < a_.size() ? a_[i_] : b_[i_ - a_.size()]; }
            const E* operator->() const { return &**this; }
            iterator& operator++() {
                ++i_;
                return *this;
            }
            void operator++(int) { ++i_; }
            friend bool operator==(const iterator& x, const iterator& y) { return x.i_ == y.i_; }

        private:
            std::span<const E> a_, b_;
            std::size_t i_ = 0;
        };
        Range(std::span<const E> a, std::span<const E> b) : a_(a), b_(b) {}
        iterator begin() const { return iterator(a_, b_, 0); }
        iterator end() const { return iterator(a_, b_, a_.size() + b_.size()); }
        std::size_t size() const { return a_.size() + b_.size(); }
        bool empty() const { return size() == 0; }

    private:
        std::span<const E> a_, b_;
    };

    Range since(std::uint64_t from) const {
        return Range(tail(older_, from), tail(newer_, from));
    }

private:
    struct Buffer {
        std::vector<E> events;
        std::uint64_t start = 0;  // id of events[0]
    };
    static std::span<const E> tail(const Buffer& b, std::uint64_t from) {
        std::span<const E> all(b.events);
        if (from <= b.start) return all;
        std::uint64_t skip = from - b.start;
        return skip >= all.size() ? std::span<const E>{} : all.subspan(skip);
    }

    Buffer older_, newer_;
    std::uint64_t count_ = 0;
};

template <typename E>
class EventWriter {
public:
    explicit EventWriter(Events<E>* events) : events_(events) {}
    void send(E event) const { events_->send(std::move(event)); }

private:
    Events<E>* events_;
};

// Reads each event once per reader; the cursor lives in the system.
template <typename E>
class EventReader {
public:
    EventReader(const Events<E>* events, std::uint64_t* cursor) : events_(events), cursor_(cursor) {}
    typename Events<E>::Range read() const {
        auto range = events_->since(*cursor_);
        *cursor_ = events_->next_id();
        return range;
    }
    bool empty() const { return events_->since(*cursor_).empty(); }
    void clear() const { *cursor_ = events_->next_id(); }

private:
    const Events<E>* events_;
    std::uint64_t* cursor_;
};

template <typename E>
struct SystemParam<EventWriter<E>> {
    struct State {};
    static EventWriter<E> fetch(State&, World& w, SystemMeta& m) {
        Events<E>* p = w.resource_ptr<Events<E>>();
        if (!p) detail::missing_resource(type_name<Events<E>>(), m.name);
        return EventWriter<E>(p);
    }
};

template <typename E>
struct SystemParam<EventReader<E>> {
    struct State {
        std::uint64_t cursor = 0;
    };
    static EventReader<E> fetch(State& s, World& w, SystemMeta& m) {
        Events<E>* p = w.resource_ptr<Events<E>>();
        if (!p) detail::missing_resource(type_name<Events<E>>(), m.name);
        return EventReader<E>(p, &s.cursor);
    }
};

}  // namespace engine
