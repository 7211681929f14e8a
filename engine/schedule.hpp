#pragma once
// A schedule: systems run one after another in an order fixed when the
// schedule is built: registration order, bent only by the constraints
// (chains, before, after). Run conditions are checked each time.
//
//   app.add_systems(Update, chain(read_input, move_karts).run_if(in_state(Screen::Race)));
//   app.add_systems(Update, system(draw_hud).after(move_karts));
//
// A constraint names a system function (every registration of that
// function) or a SystemSet; constraints on names the schedule does not hold
// are ignored. A cycle is a programming error and stops the program.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/system.hpp"
#include "engine/type_id.hpp"
#include "engine/world.hpp"

namespace engine {

// A named group of systems to order against; compare by address.
struct SystemSet {
    const char* name;
};

// What a constraint points at: a system function or a set.
class Label {
public:
    template <typename R, typename... A>
    Label(R (*f)(A...)) : id_(reinterpret_cast<std::uintptr_t>(f)) {}
    Label(const SystemSet& set) : id_(reinterpret_cast<std::uintptr_t>(&set)) {}
    std::uintptr_t id() const { return id_; }
    friend bool operator==(Label, Label) = default;

private:
    std::uintptr_t id_;
};

using Condition = std::function<bool(World&)>;

namespace detail {
template <typename F>
constexpr bool is_function_pointer =
    std::is_pointer_v<std::decay_t<F>> && std::is_function_v<std::remove_pointer_t<std::decay_t<F>>>;
}

// Which schedule: one of the frame's fixed schedules, or the enter/exit
// schedule of one value of a state type (see OnEnter and OnExit).
struct ScheduleLabel {
    enum class Kind : std::uint8_t {
        Startup, First, PreUpdate, Update, PostUpdate, Last, PostRender, OnEnter, OnExit
    };
    Kind kind;
    TypeId state_type = 0;
    std::uint64_t value = 0;
    friend bool operator==(const ScheduleLabel&, const ScheduleLabel&) = default;
};

// Once, before the first frame's systems.
inline constexpr ScheduleLabel Startup{ScheduleLabel::Kind::Startup};
// Every frame, in this order; state transitions come between PreUpdate and
// Update, and PostRender after the renderer has drawn the frame.
inline constexpr ScheduleLabel First{ScheduleLabel::Kind::First};
inline constexpr ScheduleLabel PreUpdate{ScheduleLabel::Kind::PreUpdate};
inline constexpr ScheduleLabel Update{ScheduleLabel::Kind::Update};
inline constexpr ScheduleLabel PostUpdate{ScheduleLabel::Kind::PostUpdate};
inline constexpr ScheduleLabel Last{ScheduleLabel::Kind::Last};
inline constexpr ScheduleLabel PostRender{ScheduleLabel::Kind::PostRender};

// One system with its constraints.
class SystemConfig {
public:
    template <typename F>
    explicit SystemConfig(F&& f) {
        using Fn = std::decay_t<F>;
        if constexpr (detail::is_function_pointer<Fn>) {
            labels_.push_back(Label(static_cast<Fn>(f)));
            system_ = make_system(static_cast<Fn>(f), std::string(type_name<Fn>()));
        } else {
            system_ = make_system(std::forward<F>(f), std::string(type_name<Fn>()));
        }
    }

    SystemConfig&& after(Label l) && {
        after_.push_back(l);
        return std::move(*this);
    }
    SystemConfig&& before(Label l) && {
        before_.push_back(l);
        return std::move(*this);
    }
    SystemConfig&& in_set(const SystemSet& set) && {
        labels_.push_back(Label(set));
        return std::move(*this);
    }
    SystemConfig&& run_if(Condition c) && {
        conditions_.push_back(std::move(c));
        return std::move(*this);
    }
    SystemConfig&& named(std::string name) && {
        system_->meta.name = std::move(name);
        return std::move(*this);
    }

private:
    friend class SystemGroup;
    friend class Schedule;
    std::unique_ptr<System> system_;
    std::vector<Label> labels_;
    std::vector<Label> after_;
    std::vector<Label> before_;
    std::vector<Condition> conditions_;
};

template <typename F>
SystemConfig system(F&& f) {
    return SystemConfig(std::forward<F>(f));
}

// A system named after its function, for logs and order diagnostics.
#define ENGINE_SYSTEM(fn) ::engine::system(fn).named(#fn)

// Several systems configured together; a chained group also runs in the
// order written. Settings on the group apply to each member.
class SystemGroup {
public:
    SystemGroup(std::vector<SystemConfig> members, bool chained)
        : members_(std::move(members)), chained_(chained) {}

    SystemGroup&& after(Label l) && {
        for (auto& m : members_) m.after_.push_back(l);
        return std::move(*this);
    }
    SystemGroup&& before(Label l) && {
        for (auto& m : members_) m.before_.push_back(l);
        return std::move(*this);
    }
    SystemGroup&& in_set(const SystemSet& set) && {
        for (auto& m : members_) m.labels_.push_back(Label(set));
        return std::move(*this);
    }
    SystemGroup&& run_if(const Condition& c) && {
        for (auto& m : members_) m.conditions_.push_back(c);
        return std::move(*this);
    }

private:
    friend class Schedule;
    std::vector<SystemConfig> members_;
    bool chained_;
};

namespace detail {
template <typename T>
SystemConfig to_config(T&& item) {
    if constexpr (std::is_same_v<std::decay_t<T>, SystemConfig>) {
        return std::forward<T>(item);
    } else {
        return SystemConfig(std::forward<T>(item));
    }
}
template <typename... T>
std::vector<SystemConfig> to_configs(T&&... items) {
    std::vector<SystemConfig> out;
    out.reserve(sizeof...(T));
    (out.push_back(to_config(std::forward<T>(items))), ...);
    return out;
}
}  // namespace detail

// Runs each in the order written.
template <typename... T>
SystemGroup chain(T&&... items) {
    return SystemGroup(detail::to_configs(std::forward<T>(items)...), true);
}
// Configures several at once without ordering them.
template <typename... T>
SystemGroup group(T&&... items) {
    return SystemGroup(detail::to_configs(std::forward<T>(items)...), false);
}

class Schedule {
public:
    void add(SystemConfig config);
    void add(SystemGroup group);
    template <typename F>
    void add(F&& f) {
        add(SystemConfig(std::forward<F>(f)));
    }

    // Runs every system whose conditions hold, applying its commands after it.
    void run(World& world);
    // Fixes the order now; run() does it when systems were added.
    void build();
    std::size_t size() const { return nodes_.size(); }
    // System names in run order.
    std::vector<std::string> order_names();
    // Whether the constraints alone (chains, before, after; directly or
    // through other systems) put some system named `first` ahead of some
    // system named `then`, whatever order the two were registered in.
    bool runs_before(std::string_view first, std::string_view then) const;

private:
    struct Node {
        std::unique_ptr<System> system;
        std::vector<Label> labels;
        std::vector<Label> after;
        std::vector<Label> before;
        std::vector<Condition> conditions;
        std::vector<std::size_t> runs_after;  // chain links to earlier nodes
    };
    std::size_t push(SystemConfig&& c);
    // For each system, the systems the constraints make wait for it.
    std::vector<std::vector<std::size_t>> successors() const;

    std::vector<Node> nodes_;
    std::vector<std::size_t> order_;
    bool dirty_ = false;
};

}  // namespace engine
