#include "engine/transform.hpp"

#include <cmath>

#include "engine/rotation.hpp"

namespace engine {

namespace {

glm::vec3 normalize_or(const glm::vec3& v, const glm::vec3& fallback) {
    float len = glm::length(v);
    if (!(len > 1e-6f) || !std::isfinite(len)) return fallback;
    return v / len;
}

void ensure_global(World& world, Entity e) {
    if (!world.has<GlobalTransform>(e)) world.insert(e, GlobalTransform{});
}

// A root again: its global transform must be redone from its own transform.
void mark_orphan(World& world, Entity e) {
    if (Mut<Transform> t = world.get_mut<Transform>(e)) t.set_changed();
}

}  // namespace

void Transform::look_at(const glm::vec3& target, const glm::vec3& up_hint) {
    look_to(target - translation, up_hint);
}

void Transform::look_to(const glm::vec3& direction, const glm::vec3& up_hint) {
    glm::vec3 back = normalize_or(-direction, glm::vec3(0.0f, 0.0f, 1.0f));
    glm::vec3 up = normalize_or(up_hint, glm::vec3(0.0f, 1.0f, 0.0f));
    glm::vec3 right = normalize_or(glm::cross(up, back), any_orthonormal(back));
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
    if (s.x != 0.0f && s.y != 0.0f && s.z != 0.0f)
        t.rotation = glm::normalize(glm::quat_cast(glm::mat3(c0 / s.x, c1 / s.y, c2 / s.z)));
    return t;
}

void propagate_transforms(
    Query<Ref<Transform>, GlobalTransform, Opt<const Children>, Without<Parent>> roots,
    Query<Ref<Transform>, GlobalTransform, Opt<const Children>, Ref<Parent>> nodes,
    Local<std::vector<PropagationStep>> stack) {
    std::vector<PropagationStep>& pending = *stack;
    for (auto [local, global, children] : roots) {
        bool dirty = local.is_changed() || global.is_added();
        if (dirty) global->matrix = local->compute_matrix();
        if (!children) continue;
        pending.clear();
        for (Entity c : *children) pending.push_back({c, global.get().matrix, dirty});
        while (!pending.empty()) {
            PropagationStep step = pending.back();
            pending.pop_back();
            // A child without the transform pair ends propagation down its branch.
            auto node = nodes.get(step.entity);
            if (!node) continue;
            auto [clocal, cglobal, cchildren, link] = *node;
            bool cdirty = step.parent_dirty || clocal.is_changed() || cglobal.is_added() ||
                          link.is_changed();
            if (cdirty) cglobal->matrix = step.parent * clocal->compute_matrix();
            if (!cchildren) continue;
            for (Entity g : *cchildren) pending.push_back({g, cglobal.get().matrix, cdirty});
        }
    }
}

void TransformPlugin::build(App& app) {
    World& world = app.world();
    world.on_add<Transform>(ensure_global);
    world.add_orphan_hook(mark_orphan);
    app.add_systems(PostUpdate, system(propagate_transforms).in_set(transform_propagate).named(
                                    "engine::propagate_transforms"));
}

}  // namespace engine
