#pragma once
// Transforms. Transform is an entity's place relative to its parent (or the
// world, for a root): translation, rotation, scale, applied scale first.
// GlobalTransform is the derived place in the world, redone in PostUpdate
// (set transform_propagate) for every entity whose own transform, parent
// link or ancestors changed. An entity whose parent has no GlobalTransform
// is left alone, and so is its branch. Axes: +Y up; forward is -Z, right is +X.

#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"

namespace engine {

struct Transform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};

    static Transform from_xyz(float x, float y, float z) { return from_translation({x, y, z}); }
    static Transform from_translation(const glm::vec3& t) {
        Transform r;
        r.translation = t;
        return r;
    }
    static Transform from_rotation(const glm::quat& q) {
        Transform r;
        r.rotation = q;
        return r;
    }
    static Transform from_scale(const glm::vec3& s) {
        Transform r;
        r.scale = s;
        return r;
    }
    Transform with_translation(const glm::vec3& t) const {
        Transform r = *this;
        r.translation = t;
        return r;
    }
    Transform with_rotation(const glm::quat& q) const {
        Transform r = *this;
        r.rotation = q;
        return r;
    }
    Transform with_scale(const glm::vec3& s) const {
        Transform r = *this;
        r.scale = s;
        return r;
    }

    // Turns forward (-Z) toward target with +Y of the result as close to up
    // as it can be. A target at the translation keeps forward at -Z; an up
    // along the view direction is replaced by some orthogonal one.
    void look_at(const glm::vec3& target, const glm::vec3& up);
    void look_to(const glm::vec3& direction, const glm::vec3& up);
    Transform looking_at(const glm::vec3& target, const glm::vec3& up) const {
        Transform r = *this;
        r.look_at(target, up);
        return r;
    }

    glm::vec3 forward() const { return rotation * glm::vec3(0.0f, 0.0f, -1.0f); }
    glm::vec3 back() const { return -forward(); }
    glm::vec3 right() const { return rotation * glm::vec3(1.0f, 0.0f, 0.0f); }
    glm::vec3 left() const { return -right(); }
    glm::vec3 up() const { return rotation * glm::vec3(0.0f, 1.0f, 0.0f); }
    glm::vec3 down() const { return -up(); }

    // Turns about the parent's axes (q applied after the current rotation).
    void rotate(const glm::quat& q) { rotation = q * rotation; }
    // Turns about the entity's own axes.
    void rotate_local(const glm::quat& q) { rotation = rotation * q; }
    void rotate_x(float angle) { rotate(glm::angleAxis(angle, glm::vec3(1, 0, 0))); }
    void rotate_y(float angle) { rotate(glm::angleAxis(angle, glm::vec3(0, 1, 0))); }
    void rotate_z(float angle) { rotate(glm::angleAxis(angle, glm::vec3(0, 0, 1))); }
    void rotate_local_x(float angle) { rotate_local(glm::angleAxis(angle, glm::vec3(1, 0, 0))); }
    void rotate_local_y(float angle) { rotate_local(glm::angleAxis(angle, glm::vec3(0, 1, 0))); }
    void rotate_local_z(float angle) { rotate_local(glm::angleAxis(angle, glm::vec3(0, 0, 1))); }
    // Moves and turns the transform about a point by q.
    void rotate_around(const glm::vec3& point, const glm::quat& q) {
        translation = point + q * (translation - point);
        rotation = q * rotation;
    }

    // Translation * rotation * scale.
    glm::mat4 compute_matrix() const;
    glm::vec3 transform_point(const glm::vec3& p) const {
        return translation + rotation * (scale * p);
    }
    // This transform followed by a child's local one.
    Transform mul_transform(const Transform& child) const;

    friend bool operator==(const Transform&, const Transform&) = default;
};

struct GlobalTransform {
    glm::mat4 matrix{1.0f};

    GlobalTransform() = default;
    explicit GlobalTransform(const glm::mat4& m) : matrix(m) {}
    explicit GlobalTransform(const Transform& t) : matrix(t.compute_matrix()) {}

    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    glm::vec3 transform_point(const glm::vec3& p) const {
        return glm::vec3(matrix * glm::vec4(p, 1.0f));
    }
    glm::vec3 forward() const { return glm::normalize(glm::vec3(matrix * glm::vec4(0, 0, -1, 0))); }
    glm::vec3 right() const { return glm::normalize(glm::vec3(matrix * glm::vec4(1, 0, 0, 0))); }
    glm::vec3 up() const { return glm::normalize(glm::vec3(matrix * glm::vec4(0, 1, 0, 0))); }
    // Splits the matrix back into translation, rotation and scale (exact for
    // matrices without shear).
    Transform compute_transform() const;
    GlobalTransform mul_transform(const Transform& child) const {
        return GlobalTransform(matrix * child.compute_matrix());
    }

    friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

inline const SystemSet transform_propagate{"transform_propagate"};

// Redoes GlobalTransform below every entity whose Transform or parent link
// changed, or whose GlobalTransform is new. Finding those takes a scan of
// the change ticks, so a still scene costs next to nothing.
struct PropagationScratch {
    std::vector<Entity> dirty;
    std::vector<std::pair<Entity, std::uint32_t>> stack;  // node, its parent's dense slot
};
void propagate_transforms(World& world, SystemTicks ticks, Local<PropagationScratch> scratch);

// Adds GlobalTransform wherever Transform goes, and the propagation system.
class TransformPlugin final : public Plugin {
public:
    void build(App& app) override;
};

}  // namespace engine
