/*
 * Checks the mirrored camera that draws the water's reflection, first as plain functions and then
 * as systems in a small app. The view camera's transform is reflected in the plane y = 0, and its
 * projection gets a near plane lying on the water. The update system puts both on the reflection
 * camera, stores the resulting world-to-clip matrix in WaterReflection and copies it with an
 * on/off value into the water material. That system runs each frame but re-renders less often, so
 * what it keeps between frames matters to the later tests.
 */
#include "game/water/reflection_camera.hpp"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "game/game_test_app.hpp"

#include "engine/render.hpp"
#include "engine/transform.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::game::water;
using game::Screen;

constexpr float eps = 1e-4f;

void expect_vec_near(const glm::vec3& got, const glm::vec3& want, float tolerance = eps) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

// The one view projection used below. Its far distance of 5000 is what the mirrored projection has
// to hand on.
engine::PerspectiveProjection view_perspective() {
    engine::PerspectiveProjection p;
    p.fov = 1.2f;
    p.aspect_ratio = 16.0f / 9.0f;
    p.near = 0.5f;
    p.far = 5000.0f;
    return p;
}

TEST(MirrorTransform, ReflectsPositionAndViewInTheWater) {
    struct Case {
        const char* name;
        glm::vec3 eye;
        glm::vec3 target;
    };
    const Case cases[] = {
        {"looking down at the water", {3, 8, -2}, {0, 0, 0}},
        {"looking level", {-40, 25, 10}, {60, 25, 10}},
        {"looking up", {0, 5, 0}, {10, 30, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::Transform view = engine::Transform::from_translation(c.eye).looking_at(c.target, {0, 1, 0});
        const engine::Transform m = mirror_transform(view);
        // The water is the plane y = 0, so the eye (3, 8, -2) must land at (3, -8, -2).
        expect_vec_near(m.translation, {c.eye.x, -c.eye.y, c.eye.z});
        const glm::vec3 f = view.rotation * glm::vec3(0, 0, -1);
        const glm::vec3 u = view.rotation * glm::vec3(0, 1, 0);
        // Forward and up are reflected by negating y. Right is left out on purpose: a rotation
        // cannot hold a reflection, so with these two axes reflected the third comes out opposite
        // to its mirror image.
        expect_vec_near(m.rotation * glm::vec3(0, 0, -1), {f.x, -f.y, f.z});
        expect_vec_near(m.rotation * glm::vec3(0, 1, 0), {u.x, -u.y, u.z});
        // The mirroring must not hide in a negative scale.
        expect_vec_near(m.scale, glm::vec3(1.0f));
    }
}

// Depth (z / w) and w of a world point through the mirrored camera.
glm::vec2 depth_of(const glm::mat4& clip, const glm::mat4& world_from_view, const glm::vec3& point) {
    const glm::vec4 h = clip * glm::inverse(world_from_view) * glm::vec4(point, 1.0f);
    // Dividing by w gives the depth. The w is returned as well, because the depth means little for
    // a point behind the camera.
    return {h.z / h.w, h.w};
}

TEST(MirrorProjection, WaterPlaneBecomesTheNearPlane) {
    const engine::Transform view =
        engine::Transform::from_xyz(0, 12, 30).looking_at(glm::vec3(0, 0, -20), glm::vec3(0, 1, 0));
    const engine::Transform mirrored = mirror_transform(view);
    // The eye at y = 12 is mirrored to y = -12, so this camera looks up through the water from
    // below.
    const glm::mat4 world_from_view = mirrored.compute_matrix();
    const glm::mat4 p = view_perspective().clip_from_view();
    const glm::mat4 clip = mirror_clip_from_view(p, world_from_view);

    struct Case {
        const char* name;
        glm::vec3 point;
        float min_depth, max_depth;
    };
    // The clip plane lies slightly above the water, at y = 0.1. Points on it must get depth 1 near
    // and far alike, and points above it 0 to 1. The point at y = -5 lies between the camera and
    // the water and would block the reflection if it were not clipped.
    const Case cases[] = {
        // Depth 1 is the near plane; more than 1 is clipped away.
        {"on the clip plane", {4, 0.1f, -15}, 1.0f - 1e-3f, 1.0f + 1e-3f},
        {"on the clip plane, far off", {-30, 0.1f, -400}, 1.0f - 1e-3f, 1.0f + 1e-3f},
        {"above the water", {0, 20, -60}, 0.0f, 1.0f},
        {"high above, far", {100, 300, -2000}, 0.0f, 1.0f},
        {"below the water", {0, -5, -40}, 1.0f, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec2 d = depth_of(clip, world_from_view, c.point);
        EXPECT_GT(d.y, 0.0f) << "in front of the camera";
        EXPECT_GE(d.x, c.min_depth);
        EXPECT_LE(d.x, c.max_depth);
    }
    // Only the depth row changes: the picture is the view camera's.
    for (int col = 0; col < 4; ++col) {
        // Rows 0, 1 and 3 give x, y and w, so screen positions are untouched. The equality is
        // exact because these entries are copied, not computed anew. glm indexes by column first.
        for (int row : {0, 1, 3}) EXPECT_EQ(clip[col][row], p[col][row]) << col << ", " << row;
    }
}

TEST(MirrorProjection, GrazingPlaneKeepsTheProjection) {
    // A square view (f = 1) pitched down 45 degrees sees the plane's normal
    // at (0, cos, sin) in view space, where the oblique divisor is zero.
    engine::PerspectiveProjection square = view_perspective();
    // A 90 degree field of view makes f = 1 / tan(45 degrees) = 1.
    square.fov = std::numbers::pi_v<float> / 2.0f;
    square.aspect_ratio = 1.0f;
    // The height 0.1 puts the camera on the clip plane itself. Pitched by 45 degrees, the plane
    // runs along the top edge of the view: 0.707 * 1 + 0.707 * -1 = 0. A division by that would
    // fill the depth row with unusable values, so the matrix must come back unchanged.
    engine::Transform camera = engine::Transform::from_xyz(0, 0.1f, 0);
    camera.rotate_x(-std::numbers::pi_v<float> / 4.0f);
    const glm::mat4 p = square.clip_from_view();
    const glm::mat4 clip = mirror_clip_from_view(p, camera.compute_matrix());
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) EXPECT_EQ(clip[col][row], p[col][row]) << col << ", " << row;
}

TEST(MirrorProjection, ProjectionKeepsItsMatrixAndFarDistance) {
    // The diagonal matrix of twos has nothing to do with the base projection, so finding it again
    // shows that it is stored and not rebuilt from the base. The far distance does come from the
    // base.
    MirrorProjection m{view_perspective(), glm::mat4(2.0f)};
    engine::Projection p = m.projection();
    EXPECT_EQ(p.clip_from_view(), glm::mat4(2.0f));
    EXPECT_EQ(p.far(), 5000.0f);
    EXPECT_EQ(p.perspective(), nullptr) << "the engine never refits it to the target";
    // A search from position 0 that returns 0 means the text starts with this prefix.
    EXPECT_EQ(m.debug_text().rfind("MirrorProjection { base: ", 0), 0u);
}

// Throws on failure because GoogleTest's ASSERT macros return without a value and cannot be used
// in a function that returns one. The exception makes the calling test fail.
game::ServerConnection fresh_connection() {
    auto transport = network::ClientTransport::bind();
    if (!transport.ok()) throw std::runtime_error(transport.error().short_form());
    return game::ServerConnection(network::ClientSession(std::move(transport).value()));
}

TEST(Reflections, OnlyOnTheSeaCourseOnMenuAndRace) {
    struct Case {
        const char* name;
        Screen screen;
        std::uint64_t course;
        bool performance;
        bool on;
    };
    const Case cases[] = {
        {"race on the sea", Screen::Race, 23, false, true},
        {"menu on the sea", Screen::Menu, 23, false, true},
        {"loading screen", Screen::Loading, 23, false, false},
        {"restart", Screen::Restart, 23, false, false},
        {"another course", Screen::Race, 22, false, false},
        {"a cartridge course", Screen::Race, 0, false, false},
        {"performance mode", Screen::Race, 23, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing network client and one without a connection must give the same answer.
        EXPECT_EQ(reflections_enabled(c.screen, c.course, c.performance, nullptr), c.on);
        game::NetworkClient offline;
        EXPECT_EQ(reflections_enabled(c.screen, c.course, c.performance, &offline), c.on);
    }
}

TEST(Reflections, OffInALobbyUntilTheRaceLaunches) {
    game::NetworkClient client;
    client.connection.emplace(fresh_connection());
    EXPECT_TRUE(reflections_enabled(Screen::Race, 23, false, &client)) << "connected, no lobby";
    // The client is changed step by step: a connection alone leaves reflections on, a lobby turns
    // them off, and its launch turns them on again. The menu is not the reason for the middle
    // result, since the table above has them on there.
    client.connection->session.lobby.emplace();
    EXPECT_FALSE(reflections_enabled(Screen::Menu, 23, false, &client)) << "waiting in the lobby";
    client.connection->session.lobby->launched = true;
    EXPECT_TRUE(reflections_enabled(Screen::Race, 23, false, &client)) << "launched";
}

// An app with the reflection systems alone, a menu camera and one water
// material; the frame time is set before each frame.
class ReflectionApp : public ::testing::Test {
protected:
    void SetUp() override {
        game_test::add_scene_basics(app);
        app.add_plugin(engine::MaterialPlugin<WaterExt>());
        app.init_state(Screen::Menu);
        // Course 23 with default settings means reflections are on unless a test changes
        // something.
        app.insert_resource(game::RaceRequest{std::nullopt, 23});
        app.insert_resource(game::GameSettings{});
        // Runs in the first frame, so the reflection camera does not exist before frame() has been
        // called once.
        app.add_systems(engine::Startup, ENGINE_SYSTEM(spawn_reflection_camera));
        app.add_systems(engine::Update, ENGINE_SYSTEM(update_reflection_camera));
        view = w().spawn(engine::Camera3d{}, engine::Projection(view_perspective()),
                         engine::Transform::from_xyz(0, 20, 50).looking_at(glm::vec3(0.0f), {0, 1, 0}),
                         game::MenuCam{});
        material = w().resource_mut<engine::Assets<WaterMaterial>>()->add(WaterMaterial{});
    }
    engine::World& w() { return app.world(); }
    // One frame of `dt` seconds; whether the reflection camera renders in it.
    bool frame(float dt) {
        // The time is set before the update, so the re-render timer sees dt in this very frame.
        game_test::step_time(app, dt);
        engine::Query<const engine::Camera, engine::With<ReflectionCam>> q(w());
        auto cam = q.single();
        EXPECT_TRUE(cam);
        return cam && (*cam).is_active;
    }
    // Reads the material anew at each call and so shows what the last frame wrote.
    const WaterParams& params() { return w().resource<engine::Assets<WaterMaterial>>()->get(material)->extension.params; }

    engine::App app;
    engine::Entity view;
    engine::Handle<WaterMaterial> material;
};

TEST_F(ReflectionApp, SpawnsAnInactiveCameraRenderingLayerZeroIntoAHalfFloatImage) {
    // Another course is chosen before the first frame. Camera and image must be created all the
    // same, so that switching on later needs no setup.
    w().resource_mut<game::RaceRequest>()->course = 22;
    EXPECT_FALSE(frame(1.0f / 60.0f));
    engine::Query<const engine::Camera, const engine::RenderLayers, const engine::Tonemapping, const engine::Msaa,
                  engine::With<ReflectionCam>>
        q(w());
    auto found = q.single();
    ASSERT_TRUE(found);
    auto [camera, layers, tonemapping, msaa] = *found;
    EXPECT_EQ(camera.order, -10);
    EXPECT_EQ(layers, engine::RenderLayers::layer(0));
    // No tone mapping together with a half-float image keeps bright values unmapped in the
    // reflection.
    EXPECT_EQ(tonemapping, engine::Tonemapping::None);
    EXPECT_EQ(msaa.samples, 1u);
    const WaterReflection* r = w().resource<WaterReflection>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(camera.target, engine::RenderTarget::to_image(r->image, 1.0f));
    const engine::Image* image = w().resource<engine::Assets<engine::Image>>()->get(r->image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, reflection_size);
    EXPECT_EQ(image->height, reflection_size);
    EXPECT_EQ(image->format, engine::TextureFormat::Rgba16Float);
    EXPECT_TRUE(image->render_target);
    // No re-render has happened yet, so the matrix is still the identity.
    EXPECT_EQ(r->matrix, glm::mat4(1.0f));
    EXPECT_FALSE(r->enabled);
    EXPECT_EQ(params().reflection, glm::vec4(0.0f)) << "off on another course";
}

TEST_F(ReflectionApp, RerendersAtMostEveryFiftiethOfASecond) {
    struct Case {
        const char* name;
        float fps;
        int period;  // frames from one re-render to the next
    };
    // At 144 fps seven frames last 48.6 ms and eight 55.6 ms, while one frame at 20 fps lasts 50
    // ms and is enough. The wait starts afresh at each re-render: if the surplus were carried
    // over, the second one at 144 fps would not fall on frame 16.
    const Case cases[] = {{"144 fps", 144.0f, 8}, {"20 fps", 20.0f, 1}, {"10 fps", 10.0f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Off for a frame, so that each case starts by switching on.
        w().resource_mut<game::GameSettings>()->performance = true;
        frame(1.0f / c.fps);
        w().resource_mut<game::GameSettings>()->performance = false;
        for (int k = 0; k < 20; ++k) {
            EXPECT_EQ(frame(1.0f / c.fps), k % c.period == 0) << "frame " << k;
            // Between re-renders the water keeps showing the stored image, so the reflection stays
            // on and the matrix stays the one that image was drawn with.
            EXPECT_EQ(params().reflection, glm::vec4(1, 0, 0, 0));
            EXPECT_EQ(params().reflection_matrix, w().resource<WaterReflection>()->matrix);
        }
    }
}

TEST_F(ReflectionApp, SwitchingOnRerendersWhateverTheTimer) {
    // The first frame counts as switching on and renders after just 1 ms.
    EXPECT_TRUE(frame(0.001f));
    w().resource_mut<game::GameSettings>()->performance = true;
    EXPECT_FALSE(frame(0.001f));
    EXPECT_EQ(params().reflection.x, 0.0f);
    w().resource_mut<game::GameSettings>()->performance = false;
    EXPECT_TRUE(frame(0.001f)) << "on again after 2 ms";
    // One more millisecond without a switch is not enough; the timer applies again.
    EXPECT_FALSE(frame(0.001f));
}

TEST_F(ReflectionApp, OffOnTheLoadingScreen) {
    EXPECT_TRUE(frame(0.1f));
    w().resource_mut<engine::NextState<Screen>>()->set(Screen::Loading);
    // The steps of 0.1 s are long enough for the timer, so the screen is what keeps the camera
    // off.
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(frame(0.1f));
    EXPECT_EQ(params().reflection.x, 0.0f);
}

TEST_F(ReflectionApp, PlacesTheMirroredCameraAndItsMatrix) {
    ASSERT_TRUE(frame(0.02f));
    const engine::Transform view_transform = *w().get<engine::Transform>(view);
    engine::Query<const engine::Transform, const engine::Projection, const MirrorProjection, engine::With<ReflectionCam>>
        q(w());
    auto found = q.single();
    ASSERT_TRUE(found);
    auto [transform, projection, mirror] = *found;
    const engine::Transform want = mirror_transform(view_transform);
    expect_vec_near(transform.translation, want.translation);
    // The expected matrix is built from the plain functions tested above, so this checks how the
    // system joins them. The projection must match exactly.
    const glm::mat4 clip = mirror_clip_from_view(view_perspective().clip_from_view(), want.compute_matrix());
    EXPECT_EQ(projection.clip_from_view(), clip);
    EXPECT_EQ(projection.far(), 5000.0f);
    EXPECT_EQ(mirror.base.fov, view_perspective().fov);
    // World to clip through the mirrored camera, by which the water finds its place in the image.
    // The inverse may be computed along another path, hence the tolerance.
    const glm::mat4 matrix = clip * glm::inverse(transform.compute_matrix());
    const glm::mat4& got = w().resource<WaterReflection>()->matrix;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], matrix[c][r], 1e-4f);
    EXPECT_EQ(params().reflection_matrix, got);
}

TEST_F(ReflectionApp, ViewWithoutPerspectiveLeavesTheReflectionOnButStale) {
    *w().get_mut<engine::Projection>(view) = engine::Projection(engine::CustomProjection{});
    for (int k = 0; k < 4; ++k) {
        // Each frame is long enough for a re-render, so the camera stays inactive because of the
        // projection. The material still says on, and the matrix keeps its first value.
        EXPECT_FALSE(frame(0.1f));
        EXPECT_EQ(params().reflection, glm::vec4(1, 0, 0, 0));
    }
    EXPECT_EQ(w().resource<WaterReflection>()->matrix, glm::mat4(1.0f));
}

}  // namespace
