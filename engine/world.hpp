#pragma once
// The world: entities, their components in per-type sparse sets, resources,
// the parent/child hierarchy and the change tick. Systems reach it through
// their parameters; structural changes from systems go through Commands.

#include <cassert>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/change.hpp"
#include "engine/entity.hpp"
#include "engine/hierarchy.hpp"
#include "engine/storage.hpp"
#include "engine/type_id.hpp"

namespace engine {

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities
    Entity spawn_empty() { return entities_.allocate(); }
    template <typename... C>
    Entity spawn(C&&... components) {
        Entity e = spawn_empty();
        (insert(e, std::forward<C>(components)), ...);
        return e;
    }
    bool alive(Entity e) const { return entities_.alive(e); }
    std::size_t entity_count() const { return entities_.live_count(); }
    const Entities& entities() const { return entities_; }

    // Removes e and its components. Its children stay, as roots. False for a
    // stale handle.
    bool despawn(Entity e);
    // Removes e and all its descendants; returns how many entities went.
    std::size_t despawn_recursive(Entity e);
    // The same for each root in turn (a root already gone is skipped), with
    // the same outcome as one call per root; the components go storage by
    // storage, so a screen's thousands of entities leave in one sweep.
    std::size_t despawn_recursive_all(std::span<const Entity> roots);

    // Room for `more` new entities and, in the storages of C..., as many new
    // components, so that a run of spawns spread over frames never moves a
    // storage in between.
    template <typename... C>
    void reserve(std::size_t more) {
        entities_.reserve(more);
        const std::size_t slots = std::size_t{entities_.slot_count()} + more;
        (storage<C>().reserve(more, slots), ...);
    }

    // ---- components
    // Adds or replaces; the entity must be alive.
    template <typename T>
    std::remove_cvref_t<T>& insert(Entity e, T&& value) {
        using V = std::remove_cvref_t<T>;
        static_assert(!std::is_same_v<V, Parent> && !std::is_same_v<V, Children>,
                      "use set_parent to link entities");
        assert(alive(e) && "insert on an entity that does not exist");
        Storage<V>& s = storage<V>();
        if (s.hooks().empty() || s.contains(e)) return s.emplace(e, change_tick_, std::forward<T>(value));
        s.emplace(e, change_tick_, std::forward<T>(value));
        s.run_add_hooks(*this, e);
        return *s.get(e);
    }
    template <typename T, typename... Args>
    T& emplace(Entity e, Args&&... args) {
        static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>,
                      "use set_parent to link entities");
        assert(alive(e) && "emplace on an entity that does not exist");
        Storage<T>& s = storage<T>();
        if (s.hooks().empty() || s.contains(e)) return s.emplace(e, change_tick_, std::forward<Args>(args)...);
        s.emplace(e, change_tick_, std::forward<Args>(args)...);
        s.run_add_hooks(*this, e);
        return *s.get(e);
    }
    // hook(world, e) runs right after a T is first added to an entity (not
    // when it is replaced): the place to add the components T needs.
    template <typename T>
    void on_add(AddHook hook) {
        storage<T>().add_hook(hook);
    }
    // Tolerates absence; true when a component went. Removing Parent
    // detaches e; removing Children detaches every child.
    template <typename T>
    bool remove(Entity e) {
        if constexpr (std::is_same_v<T, Parent>) {
            return remove_parent(e);
        } else if constexpr (std::is_same_v<T, Children>) {
            return remove_children(e);
        } else {
            Storage<T>* s = find_storage<T>();
            return s != nullptr && s->remove(e);
        }
    }
    template <typename T>
    bool has(Entity e) const {
        const Storage<T>* s = find_storage<T>();
        return s != nullptr && s->contains(e);
    }
    template <typename T>
    const T* get(Entity e) const {
        const Storage<T>* s = find_storage<T>();
        return s ? s->get(e) : nullptr;
    }
    // Write access that marks the component changed; empty when absent.
    template <typename T>
    Mut<T> get_mut(Entity e) {
        static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>,
                      "use set_parent to link entities");
        Storage<T>* s = find_storage<T>();
        if (!s) return {};
        std::uint32_t d = s->find(e);
        if (d == StorageBase::npos) return {};
        return Mut<T>(&s->at(d), &s->ticks_at(d), s->newest_changed_slot(), 0, change_tick_);
    }

    // ---- hierarchy
    // Makes child the last child of parent, leaving any earlier parent. Both
    // must be alive, distinct, and parent must not descend from child.
    void set_parent(Entity child, Entity parent);
    // Makes child a root; false when it had no parent.
    bool remove_parent(Entity child);
    // Called with an entity right after it lost its parent (not when it is
    // despawned), so derived data such as global transforms can be redone.
    using OrphanHook = void (*)(World&, Entity);
    void add_orphan_hook(OrphanHook hook);

    // ---- resources
    template <typename T>
    T& insert_resource(T value) {
        ResourceSlot& slot = resource_slot(type_id<T>());
        if (slot.holder) {
            auto& held = static_cast<ResourceHolder<T>&>(*slot.holder).value;
            held = std::move(value);
            slot.ticks.changed = change_tick_;
            return held;
        }
        slot.holder = std::make_unique<ResourceHolder<T>>(std::move(value));
        slot.ticks = {change_tick_, change_tick_};
        resource_order_.push_back(type_id<T>());
        return static_cast<ResourceHolder<T>&>(*slot.holder).value;
    }
    // Inserts a default-constructed T only when none exists.
    template <typename T>
    T& init_resource() {
        if (T* existing = resource_ptr<T>()) return *existing;
        return insert_resource(T{});
    }
    template <typename T>
    bool remove_resource() {
        TypeId id = type_id<T>();
        if (id >= resources_.size() || !resources_[id].holder) return false;
        resources_[id].holder.reset();
        std::erase(resource_order_, id);
        return true;
    }
    template <typename T>
    bool has_resource() const {
        TypeId id = type_id<T>();
        return id < resources_.size() && resources_[id].holder != nullptr;
    }
    template <typename T>
    const T* resource() const {
        return const_cast<World*>(this)->resource_ptr<T>();
    }
    // Write access that marks the resource changed; empty when absent.
    template <typename T>
    Mut<T> resource_mut() {
        T* p = resource_ptr<T>();
        if (!p) return {};
        ResourceSlot& slot = resources_[type_id<T>()];
        return Mut<T>(p, &slot.ticks, &slot.newest, 0, change_tick_);
    }

    // ---- storage and ticks (used by queries and system parameters)
    template <typename T>
    Storage<T>& storage() {
        TypeId id = type_id<T>();
        if (id >= storages_.size()) storages_.resize(std::size_t{id} + 1);
        if (!storages_[id]) {
            storages_[id] = std::make_unique<Storage<T>>();
            live_storages_.push_back(storages_[id].get());
        }
        return static_cast<Storage<T>&>(*storages_[id]);
    }
    template <typename T>
    Storage<T>* find_storage() {
        TypeId id = type_id<T>();
        if (id >= storages_.size() || !storages_[id]) return nullptr;
        return static_cast<Storage<T>*>(storages_[id].get());
    }
    template <typename T>
    const Storage<T>* find_storage() const {
        return const_cast<World*>(this)->find_storage<T>();
    }
    template <typename T>
    T* resource_ptr() {
        TypeId id = type_id<T>();
        if (id >= resources_.size() || !resources_[id].holder) return nullptr;
        return &static_cast<ResourceHolder<T>&>(*resources_[id].holder).value;
    }
    template <typename T>
    Tick* resource_newest() {
        TypeId id = type_id<T>();
        if (id >= resources_.size() || !resources_[id].holder) return nullptr;
        return &resources_[id].newest;
    }
    template <typename T>
    ComponentTicks* resource_ticks() {
        TypeId id = type_id<T>();
        if (id >= resources_.size() || !resources_[id].holder) return nullptr;
        return &resources_[id].ticks;
    }

    // The tick that writes outside systems are stamped with.
    Tick change_tick() const { return change_tick_; }
    // Gives a system run its tick; later writes get a newer one.
    Tick increment_change_tick() { return change_tick_++; }

