/*
 * Checks where entities end up in the world, whether they are shown, and the rotation maths behind
 * it. The scene tests spawn entities, link them with set_parent and run app.update(), since world
 * places and inherited visibility are worked out during an update and not when a component is
 * edited. The remaining tests call layer masks, look-at, Euler angles, arcs, slerp and matrix
 * decomposition directly, without an app. Rotations are compared either by what they do to a
 * vector or through a check that ignores the quaternion's sign.
 */
#include "engine/transform.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/rotation.hpp"
#include "engine/visibility.hpp"

namespace {

using namespace engine;

constexpr float pi = 3.14159265358979323846f;

void expect_near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Same rotation (q and -q are one rotation).
void expect_same_rotation(const glm::quat& a, const glm::quat& b, float eps = 1e-5f) {
    // For unit quaternions the dot product is the cosine of half the angle between the rotations.
    // It is flat near 1, so the default eps of 1e-5 still lets through a difference of about 0.009
    // radians.
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, eps);
}

class Scene : public ::testing::Test {
protected:
    Scene() {
        app.add_plugin(TransformPlugin());
        app.add_plugin(VisibilityPlugin());
    }
    World& w() { return app.world(); }
    // Reads the place stored by the last update, so a change to a Transform shows here only after
    // app.update().
    glm::vec3 world_pos(Entity e) { return w().get<GlobalTransform>(e)->translation(); }
    App app;
};

TEST_F(Scene, PropagatesThroughThreeLevels) {
    Entity root = w().spawn(Transform::from_xyz(10, 0, 0).with_rotation(
        glm::angleAxis(pi / 2, glm::vec3(0, 1, 0))));
    Entity mid = w().spawn(Transform::from_xyz(0, 0, -5).with_scale(glm::vec3(2.0f)));
    Entity leaf = w().spawn(Transform::from_xyz(1, 1, 0));
    w().set_parent(mid, root);
    w().set_parent(leaf, mid);
    app.update();
    // The root turns -Z into -X: mid sits 5 along -X from the root.
    expect_near(world_pos(root), {10, 0, 0});
    expect_near(world_pos(mid), {5, 0, 0});
    // mid doubles and turns the leaf's offset (1, 1, 0) into (0, 2, -2).
    expect_near(world_pos(leaf), {5, 2, -2});

    // Moving the root moves the whole branch on the next frame.
    w().get_mut<Transform>(root)->translation.y = 3;
    app.update();
    // The leaf's height is the root's new 3 plus its own offset of 1 doubled by mid.
    expect_near(world_pos(leaf), {5, 5, -2});

    // An entity spawned under the leaf later picks up everything above it.
    Entity tip = w().spawn(Transform::from_xyz(0, 0, 0));
    w().set_parent(tip, leaf);
    app.update();
    expect_near(world_pos(tip), {5, 5, -2});

    // Reparenting to the root and leaving the hierarchy both redo the place.
    w().set_parent(tip, root);
    app.update();
    // Changing the parent keeps the local Transform, not the world place: a zero offset lands on
    // the root at (10, 3, 0), and on the world origin once there is no parent.
    expect_near(world_pos(tip), {10, 3, 0});
    w().remove_parent(tip);
    app.update();
    expect_near(world_pos(tip), {0, 0, 0});
}

TEST_F(Scene, OnlyChangedBranchesAreWritten) {
    Entity a = w().spawn(Transform::from_xyz(1, 0, 0));
    Entity b = w().spawn(Transform::from_xyz(2, 0, 0));
    app.update();
    std::vector<Entity> rewritten;
    // Ordered after propagation so that the query sees the writes of the same frame. The system
    // holds a reference to the local vector and stays in the app, so no update may run once this
    // test body has ended.
    app.add_systems(PostUpdate, system([&](Query<Entity, Changed<GlobalTransform>> q) {
                                    for (Entity e : q) rewritten.push_back(e);
                                }).after(transform_propagate));
    app.update();  // the new system's first run sees everything
    rewritten.clear();
    w().get_mut<Transform>(b)->translation.x = 5;
    app.update();
    // Comparing the whole list checks two things: a isn't written again, and b turns up just once.
    EXPECT_EQ(rewritten, (std::vector<Entity>{b}));
    (void)a;
}

