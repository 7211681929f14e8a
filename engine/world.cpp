#include "engine/world.hpp"

#include <vector>

namespace engine {

World::World() = default;

World::~World() {
    // Newest resources first: later ones may hold on to earlier ones.
    for (auto it = resource_order_.rbegin(); it != resource_order_.rend(); ++it)
        resources_[*it].holder.reset();
}

void World::remove_all_components(Entity e) {
    for (StorageBase* s : live_storages_) s->remove(e);
}

bool World::despawn(Entity e) {
    if (!alive(e)) return false;
    detach_from_parent(e);
    remove_children(e);
    remove_all_components(e);
    entities_.free(e);
    return true;
}

namespace {

// Visits root and its descendants depth first; a node's children are read
// before the node is visited, so the visit may take them away.
template <typename Visit>
void walk_subtree(std::vector<Entity>& stack, const Storage<Children>* kids, Entity root, Visit&& visit) {
    stack.clear();
    stack.push_back(root);
    while (!stack.empty()) {
        Entity next = stack.back();
        stack.pop_back();
        if (kids) {
            if (const Children* c = kids->get(next)) stack.insert(stack.end(), c->begin(), c->end());
        }
        visit(next);
    }
}

}  // namespace

std::size_t World::despawn_recursive_all(std::span<const Entity> roots) {
    // The hierarchy's two storages lose each entity as it is met, exactly as
    // one despawn_recursive per root would have them; every other storage
    // sees the same removals in the same order, in one pass per storage.
    std::vector<Entity> gone;
    Storage<Children>* kids = find_storage<Children>();
    Storage<Parent>* parents = find_storage<Parent>();
    for (Entity root : roots) {
        if (!alive(root)) continue;
        detach_from_parent(root);
        walk_subtree(scratch_, kids, root, [&](Entity next) {
            if (kids) kids->remove(next);
            if (parents) parents->remove(next);
            if (entities_.free(next)) gone.push_back(next);
        });
    }
    for (StorageBase* s : live_storages_) {
        if (s->empty() || s == kids || s == parents) continue;
        for (Entity e : gone) s->remove(e);
    }
    // After a screen's thousands of entities leave, the next screen's few
    // would otherwise take the slots freed last, often the highest, and every
    // storage their components enter would grow its slot index that far.
    if (!gone.empty()) entities_.reuse_lowest_slots_first();
    return gone.size();
}

std::size_t World::despawn_recursive(Entity e) {
    if (!alive(e)) return 0;
    detach_from_parent(e);
    std::size_t count = 0;
    // Every link inside the subtree goes with it, so no unlinking here.
    walk_subtree(scratch_, find_storage<Children>(), e, [&](Entity next) {
        remove_all_components(next);
        if (entities_.free(next)) ++count;
    });
    return count;
}

}  // namespace engine
