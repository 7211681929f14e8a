/*
 * Keeps two components in step: a Parent on the child and a Children list on the parent.
 * set_parent cuts an old link through detach_from_parent before it writes both sides of the new
 * one. remove_parent and remove_children make roots and then run the orphan hooks; a move to
 * another parent runs none. collect_dirty stands apart and merges the changes of three storages
 * into one list.
 */
#include "engine/hierarchy.hpp"

#include <algorithm>

#include "engine/world.hpp"

namespace engine {

void World::set_parent(Entity child, Entity parent) {
    assert(alive(child) && "set_parent: the child does not exist");
    assert(alive(parent) && "set_parent: the parent does not exist");
    assert(child != parent && "set_parent: an entity cannot be its own parent");
    Storage<Parent>& parents = storage<Parent>();
    // Climbs from the new parent to its root. Meeting the child on the way would mean a cycle, and
    // a walk like this one would then never end.
    for (Entity up = parent;;) {
        const Parent* p = parents.get(up);
        if (!p) break;
        assert(p->get() != child && "set_parent: the parent descends from the child");
        up = p->get();
    }
    if (const Parent* old = parents.get(child)) {
        // Setting the same parent again keeps the child's place in the list and marks nothing
        // changed.
        if (old->get() == parent) return;
        detach_from_parent(child);
    }
    parents.emplace(child, change_tick_, parent);
    Storage<Children>& children = storage<Children>();
    Children* list = children.get(parent);
    if (!list) list = &children.emplace(parent, change_tick_);
    list->list_.push_back(child);
    // The list was edited in place, so the change tick is set by hand.
    children.mark_changed(children.find(parent), change_tick_);
}

bool World::remove_parent(Entity child) {
    Storage<Parent>* parents = find_storage<Parent>();
    if (!parents || !parents->contains(child)) return false;
    detach_from_parent(child);
    run_orphan_hooks(child);
    return true;
}

void World::add_orphan_hook(OrphanHook hook) {
    if (std::find(orphan_hooks_.begin(), orphan_hooks_.end(), hook) == orphan_hooks_.end())
        orphan_hooks_.push_back(hook);
}

void World::run_orphan_hooks(Entity e) {
    for (OrphanHook hook : orphan_hooks_) hook(*this, e);
}

// Unlinks child from its parent's list and drops its Parent.
void World::detach_from_parent(Entity child) {
    Storage<Parent>* parents = find_storage<Parent>();
    if (!parents) return;
    const Parent* p = parents->get(child);
    if (!p) return;
    // Copied out first, because p points into the storage that the next line removes from.
    Entity parent = p->get();
    parents->remove(child);
    Storage<Children>& children = storage<Children>();
    std::uint32_t d = children.find(parent);
    if (d == StorageBase::npos) return;
    std::vector<Entity>& list = children.at(d).list_;
    std::erase(list, child);
    // An empty list is dropped with its component; set_parent makes a new one when needed.
    if (list.empty()) {
        children.remove(parent);
    } else {
        children.mark_changed(d, change_tick_);
    }
}

// Makes every child of parent a root.
bool World::remove_children(Entity parent) {
    Storage<Children>* children = find_storage<Children>();
    if (!children) return false;
    Children* list = children->get(parent);
    if (!list) return false;
    // Taken out before the component goes, since the loops below still need the entities.
    std::vector<Entity> orphans = std::move(list->list_);
    children->remove(parent);
    Storage<Parent>& parents = storage<Parent>();
    for (Entity c : orphans) parents.remove(c);
    // A second loop, so that a hook finds all the siblings unlinked already.
    for (Entity c : orphans) run_orphan_hooks(c);
    return true;
}

void collect_dirty(const StorageBase* own, const StorageBase* derived, const StorageBase* links,
                   Tick since, std::vector<Entity>& out) {
    out.clear();
    collect_changed(own, since, false, out);
    collect_changed(derived, since, true, out);
    collect_changed(links, since, false, out);
    if (out.empty()) return;
    // unique drops only adjacent repeats, hence the sort: 7, 3, 7 becomes 3, 7.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace engine