private:
    struct ResourceHolderBase {
        virtual ~ResourceHolderBase() = default;
    };
    template <typename T>
    struct ResourceHolder final : ResourceHolderBase {
        explicit ResourceHolder(T v) : value(std::move(v)) {}
        T value;
    };
    struct ResourceSlot {
        std::unique_ptr<ResourceHolderBase> holder;
        ComponentTicks ticks;
        Tick newest = 0;  // Mut's bookkeeping; a resource is its own summary
    };

    ResourceSlot& resource_slot(TypeId id) {
        if (id >= resources_.size()) resources_.resize(std::size_t{id} + 1);
        return resources_[id];
    }
    void remove_all_components(Entity e);
    void detach_from_parent(Entity child);
    bool remove_children(Entity parent);
    void run_orphan_hooks(Entity e);

    Entities entities_;
    std::vector<std::unique_ptr<StorageBase>> storages_;  // by type id
    std::vector<StorageBase*> live_storages_;             // the non-null ones
    std::vector<ResourceSlot> resources_;                 // by type id
    std::vector<TypeId> resource_order_;                  // insertion order
    std::vector<OrphanHook> orphan_hooks_;
    std::vector<Entity> scratch_;                         // despawn_recursive's stack
    Tick change_tick_ = 1;
};

// Hooks for components derived from others: on_add<T>(insert_default<U>)
// gives every entity with a T a U to fill; add_orphan_hook(mark_changed<T>)
// makes a propagation redo an entity that became a root.
template <typename T>
void insert_default(World& world, Entity e) {
    if (!world.has<T>(e)) world.insert(e, T{});
}
template <typename T>
void mark_changed(World& world, Entity e) {
    if (Mut<T> v = world.get_mut<T>(e)) v.set_changed();
}

}  // namespace engine
