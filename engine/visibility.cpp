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

void ensure_inherited(World& world, Entity e) {
    if (!world.has<InheritedVisibility>(e)) world.insert(e, InheritedVisibility{});
}

void mark_orphan(World& world, Entity e) {
    if (Mut<Visibility> v = world.get_mut<Visibility>(e)) v.set_changed();
}

}  // namespace

void propagate_visibility(
    Query<Ref<Visibility>, InheritedVisibility, Opt<const Children>, Without<Parent>> roots,
    Query<Opt<Ref<Visibility>>, Opt<InheritedVisibility>, Opt<const Children>, Ref<Parent>> nodes,
    Local<std::vector<VisibilityStep>> stack) {
    std::vector<VisibilityStep>& pending = *stack;
    for (auto [asked, inherited, children] : roots) {
        bool dirty = asked.is_changed() || inherited.is_added();
        bool visible = resolve(*asked, true);
        if (dirty) inherited.set_if_neq(InheritedVisibility{visible});
        if (!children) continue;
        pending.clear();
        for (Entity c : *children) pending.push_back({c, visible, dirty});
        while (!pending.empty()) {
            VisibilityStep step = pending.back();
            pending.pop_back();
            auto node = nodes.get(step.entity);
            if (!node) continue;
            auto [casked, cinherited, cchildren, link] = *node;
            // An entity without Visibility passes its parent's answer on.
            bool cdirty = step.parent_dirty || link.is_changed() ||
                          (casked && casked.is_changed()) || (cinherited && cinherited.is_added());
            bool cvisible = resolve(casked ? *casked : Visibility::Inherited, step.parent_visible);
            if (cdirty && cinherited) cinherited.set_if_neq(InheritedVisibility{cvisible});
            if (!cchildren) continue;
            for (Entity g : *cchildren) pending.push_back({g, cvisible, cdirty});
        }
    }
}

void VisibilityPlugin::build(App& app) {
    World& world = app.world();
    world.on_add<Visibility>(ensure_inherited);
    world.add_orphan_hook(mark_orphan);
    app.add_systems(PostUpdate, system(propagate_visibility)
                                    .in_set(visibility_propagate)
                                    .named("engine::propagate_visibility"));
}

}  // namespace engine
