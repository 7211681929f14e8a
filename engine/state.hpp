#pragma once
// States: a resource State<S> holding one value of an enum S, changed only by
// writing NextState<S>. The app applies the next value between PreUpdate and
// Update of the following frame, one change per frame: it runs OnExit of the
// old value, despawns (with descendants) every entity marked
// StateScoped<S>{old}, sets the value and runs OnEnter of the new one.
// Asking for the current value changes nothing.

#include <cstdint>
#include <optional>
#include <type_traits>

#include "engine/schedule.hpp"
#include "engine/type_id.hpp"
#include "engine/world.hpp"

namespace engine {

class App;

template <typename S>
class State {
    static_assert(std::is_enum_v<S> || std::is_integral_v<S>, "a state is an enum value");

public:
    explicit State(S value) : value_(value) {}
    const S& get() const { return value_; }
    friend bool operator==(const State& a, S b) { return a.value_ == b; }

private:
    friend class App;
    S value_;
};

template <typename S>
class NextState {
public:
    void set(S value) { pending_ = value; }
    const std::optional<S>& pending() const { return pending_; }
    void reset() { pending_.reset(); }

private:
    friend class App;
    std::optional<S> pending_;
};

// Marks an entity to be despawned, with its descendants, when the state
// leaves `value`.
template <typename S>
struct StateScoped {
    S value;
};

namespace detail {
template <typename S>
std::uint64_t state_value(S v) {
    if constexpr (std::is_enum_v<S>) {
        return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<S>>(v));
    } else {
        return static_cast<std::uint64_t>(v);
    }
}
}  // namespace detail

template <typename S>
ScheduleLabel OnEnter(S value) {
    return {ScheduleLabel::Kind::OnEnter, type_id<S>(), detail::state_value(value)};
}
template <typename S>
ScheduleLabel OnExit(S value) {
    return {ScheduleLabel::Kind::OnExit, type_id<S>(), detail::state_value(value)};
}

// Run condition: the state currently holds value.
template <typename S>
Condition in_state(S value) {
    return [value](World& w) {
        const State<S>* s = w.resource<State<S>>();
        return s != nullptr && s->get() == value;
    };
}

// Run condition: the resource exists.
template <typename T>
Condition resource_exists() {
    return [](World& w) { return w.has_resource<T>(); };
}

// Run condition: c does not hold.
inline Condition not_(Condition c) {
    return [c = std::move(c)](World& w) { return !c(w); };
}

}  // namespace engine
