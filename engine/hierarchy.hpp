#pragma once
// Parent/child links. Both sides are kept by the world's hierarchy verbs
// (World::set_parent, remove_parent, despawn, despawn_recursive and the
// matching commands), so they cannot disagree; code only reads them.

#include <span>
#include <vector>

#include "engine/entity.hpp"
#include "engine/storage.hpp"

namespace engine {

class World;

class Parent {
public:
    Entity get() const { return entity_; }
    friend bool operator==(const Parent&, const Parent&) = default;

private:
    friend class World;
    friend class Storage<Parent>;
    explicit Parent(Entity e) : entity_(e) {}
    Entity entity_;
};

// The children of an entity in the order they were attached.
class Children {
public:
    std::span<const Entity> get() const { return list_; }
    std::size_t size() const { return list_.size(); }
    auto begin() const { return list_.begin(); }
    auto end() const { return list_.end(); }

private:
    friend class World;
    friend class Storage<Children>;
    Children() = default;
    std::vector<Entity> list_;
};

// e's parent, or null; parents may be null (no links made yet).
inline Entity parent_of(const Storage<Parent>* parents, Entity e) {
    if (!parents) return Entity::null();
    const Parent* p = parents->get(e);
    return p ? p->get() : Entity::null();
}

// For propagations down the hierarchy: the entities whose own value changed
// after `since`, whose derived value is newer than that, or whose parent
// link changed, sorted and each once. Any storage may be null.
void collect_dirty(const StorageBase* own, const StorageBase* derived, const StorageBase* links,
                   Tick since, std::vector<Entity>& out);

}  // namespace engine
