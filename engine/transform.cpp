/*
 * Builds matrices from translation, rotation and scale, and keeps world matrices in step with the
 * entity hierarchy. The propagation system gathers changed entities, drops those that a changed
 * ancestor will reach, and walks each remaining branch downward, so a parent's matrix is final
 * before its children read it. The plugin's hooks feed that system by giving entities the
 * components it needs and by marking orphans as changed.
 */
#include "engine/transform.hpp"

#include <cmath>

#include "engine/rotation.hpp"

namespace engine {

namespace {

glm::vec3 normalize_or(const glm::vec3& v, const glm::vec3& fallback) {
    float len = glm::length(v);
    // The negated comparison also sends a NaN length to the fallback.
    if (!(len > 1e-6f) || !std::isfinite(len)) return fallback;
    return v / len;
}

// parent * local.compute_matrix() for an affine parent, whose bottom row is
// (0, 0, 0, 1): a third of the work of a full 4x4 product.
glm::mat4 compose(const glm::mat4& parent, const Transform& local) {
    glm::mat3 r = glm::mat3_cast(local.rotation);
    glm::vec3 p0(parent[0]), p1(parent[1]), p2(parent[2]);
    // Applies only the parent's upper 3x3 part; its translation is added once, in the last column.
    auto turn = [&](const glm::vec3& v) { return p0 * v.x + p1 * v.y + p2 * v.z; };
    glm::mat4 m;
    m[0] = glm::vec4(turn(r[0] * local.scale.x), 0.0f);
    m[1] = glm::vec4(turn(r[1] * local.scale.y), 0.0f);
    m[2] = glm::vec4(turn(r[2] * local.scale.z), 0.0f);
    m[3] = glm::vec4(turn(local.translation) + glm::vec3(parent[3]), 1.0f);
    return m;
}

}  // namespace

void Transform::look_at(const glm::vec3& target, const glm::vec3& up_hint) {
    look_to(target - translation, up_hint);
}

void Transform::look_to(const glm::vec3& direction, const glm::vec3& up_hint) {
    glm::vec3 back = normalize_or(-direction, glm::vec3(0.0f, 0.0f, 1.0f));
    glm::vec3 up = normalize_or(up_hint, glm::vec3(0.0f, 1.0f, 0.0f));
    // The order of the cross product keeps the basis right-handed: up +Y and back +Z give right
    // +X.
    glm::vec3 right = normalize_or(glm::cross(up, back), any_orthonormal(back));
    // The hint need not be perpendicular to back, so up is derived again from the two settled
    // axes; quat_cast needs an orthonormal basis.
    up = glm::cross(back, right);
    rotation = glm::normalize(glm::quat_cast(glm::mat3(right, up, back)));
}

glm::mat4 Transform::compute_matrix() const {
    glm::mat3 r = glm::mat3_cast(rotation);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(r[0] * scale.x, 0.0f);
    m[1] = glm::vec4(r[1] * scale.y, 0.0f);
    m[2] = glm::vec4(r[2] * scale.z, 0.0f);
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

// Combines the parts one by one, so the shear that a non-uniform scale gives a rotated child is
// lost. Where that matters, multiply matrices instead.
Transform Transform::mul_transform(const Transform& child) const {
    Transform r;
    r.translation = transform_point(child.translation);
    r.rotation = rotation * child.rotation;
    r.scale = scale * child.scale;
    return r;
}

Transform GlobalTransform::compute_transform() const {
    glm::vec3 c0(matrix[0]), c1(matrix[1]), c2(matrix[2]);
    glm::vec3 s(glm::length(c0), glm::length(c1), glm::length(c2));
    // A mirrored basis keeps a proper rotation and carries the flip in x.
    if (glm::determinant(glm::mat3(c0, c1, c2)) < 0.0f) s.x = -s.x;
    Transform t;
    t.translation = translation();
    t.scale = s;
    // A zero scale leaves no direction to recover and would divide by zero, so the rotation then
    // stays the identity.
    if (s.x != 0.0f && s.y != 0.0f && s.z != 0.0f)
        t.rotation = glm::normalize(glm::quat_cast(glm::mat3(c0 / s.x, c1 / s.y, c2 / s.z)));
    return t;
}

void propagate_transforms(World& world, SystemTicks ticks, Local<PropagationScratch> scratch) {
    Storage<Transform>* locals = world.find_storage<Transform>();
    Storage<GlobalTransform>* globals = world.find_storage<GlobalTransform>();
    if (!locals || !globals) return;
    const Storage<Parent>* parents = world.find_storage<Parent>();
    const Storage<Children>* kids = world.find_storage<Children>();
    const Tick since = ticks.last_run;

    std::vector<Entity>& dirty = scratch->dirty;
    collect_dirty(locals, globals, parents, since, dirty);

    auto in_tree = [&](Entity e) { return locals->contains(e) && globals->contains(e); };
    // Expects e in both storages, as the two slots are used unchecked. It has to agree with
    // collect_dirty: an ancestor accepted here but not listed there would leave its whole branch
    // undone.
    auto is_dirty = [&](Entity e) {
        std::uint32_t dl = locals->find(e), dg = globals->find(e);
        if (locals->ticks_at(dl).changed > since || globals->ticks_at(dg).added > since) return true;
        std::uint32_t dp = parents ? parents->find(e) : StorageBase::npos;
        return dp != StorageBase::npos && parents->ticks_at(dp).changed > since;
    };

    auto& stack = scratch->stack;
    for (Entity e : dirty) {
        if (!world.alive(e) || !in_tree(e)) continue;
        // A dirty ancestor redoes this branch when its own turn comes.
        bool covered = false;
        // The climb ends at the first ancestor outside the tree, because a walk from above would
        // stop there as well.
        for (Entity up = parent_of(parents, e); !up.is_null() && in_tree(up);
             up = parent_of(parents, up)) {
            if (is_dirty(up)) {
                covered = true;
                break;
            }
        }
        if (covered) continue;
        std::uint32_t base = StorageBase::npos;  // a root
        if (Entity p = parent_of(parents, e); !p.is_null()) {
            // A GlobalTransform alone is enough for the parent to serve as the base, even without
            // a Transform.
            base = globals->find(p);
            if (base == StorageBase::npos) continue;  // the parent is outside the transform tree
        }
        stack.clear();
        // The stack holds dense slots, which stay valid since the walk adds and removes no
        // components.
        stack.emplace_back(e, base);
        while (!stack.empty()) {
            auto [node, above] = stack.back();
            stack.pop_back();
            std::uint32_t dl = locals->find(node), dg = globals->find(node);
            if (dl == StorageBase::npos || dg == StorageBase::npos) continue;  // branch ends
            const Transform& local = locals->at(dl);
            globals->at(dg).matrix = above == StorageBase::npos
                                         ? local.compute_matrix()
                                         : compose(globals->at(above).matrix, local);
            globals->mark_changed(dg, ticks.this_run);
            if (const Children* c = kids ? kids->get(node) : nullptr)
                for (Entity child : *c) stack.emplace_back(child, dg);
        }
    }
}

void TransformPlugin::build(App& app) {
    World& world = app.world();
    world.on_add<Transform>(insert_default<GlobalTransform>);
    // A root again: its global transform must be redone from its own one.
    world.add_orphan_hook(mark_changed<Transform>);
    app.add_systems(PostUpdate, system(propagate_transforms).in_set(transform_propagate).named(
                                    "engine::propagate_transforms"));
}

}  // namespace engine
