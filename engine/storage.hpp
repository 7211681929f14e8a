#pragma once
// Per-type component storage: a sparse set. A sparse array indexed by entity
// slot points into dense arrays of entities, values and change ticks, so a
// lookup is two array reads and iteration walks contiguous memory.

#include <cassert>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/change.hpp"
#include "engine/entity.hpp"

namespace engine {

class World;
using AddHook = void (*)(World&, Entity);

class StorageBase {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;

    virtual ~StorageBase() = default;

    // Dense position of e's component, or npos.
    std::uint32_t find(Entity e) const {
        if (e.index < sparse_.size()) {
            std::uint32_t d = sparse_[e.index];
            if (d != npos && entities_[d] == e) return d;
        }
        return npos;
    }
    bool contains(Entity e) const { return find(e) != npos; }
    std::size_t size() const { return entities_.size(); }
    bool empty() const { return entities_.empty(); }
    std::span<const Entity> entities() const { return entities_; }
    const ComponentTicks& ticks_at(std::uint32_t d) const { return ticks_[d]; }
    // Tick writes go through Mut or mark_changed, which keep newest_changed.
    ComponentTicks& ticks_at(std::uint32_t d) { return ticks_[d]; }
    void mark_changed(std::uint32_t d, Tick tick) {
        ticks_[d].changed = tick;
        if (newest_changed_ < tick) newest_changed_ = tick;
    }
    // The newest added and changed ticks of any component ever held.
    Tick newest_added() const { return newest_added_; }
    Tick newest_changed() const { return newest_changed_; }
    Tick* newest_changed_slot() { return &newest_changed_; }

    // Tolerates absence; true when a component was removed.
    bool remove(Entity e) {
        std::uint32_t d = find(e);
        if (d == npos) return false;
        std::uint32_t last = static_cast<std::uint32_t>(entities_.size() - 1);
        if (d != last) {
            move_value(last, d);
            entities_[d] = entities_[last];
            ticks_[d] = ticks_[last];
            sparse_[entities_[d].index] = d;
        }
        pop_value();
        entities_.pop_back();
        ticks_.pop_back();
        sparse_[e.index] = npos;
        return true;
    }

    // Room for `more` components and for entity slots below `slots`.
    void reserve(std::size_t more, std::size_t slots) {
        entities_.reserve(entities_.size() + more);
        ticks_.reserve(ticks_.size() + more);
        sparse_.reserve(slots);
        reserve_values(entities_.size() + more);
    }

    const std::vector<AddHook>& hooks() const { return hooks_; }
    void add_hook(AddHook hook) {
        for (AddHook h : hooks_)
            if (h == hook) return;
        hooks_.push_back(hook);
    }
    void run_add_hooks(World& world, Entity e) const {
        for (AddHook h : hooks_) h(world, e);
    }

protected:
    // Claims a dense slot for e; the caller pushes the value.
    std::uint32_t push_slot(Entity e, Tick tick) {
        if (e.index >= sparse_.size()) sparse_.resize(std::size_t{e.index} + 1, npos);
        std::uint32_t d = static_cast<std::uint32_t>(entities_.size());
        sparse_[e.index] = d;
        entities_.push_back(e);
        ticks_.push_back({tick, tick});
        if (newest_added_ < tick) newest_added_ = tick;
        if (newest_changed_ < tick) newest_changed_ = tick;
        return d;
    }
    virtual void move_value(std::uint32_t from, std::uint32_t to) = 0;
    virtual void pop_value() = 0;
    virtual void reserve_values(std::size_t count) = 0;

private:
    std::vector<Entity> entities_;
    std::vector<ComponentTicks> ticks_;
    std::vector<std::uint32_t> sparse_;
    std::vector<AddHook> hooks_;
    Tick newest_added_ = 0;
    Tick newest_changed_ = 0;
};

// Appends the entities whose component was written (or, with added_only,
// added) after tick `since`: a linear scan of the tick array.
inline void collect_changed(const StorageBase* s, Tick since, bool added_only,
                            std::vector<Entity>& out) {
    if (!s || (added_only ? s->newest_added() : s->newest_changed()) <= since) return;
    std::span<const Entity> ents = s->entities();
    for (std::uint32_t d = 0; d < ents.size(); ++d) {
        const ComponentTicks& t = s->ticks_at(d);
        if ((added_only ? t.added : t.changed) > since) out.push_back(ents[d]);
    }
}

template <typename T>
class Storage final : public StorageBase {
    static_assert(!std::is_same_v<T, bool>, "wrap a flag in a struct to make it a component");
    static_assert(std::is_move_constructible_v<T> && std::is_move_assignable_v<T>,
                  "components are moved when others are removed");

public:
    // Adds or replaces e's component. A replacement counts as a change, not
    // as an addition.
    template <typename... Args>
    T& emplace(Entity e, Tick tick, Args&&... args) {
        std::uint32_t d = find(e);
        if (d != npos) {
            values_[d] = T(std::forward<Args>(args)...);
            mark_changed(d, tick);
            return values_[d];
        }
        push_slot(e, tick);
        if constexpr (std::is_constructible_v<T, Args&&...>) {
            return values_.emplace_back(std::forward<Args>(args)...);
        } else {
            // Types that only the storage may build (the hierarchy links).
            return values_.emplace_back(T(std::forward<Args>(args)...));
        }
    }

    T* get(Entity e) {
        std::uint32_t d = find(e);
        return d == npos ? nullptr : &values_[d];
    }
    const T* get(Entity e) const {
        std::uint32_t d = find(e);
        return d == npos ? nullptr : &values_[d];
    }
    T& at(std::uint32_t d) { return values_[d]; }
    const T& at(std::uint32_t d) const { return values_[d]; }
    std::span<T> values() { return values_; }
    std::span<const T> values() const { return values_; }

private:
    void move_value(std::uint32_t from, std::uint32_t to) override {
        values_[to] = std::move(values_[from]);
    }
    void reserve_values(std::size_t count) override { values_.reserve(count); }
    void pop_value() override { values_.pop_back(); }

    std::vector<T> values_;
};

}  // namespace engine
