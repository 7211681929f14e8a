#pragma once
// Systems: plain functions (or lambdas) whose parameters say what they use.
//
//   void move_karts(Res<Time> time, Query<const Speed, Transform> q, Commands cmd);
//
// Parameters: Res<T>, ResMut<T> (the resource must exist), OptRes<T>,
// OptResMut<T> (empty when it does not), Query<...>, Commands, Local<T>
// (state kept by this system from run to run), EventReader<E>,
// EventWriter<E>, SystemTicks, and World& for systems that need everything.
// A system's commands are applied right after it returns.

#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/change.hpp"
#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "engine/type_id.hpp"
#include "engine/world.hpp"

namespace engine {

// What the schedule keeps for one system.
struct SystemMeta {
    std::string name;
    Tick last_run = 0;  // 0 before the first run: everything counts as new
    Tick this_run = 0;
    CommandQueue commands;
};

template <typename T>
class Res : public Ref<T> {
public:
    using Ref<T>::Ref;
};
template <typename T>
class ResMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};
template <typename T>
class OptRes : public Ref<T> {
public:
    using Ref<T>::Ref;
};
template <typename T>
class OptResMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};

template <typename T>
class Local {
public:
    explicit Local(T* value) : value_(value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    T& get() const { return *value_; }

private:
    T* value_;
};

namespace detail {
[[noreturn]] void missing_resource(std::string_view type, std::string_view system);
}

// How a parameter type is fetched. State lives in the system between runs.
template <typename P>
struct SystemParam {
    static_assert(sizeof(P) == 0, "not a system parameter type");
};

template <>
struct SystemParam<World&> {
    struct State {};
    static World& fetch(State&, World& w, SystemMeta&) { return w; }
};

// The running system's previous run and this one, for systems that read
// change ticks straight from storage.
struct SystemTicks {
    Tick last_run;
    Tick this_run;
};

template <>
struct SystemParam<SystemTicks> {
    struct State {};
    static SystemTicks fetch(State&, World&, SystemMeta& m) { return {m.last_run, m.this_run}; }
};

template <>
struct SystemParam<Commands> {
    struct State {};
    static Commands fetch(State&, World& w, SystemMeta& m) { return Commands(w, m.commands); }
};

template <typename... Terms>
struct SystemParam<Query<Terms...>> {
    struct State {};
    static Query<Terms...> fetch(State&, World& w, SystemMeta& m) {
        return Query<Terms...>(w, m.last_run, m.this_run);
    }
};

template <typename T>
struct SystemParam<Local<T>> {
    struct State {
        T value{};
    };
    static Local<T> fetch(State& s, World&, SystemMeta&) { return Local<T>(&s.value); }
};

template <typename T>
struct SystemParam<Res<T>> {
    struct State {};
    static Res<T> fetch(State&, World& w, SystemMeta& m) {
        T* p = w.resource_ptr<T>();
        if (!p) detail::missing_resource(type_name<T>(), m.name);
        return Res<T>(p, w.resource_ticks<T>(), m.last_run);
    }
};

template <typename T>
struct SystemParam<ResMut<T>> {
    struct State {};
    static ResMut<T> fetch(State&, World& w, SystemMeta& m) {
        T* p = w.resource_ptr<T>();
        if (!p) detail::missing_resource(type_name<T>(), m.name);
        return ResMut<T>(p, w.resource_ticks<T>(), w.resource_newest<T>(), m.last_run, m.this_run);
    }
};

template <typename T>
struct SystemParam<OptRes<T>> {
    struct State {};
    static OptRes<T> fetch(State&, World& w, SystemMeta& m) {
        T* p = w.resource_ptr<T>();
        if (!p) return {};
        return OptRes<T>(p, w.resource_ticks<T>(), m.last_run);
    }
};

template <typename T>
struct SystemParam<OptResMut<T>> {
    struct State {};
    static OptResMut<T> fetch(State&, World& w, SystemMeta& m) {
        T* p = w.resource_ptr<T>();
        if (!p) return {};
        return OptResMut<T>(p, w.resource_ticks<T>(), w.resource_newest<T>(), m.last_run,
                            m.this_run);
    }
};

class System {
public:
    virtual ~System() = default;
    virtual void run(World& world) = 0;
    SystemMeta meta;
};

namespace detail {

template <typename A>
using ParamKey = std::conditional_t<std::is_same_v<std::remove_cvref_t<A>, World>, World&,
                                    std::remove_cvref_t<A>>;

template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using Args = std::tuple<A...>;
};
template <typename R, typename... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

template <typename F, typename Args>
class FunctionSystem;

template <typename F, typename... A>
class FunctionSystem<F, std::tuple<A...>> final : public System {
public:
    explicit FunctionSystem(F f) : f_(std::move(f)) {}
    void run(World& world) override { call(world, std::index_sequence_for<A...>{}); }

private:
    template <std::size_t... I>
    void call(World& world, std::index_sequence<I...>) {
        f_(SystemParam<ParamKey<A>>::fetch(std::get<I>(states_), world, meta)...);
    }
    F f_;
    std::tuple<typename SystemParam<ParamKey<A>>::State...> states_;
};

}  // namespace detail

// Wraps a function or lambda as a system.
template <typename F>
std::unique_ptr<System> make_system(F f, std::string name) {
    using Fn = std::decay_t<F>;
    using Args = typename detail::Signature<Fn>::Args;
    auto s = std::make_unique<detail::FunctionSystem<Fn, Args>>(Fn(std::move(f)));
    s->meta.name = std::move(name);
    return s;
}

}  // namespace engine
