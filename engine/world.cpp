#include "engine/world.hpp"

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

std::size_t World::despawn_recursive(Entity e) {
    if (!alive(e)) return 0;
    detach_from_parent(e);
    std::size_t count = 0;
    scratch_.clear();
    scratch_.push_back(e);
    const Storage<Children>* kids = find_storage<Children>();
    while (!scratch_.empty()) {
        Entity next = scratch_.back();
        scratch_.pop_back();
        if (kids) {
            if (const Children* c = kids->get(next))
                scratch_.insert(scratch_.end(), c->list_.begin(), c->list_.end());
        }
        // Every link inside the subtree goes with it, so no unlinking here.
        remove_all_components(next);
        if (entities_.free(next)) ++count;
    }
    return count;
}

}  // namespace engine
