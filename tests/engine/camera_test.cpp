/*
 * Covers the path from a camera's projection to what ends up on screen: clip-space depth, frustum
 * tests against boxes, world points turned into viewport positions, and exposure. The maths is
 * called directly, except in one test that runs a whole App, where an update copies the target's
 * size into the camera and refits a perspective projection's aspect ratio to it. Depth runs from 1
 * at the near plane towards 0 far away.
 */
#include "engine/camera.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/render.hpp"
#include "engine/transform.hpp"
#include "engine/window.hpp"

namespace {

using namespace engine;

constexpr float pi = 3.14159265358979323846f;

// Depth of a point straight ahead. The camera looks down -z, so distance d is z = -d; the division
// by w is the one the GPU does after the vertex stage.
float depth_at(const glm::mat4& clip_from_view, float distance) {
    glm::vec4 c = clip_from_view * glm::vec4(0, 0, -distance, 1);
    return c.z / c.w;
}

TEST(Camera, PerspectiveDepthIsReversed) {
    PerspectiveProjection p;
    p.fov = pi / 3;
    p.aspect_ratio = 16.0f / 9.0f;
    p.near = 1.0f;
    p.far = 60000.0f;
    const glm::mat4 m = p.clip_from_view();
    EXPECT_NEAR(depth_at(m, 1.0f), 1.0f, 1e-6f) << "near plane";
    // Depth is near / distance, here 1 / 2. The far value does not enter the matrix: with a far
    // plane at 60000 this would be about 0.499992, outside the tolerance.
    EXPECT_NEAR(depth_at(m, 2.0f), 0.5f, 1e-6f);
    EXPECT_NEAR(depth_at(m, 1e7f), 0.0f, 1e-6f) << "towards infinity";
    EXPECT_GT(depth_at(m, 10.0f), depth_at(m, 11.0f)) << "nearer is deeper";
    // The top edge of the view at distance d is d * tan(fov / 2) up.
    glm::vec4 top = m * glm::vec4(0, std::tan(pi / 6) * 5.0f, -5.0f, 1.0f);
    EXPECT_NEAR(top.y / top.w, 1.0f, 1e-5f);
    glm::vec4 right = m * glm::vec4(std::tan(pi / 6) * 5.0f * 16.0f / 9.0f, 0, -5.0f, 1.0f);
    EXPECT_NEAR(right.x / right.w, 1.0f, 1e-5f);
}

TEST(Camera, FrustumKeepsWhatTheViewCanSee) {
    PerspectiveProjection p;
    p.fov = pi / 2;
    p.near = 1.0f;
    p.far = 100.0f;
    const glm::vec3 eye(0, 0, 10);
    const glm::mat4 view = glm::inverse(Transform::from_translation(eye).compute_matrix());
    // The matrix has no far plane of its own, so the eye, the forward direction and the far
    // distance are passed in as well.
    const Frustum f = Frustum::from(p.clip_from_view() * view, eye, {0, 0, -1}, p.far);
    struct Case {
        const char* name;
        glm::vec3 center, half;
        bool inside;
    };
    // With the eye at z = 10 and far at 100, the far plane lies at z = -90: a box at -95 ends at
    // -94 and is out, one at -89 is in. The box at z = 12 spans 8 to 16 and so reaches past the
    // eye.
    const Case cases[] = {
        {"straight ahead", {0, 0, 0}, {1, 1, 1}, true},
        {"behind", {0, 0, 20}, {1, 1, 1}, false},
        {"behind but reaching forward", {0, 0, 12}, {4, 4, 4}, true},
        {"beyond far", {0, 0, -95}, {1, 1, 1}, false},
        {"just inside far", {0, 0, -89}, {1, 1, 1}, true},
        {"far left", {-50, 0, 0}, {1, 1, 1}, false},
        {"left edge overlapping", {-10.5f, 0, 0}, {1, 1, 1}, true},
        {"above", {0, 40, 0}, {1, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.intersects_box(c.center, c.half), c.inside);
    }
}

TEST(Camera, WorldToViewport) {
    Camera cam;
    cam.computed.target_size = {1600, 900};
    cam.computed.scale_factor = 2.0f;  // 800 x 450 logical
    PerspectiveProjection p;
    p.fov = pi / 2;
    p.aspect_ratio = 16.0f / 9.0f;
    GlobalTransform at_origin;
    Projection proj(p);
    // The result is in logical pixels: the middle of 800 x 450, not of 1600 x 900.
    auto centre = world_to_viewport(cam, at_origin, proj, {0, 0, -10});
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 400.0f, 1e-3f);
    EXPECT_NEAR(centre->y, 225.0f, 1e-3f);
    // With a 90 degree field of view the half height at distance 10 is 10, and the half width 10 *
    // 16 / 9. World y points up while viewport y runs down, so this corner is (0, 0).
    auto top_left = world_to_viewport(cam, at_origin, proj, {-10.0f * 16 / 9, 10.0f, -10.0f});
    ASSERT_TRUE(top_left);
    EXPECT_NEAR(top_left->x, 0.0f, 1e-2f);
    EXPECT_NEAR(top_left->y, 0.0f, 1e-2f);
    EXPECT_FALSE(world_to_viewport(cam, at_origin, proj, {0, 0, 10})) << "behind the camera";
    cam.computed.target_size = {0, 0};
    EXPECT_FALSE(world_to_viewport(cam, at_origin, proj, {0, 0, -10})) << "no target";
}

TEST(Camera, UpdateFollowsTheTarget) {
    App app;
    app.add_plugin(TransformPlugin());
    app.add_plugin(WindowPlugin());
    app.add_plugin(RenderPlugin());
    World& w = app.world();
    Handle<Image> img = w.resource_mut<Assets<Image>>()->add(Image::new_render_target(560, 360));
    Entity to_window = w.spawn(Camera3d{});
    Camera image_camera;
    image_camera.target = RenderTarget::to_image(img, 2.0f);
    Entity to_image = w.spawn(Camera3d{}, image_camera);
    CustomProjection custom;
    custom.clip = glm::mat4(3.0f);
    Camera missing;
    // A null image handle resolves to no target, so the size comes out as 0 x 0.
    missing.target = RenderTarget::to_image(Handle<Image>());
    Entity to_nothing = w.spawn(Camera3d{}, missing, Projection(custom));
    app.update();

    const Camera* c = w.get<Camera>(to_window);
    EXPECT_EQ(c->computed.target_size, glm::uvec2(1280, 720)) << "the default window";
    EXPECT_NEAR(w.get<Projection>(to_window)->perspective()->aspect_ratio, 1280.0f / 720.0f, 1e-6f);
    c = w.get<Camera>(to_image);
    EXPECT_EQ(c->computed.target_size, glm::uvec2(560, 360));
    EXPECT_EQ(c->logical_target_size(), glm::vec2(280, 180));
    EXPECT_NEAR(w.get<Projection>(to_image)->perspective()->aspect_ratio, 560.0f / 360.0f, 1e-6f);
    EXPECT_EQ(w.get<Camera>(to_nothing)->computed.target_size, glm::uvec2(0, 0));
    EXPECT_EQ(std::get<CustomProjection>(w.get<Projection>(to_nothing)->value).clip, glm::mat4(3.0f))
        << "a custom projection is never refitted";

    // A resized window refits the projection in the next frame.
    for (Entity win : Query<Entity, With<PrimaryWindow>>(w)) w.get_mut<Window>(win)->resolution.set(960, 540);
    app.update();
    EXPECT_EQ(w.get<Camera>(to_window)->computed.target_size, glm::uvec2(960, 540));
    EXPECT_TRUE(w.has<GlobalTransform>(to_window)) << "a camera gets a place";
}

TEST(Camera, ExposureOfTheDefaultCamera) {
    // The default gives 1 / (1.2 * 2^9.7), about 0.001; at 0 the power is 1 and 1 / 1.2 remains.
    EXPECT_NEAR(Exposure().exposure(), 1.0 / (1.2 * std::exp2(9.7)), 1e-9);
    EXPECT_NEAR(Exposure{0.0f}.exposure(), 1.0f / 1.2f, 1e-7f);
}

}  // namespace