TEST_F(Scene, VisibilityIsInherited) {
    Entity root = w().spawn(Visibility::Inherited);
    Entity hidden = w().spawn(Visibility::Hidden);
    Entity under_hidden = w().spawn(Visibility::Inherited);
    Entity forced = w().spawn(Visibility::Visible);
    Entity no_vis = w().spawn(Transform{});  // passes its parent's answer on
    Entity under_no_vis = w().spawn(Visibility::Inherited);
    w().set_parent(hidden, root);
    w().set_parent(under_hidden, hidden);
    w().set_parent(forced, hidden);
    w().set_parent(no_vis, root);
    w().set_parent(under_no_vis, no_vis);
    // Reads the worked-out answer, not the entity's own Visibility setting.
    auto shown = [&](Entity e) { return w().get<InheritedVisibility>(e)->visible; };
    app.update();
    EXPECT_TRUE(shown(root));
    EXPECT_FALSE(shown(hidden));
    EXPECT_FALSE(shown(under_hidden));
    // Visible overrides a hidden parent, while Inherited takes the parent's answer. A root set to
    // Inherited has nobody to ask and is shown.
    EXPECT_TRUE(shown(forced));
    EXPECT_TRUE(shown(under_no_vis));

    *w().get_mut<Visibility>(root) = Visibility::Hidden;
    app.update();
    // The root's new state has to pass through no_vis, which has no Visibility of its own.
    EXPECT_FALSE(shown(under_no_vis));
    EXPECT_TRUE(shown(forced));
    w().remove_parent(under_hidden);  // a root now, Inherited: shown
    app.update();
    EXPECT_TRUE(shown(under_hidden));
}

TEST(RenderLayers, DefaultIsLayerZero) {
    RenderLayers def;
    EXPECT_TRUE(def.contains(0));
    RenderLayers camera = RenderLayers::layer(0).with(2);
    RenderLayers water = RenderLayers::layer(2);
    RenderLayers turntable = RenderLayers::layer(1);
    // Two sets intersect when they share at least one layer. The camera holds layers 0 and 2, so
    // it meets the default set on 0 and water on 2, but not layer 1.
    EXPECT_TRUE(camera.intersects(def));
    EXPECT_TRUE(camera.intersects(water));
    EXPECT_FALSE(camera.intersects(turntable));
    EXPECT_FALSE(RenderLayers::none().intersects(def));
    EXPECT_TRUE(camera.without(0).without(2).empty());
    // Layer n is bit n, so 63 is the highest layer of the 64-bit mask. The one is widened before
    // the shift because shifting a plain int that far is undefined.
    EXPECT_EQ(RenderLayers::layer(63).bits(), std::uint64_t{1} << 63);
}

