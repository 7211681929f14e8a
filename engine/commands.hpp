#pragma once
// Deferred world changes. A system records spawns, inserts, removals,
// despawns and resource changes in its command queue; the schedule applies
// the queue right after the system returns, in the order recorded. Spawned
// entities get their id at once, so later commands can name them.

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/entity.hpp"
#include "engine/type_id.hpp"
#include "engine/world.hpp"

namespace engine {

// Type-erased commands stored in reusable blocks: recording allocates only
// while the blocks grow to the largest frame seen.
class CommandQueue {
public:
    CommandQueue() = default;
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // f(World&) runs when the queue is applied.
    template <typename F>
    void push(F&& f) {
        using Fn = std::decay_t<F>;
        static_assert(alignof(Fn) <= alignof(std::max_align_t), "over-aligned command");
        void* p = allocate(sizeof(Fn), alignof(Fn));
        new (p) Fn(std::forward<F>(f));
        entries_.push_back({p, [](void* o, World& w) { (*static_cast<Fn*>(o))(w); },
                            [](void* o) { static_cast<Fn*>(o)->~Fn(); }});
    }
    // Runs every command in order, then forgets them (keeping the memory).
    void apply(World& world);
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        void* object;
        void (*run)(void*, World&);
        void (*destroy)(void*);
    };
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };
    void* allocate(std::size_t size, std::size_t align);
    void clear();

    std::vector<Entry> entries_;
    std::vector<Block> blocks_;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
};

namespace detail {
void warn_missing_entity(std::string_view verb, std::string_view type, Entity e);
}

class Commands;
class ChildBuilder;

class EntityCommands {
public:
    EntityCommands(Commands& commands, Entity e) : commands_(&commands), entity_(e) {}
    Entity id() const { return entity_; }

    // Adds or replaces components. An entity gone by then is skipped with a
    // warning.
    template <typename... C>
    EntityCommands& insert(C&&... components);
    // Tolerates absence.
    template <typename T>
    EntityCommands& remove();
    void despawn();
    void despawn_recursive();
    EntityCommands& set_parent(Entity parent);
    EntityCommands& remove_parent();
    EntityCommands& add_child(Entity child);
    // f(ChildBuilder&) spawns children of this entity.
    template <typename F>
    EntityCommands& with_children(F&& f);
    Commands& commands() { return *commands_; }

private:
    Commands* commands_;
    Entity entity_;
};

class Commands {
public:
    Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

    EntityCommands spawn_empty() { return EntityCommands(*this, world_->spawn_empty()); }
    template <typename... C>
    EntityCommands spawn(C&&... components) {
        EntityCommands ec = spawn_empty();
        if constexpr (sizeof...(C) > 0) ec.insert(std::forward<C>(components)...);
        return ec;
    }
    EntityCommands entity(Entity e) { return EntityCommands(*this, e); }

    template <typename T>
    void insert_resource(T value) {
        queue_->push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    template <typename T>
    void init_resource() {
        queue_->push([](World& w) { w.init_resource<T>(); });
    }
    template <typename T>
    void remove_resource() {
        queue_->push([](World& w) { w.remove_resource<T>(); });
    }
    // Any deferred change: f(World&).
    template <typename F>
    void add(F&& f) {
        queue_->push(std::forward<F>(f));
    }

private:
    World* world_;
    CommandQueue* queue_;
};

class ChildBuilder {
public:
    ChildBuilder(Commands& commands, Entity parent) : commands_(&commands), parent_(parent) {}
    template <typename... C>
    EntityCommands spawn(C&&... components) {
        EntityCommands child = commands_->spawn(std::forward<C>(components)...);
        child.set_parent(parent_);
        return child;
    }
    Entity parent_entity() const { return parent_; }

private:
    Commands* commands_;
    Entity parent_;
};

template <typename... C>
EntityCommands& EntityCommands::insert(C&&... components) {
    commands_->add([e = entity_, values = std::tuple<std::decay_t<C>...>(
                                     std::forward<C>(components)...)](World& w) mutable {
        if (!w.alive(e)) {
            std::string names;
            ((names += (names.empty() ? "" : ", "), names += type_name<std::decay_t<C>>()), ...);
            detail::warn_missing_entity("insert", names, e);
            return;
        }
        std::apply([&](auto&... v) { (w.insert(e, std::move(v)), ...); }, values);
    });
    return *this;
}

template <typename T>
EntityCommands& EntityCommands::remove() {
    commands_->add([e = entity_](World& w) { w.remove<T>(e); });
    return *this;
}

template <typename F>
EntityCommands& EntityCommands::with_children(F&& f) {
    ChildBuilder builder(*commands_, entity_);
    f(builder);
    return *this;
}

}  // namespace engine
