/*
 * Answers, for each entity reached, whether it is shown, by walking down the hierarchy from what
 * changed since the last run. Dirty entities are gathered first; one with a dirty ancestor is left
 * to that ancestor's walk, and the others start from the nearest answer above them. The plugin
 * hooks keep answers present and mark entities for the next run.
 */
#include "engine/visibility.hpp"

namespace engine {

namespace {

bool resolve(Visibility asked, bool parent_visible) {
    switch (asked) {
        case Visibility::Hidden: return false;
        case Visibility::Visible: return true;
        case Visibility::Inherited: break;
    }
    return parent_visible;
}

}  // namespace

void propagate_visibility(World& world, SystemTicks ticks, Local<VisibilityScratch> scratch) {
    const Storage<Visibility>* asked = world.find_storage<Visibility>();
    Storage<InheritedVisibility>* answers = world.find_storage<InheritedVisibility>();
    if (!answers) return;
    const Storage<Parent>* parents = world.find_storage<Parent>();
    const Storage<Children>* kids = world.find_storage<Children>();
    const Tick since = ticks.last_run;

    std::vector<Entity>& dirty = scratch->dirty;
    collect_dirty(asked, answers, parents, since, dirty);

    auto changed = [since](const auto* s, Entity e, bool added_only) {
        std::uint32_t d = s ? s->find(e) : StorageBase::npos;
        if (d == StorageBase::npos) return false;
        return (added_only ? s->ticks_at(d).added : s->ticks_at(d).changed) > since;
    };
    // Answers count by their added tick alone, so the values this system writes do not make a node
    // dirty.
    auto is_dirty = [&](Entity e) {
        return changed(asked, e, false) || changed(answers, e, true) || changed(parents, e, false);
    };
    auto asked_of = [&](Entity e) {
        const Visibility* v = asked ? asked->get(e) : nullptr;
        return v ? *v : Visibility::Inherited;
    };

    auto& stack = scratch->stack;
    for (Entity e : dirty) {
        if (!world.alive(e)) continue;
        bool covered = false;
        bool parent_visible = true;  // a root's parent counts as shown
        bool answered = false;
        // The climb goes on past the nearest answer, because a dirty ancestor higher up may still
        // change it.
        for (Entity up = parent_of(parents, e); !up.is_null(); up = parent_of(parents, up)) {
            if (is_dirty(up)) {
                covered = true;
                break;
            }
            if (!answered) {
                if (const InheritedVisibility* a = answers->get(up)) {
                    parent_visible = a->visible;
                    answered = true;
                }
            }
        }
        if (covered) continue;
        stack.clear();
        stack.emplace_back(e, parent_visible);
        while (!stack.empty()) {
            auto [node, above] = stack.back();
            stack.pop_back();
            // For Hidden, then Inherited below it, then Visible below that, this gives false,
            // false, true.
            bool visible = resolve(asked_of(node), above);
            std::uint32_t d = answers->find(node);
            // A node without a stored answer writes nothing, yet its result still goes down to its
            // children.
            if (d != StorageBase::npos && answers->at(d).visible != visible) {
                answers->at(d).visible = visible;
                answers->mark_changed(d, ticks.this_run);
            }
            if (const Children* c = kids ? kids->get(node) : nullptr)
                for (Entity child : *c) stack.emplace_back(child, visible);
        }
    }
}

void VisibilityPlugin::build(App& app) {
    World& world = app.world();
    world.on_add<Visibility>(insert_default<InheritedVisibility>);
    // A removed Parent leaves no tick for is_dirty to find, so the change is marked on Visibility
    // instead.
    world.add_orphan_hook(mark_changed<Visibility>);
    app.add_systems(PostUpdate, system(propagate_visibility)
                                    .in_set(visibility_propagate)
                                    .named("engine::propagate_visibility"));
}

}  // namespace engine