TEST(LookAt, PointsForwardAtTheTargetWithYUp) {
    struct Case {
        const char* name;
        glm::vec3 eye, target, up;
    };
    // The last two cases have no usable up vector: one is parallel to the view and one is zero.
    // The result must still be a unit rotation facing the target.
    const Case cases[] = {
        {"loading camera", {0, 50, 100}, {0, 0, 0}, {0, 1, 0}},
        {"along +X", {0, 0, 0}, {10, 0, 0}, {0, 1, 0}},
        {"up along the view", {0, 0, 0}, {0, 10, 0}, {0, 1, 0}},
        {"zero up", {1, 2, 3}, {4, 2, 3}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform t = Transform::from_translation(c.eye).looking_at(c.target, c.up);
        expect_near(t.forward(), glm::normalize(c.target - c.eye));
        EXPECT_NEAR(glm::length(t.rotation), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(t.up(), t.forward()), 0.0f, 1e-5f);
        // The cross product is zero when up is parallel to the view or has no length. No side
        // counts as up then, so the check is left out.
        if (glm::length(glm::cross(c.up, c.target - c.eye)) > 1e-3f) {
            EXPECT_GT(t.up().y, 0.0f);  // up stays on the +Y side
        }
    }
    // With the eye on the target there is no direction to face, and forward stays at the unrotated
    // -Z.
    Transform same = Transform::from_xyz(1, 1, 1).looking_at({1, 1, 1}, {0, 1, 0});
    expect_near(same.forward(), {0, 0, -1});
}

TEST(EulerYxz, RoundTripsAndComposesYawPitchRoll) {
    // Each entry is yaw, pitch, roll in radians. Pitch stays between -pi/2 and pi/2 and the others
    // within pi either way, because outside that range another triple describes the same rotation
    // and the angles wouldn't come back unchanged.
    const glm::vec3 angles[] = {{0.8f, -0.9f, 0.0f}, {0.3f, 0.2f, -1.1f}, {-2.5f, 1.2f, 0.4f}};
    for (const glm::vec3& a : angles) {
        glm::quat q = quat_from_euler_yxz(a.x, a.y, a.z);
        expect_near(quat_to_euler_yxz(q), a);
        // The rightmost factor acts first: roll about Z, then pitch about X, then yaw about Y.
        glm::quat by_hand = glm::angleAxis(a.x, glm::vec3(0, 1, 0)) *
                            glm::angleAxis(a.y, glm::vec3(1, 0, 0)) *
                            glm::angleAxis(a.z, glm::vec3(0, 0, 1));
        expect_same_rotation(q, by_hand);
    }
    // Pitch straight up: roll folds into yaw, the rotation is kept.
    glm::quat locked = quat_from_euler_yxz(0.5f, pi / 2, 0.25f);
    glm::vec3 e = quat_to_euler_yxz(locked);
    EXPECT_FLOAT_EQ(e.z, 0.0f);
    // At this pitch yaw and roll turn about the same vertical line in opposite senses, so 0.5 of
    // yaw and 0.25 of roll become a yaw of about 0.25. Only the rotation can be compared, not the
    // angles.
    expect_same_rotation(quat_from_euler_yxz(e.x, e.y, e.z), locked, 1e-4f);
}

TEST(RotationArc, TakesFromOntoToIncludingOpposites) {
    struct Case {
        const char* name;
        glm::vec3 from, to;
    };
    // Opposite directions have no single shortest arc, as any perpendicular axis gives a half
    // turn. The test therefore asks only that from lands on to.
    const Case cases[] = {
        {"quarter turn", {0, 1, 0}, {1, 0, 0}},
        {"tilted floor", {0, 1, 0}, glm::normalize(glm::vec3(0.2f, 1.0f, -0.1f))},
        {"same", {0, 1, 0}, {0, 1, 0}},
        {"opposite up", {0, 1, 0}, {0, -1, 0}},
        {"opposite z", {0, 0, 1}, {0, 0, -1}},
        {"opposite skew", glm::normalize(glm::vec3(1, -2, 3)), -glm::normalize(glm::vec3(1, -2, 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glm::quat q = rotation_arc(c.from, c.to);
        EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x));
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        expect_near(q * c.from, c.to);
    }
    // The shortest arc turns about from x to and nothing else.
    glm::quat q = rotation_arc({0, 1, 0}, {1, 0, 0});
    // Y turns onto X about the Z axis, so a vector along Z must not move.
    expect_near(q * glm::vec3(0, 0, 1), {0, 0, 1});
    // Many vectors are perpendicular to v, so only unit length and a right angle are checked. Both
    // Z directions are included because a cross product with a fixed Z axis would vanish there.
    for (glm::vec3 v : {glm::vec3(0, 0, 1), glm::vec3(0, 0, -1), glm::vec3(0.6f, 0, 0.8f)}) {
        glm::vec3 o = any_orthonormal(v);
        EXPECT_NEAR(glm::length(o), 1.0f, 1e-6f);
        EXPECT_NEAR(glm::dot(o, v), 0.0f, 1e-6f);
    }
}

TEST(Slerp, EndsMidpointAndShorterArc) {
    glm::quat a = glm::angleAxis(0.0f, glm::vec3(0, 1, 0));
    glm::quat b = glm::angleAxis(pi / 2, glm::vec3(0, 1, 0));
    expect_same_rotation(slerp(a, b, 0.0f), a);
    expect_same_rotation(slerp(a, b, 1.0f), b);
    expect_same_rotation(slerp(a, b, 0.5f), glm::angleAxis(pi / 4, glm::vec3(0, 1, 0)));
    // -b is the same rotation; the path must still be the short one.
    expect_same_rotation(slerp(a, -b, 0.5f), glm::angleAxis(pi / 4, glm::vec3(0, 1, 0)));
    // The cosine of half this angle rounds to 1 in a float. A slerp that divides by the sine of
    // the angle would then divide by zero, so nearly equal inputs need their own path.
    glm::quat near_a = glm::angleAxis(1e-4f, glm::vec3(0, 1, 0));
    EXPECT_NEAR(glm::length(slerp(a, near_a, 0.3f)), 1.0f, 1e-6f);
}

TEST(GlobalTransform, DecomposesBackToTheTransform) {
    Transform t = Transform::from_xyz(1, 2, 3)
                      .with_rotation(quat_from_euler_yxz(0.4f, -0.3f, 0.2f))
                      .with_scale({2, 3, 4});
    // One translation, rotation and scale can be split apart again even with unequal scales,
    // because no shear arises.
    Transform back = GlobalTransform(t).compute_transform();
    expect_near(back.translation, t.translation);
    expect_near(back.scale, t.scale, 1e-4f);
    expect_same_rotation(back.rotation, t.rotation);
    Transform child = Transform::from_xyz(0, 1, 0);
    // The matrix path and the Transform path must put the child in the same place: its offset of 1
    // along Y is scaled to 3, then turned and moved by t.
    expect_near(GlobalTransform(t).mul_transform(child).translation(),
                t.mul_transform(child).translation);
}

}  // namespace
