// The frame description built from small scenes, with no GPU.
#include "engine/extract.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "engine/fog.hpp"
#include "engine/render.hpp"
#include "engine/shapes.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"

namespace {

using namespace engine;

// A tiny extension: one colour and a scale.
struct TintExt {
    // Uniform 0: a vec4 fills bytes 0 to 15, so scale starts at byte 16, where a test below reads
    // it back.
    glm::vec4 tint{1.0f};
    float scale = 1.0f;
    // Returns the same static object on each call, so its address can stand for the material kind;
    // a test below compares kinds[1] with it.
    static const MaterialExtensionInfo& info() {
        static const MaterialExtensionInfo i{
            "TintExt", {{"tint", UniformType::Vec4}, {"scale", UniformType::Float}}, {"extra"},
            "vec4 material_fragment() { return tint * scale; }"};
        return i;
    }
    // The indices follow the order of the uniforms in info(): 0 is tint, 1 is scale. Reordering
    // one list means reordering the other.
    void write_uniforms(UniformBlockWriter& w) const {
        w.set(0, tint);
        w.set(1, scale);
    }
};

// Sets up an app whose renderer keeps the frame it is given instead of drawing it. A test spawns
// entities through the helpers, calls app.update() to have the frame built, and then reads it
// through frame(), view_of() and seen().
class FrameScene : public ::testing::Test {
protected:
    explicit FrameScene(WindowSettings window = {}) {
        app.add_plugin(TimePlugin());
        app.add_plugin(TransformPlugin());
        app.add_plugin(VisibilityPlugin());
        app.add_plugin(WindowPlugin(std::move(window)));
        app.add_plugin(RenderPlugin());
        app.add_plugin(MaterialPlugin<TintExt>());
        auto backend = std::make_unique<NullRenderer>();
        // The raw pointer is taken before the move, since the app owns the backend afterwards.
        renderer = backend.get();
        app.set_render_backend(std::move(backend));
        quad = meshes().add(rectangle(1, 1));
    }
    World& w() { return app.world(); }
    Assets<Mesh>& meshes() { return *w().resource_ptr<Assets<Mesh>>(); }
    Assets<StandardMaterial>& materials() { return *w().resource_ptr<Assets<StandardMaterial>>(); }
    Handle<StandardMaterial> material(AlphaMode mode = AlphaMode::opaque(), Color c = Color::white()) {
        StandardMaterial m;
        m.alpha_mode = mode;
        m.base_color = c;
        return materials().add(m);
    }
    // The material handle is moved into the component, which then keeps the material alive even
    // when the caller passed a temporary.
    Entity spawn_quad(glm::vec3 at, Handle<StandardMaterial> m) {
        return w().spawn(Mesh3d{quad}, MeshMaterial3d<StandardMaterial>{std::move(m)},
                         Transform::from_translation(at));
    }
    // Unrotated, the camera looks down -z, so from z = 10 it sees quads around the origin.
    Entity spawn_camera(int order = 0, glm::vec3 at = {0, 0, 10}) {
        Camera c;
        c.order = order;
        return w().spawn(Camera3d{}, c, Transform::from_translation(at));
    }
    const Frame& frame() { return renderer->last_frame(); }
    // Null means the camera got no view in this frame, which some tests expect. The pointer goes
    // into the frame's own list of views, so look it up again after another update.
    const FrameView* view_of(Entity camera) {
        for (const FrameView& v : frame().views)
            if (v.camera == camera) return &v;
        return nullptr;
    }
    // The view lists hold indices into frame().draws, not draws themselves; mapping them in order
    // keeps the sort order for the tests to check.
    std::vector<Entity> seen(const FrameView& v, bool transparent = false) {
        std::vector<Entity> out;
        for (std::uint32_t i : transparent ? v.transparent : v.opaque) out.push_back(frame().draws[i].entity);
        return out;
    }

    App app;
    NullRenderer* renderer = nullptr;
    Handle<Mesh> quad;
};

TEST_F(FrameScene, VisibleMeshesReachTheCamera) {
    Entity cam = spawn_camera();
    Handle<StandardMaterial> m = material();
    Entity shown = spawn_quad({0, 0, 0}, m);
    Entity hidden = spawn_quad({1, 0, 0}, m);
    w().insert(hidden, Visibility::Hidden);
    Entity parent_hidden = w().spawn(Transform{}, Visibility::Hidden);
    // The child is not given Visibility::Hidden itself; it must disappear through its parent.
    Entity child = spawn_quad({-1, 0, 0}, m);
    w().set_parent(child, parent_hidden);
    app.update();

    const FrameView* v = view_of(cam);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(seen(*v), std::vector<Entity>{shown});
    EXPECT_EQ(frame().materials.size(), 1u) << "one material shared by the draws";
    EXPECT_EQ(frame().draws.size(), 1u);
    EXPECT_EQ(v->target.size, glm::uvec2(1280, 720));
    // One entry for the standard material and one for TintExt, registered by the fixture's plugin
    // although no mesh here uses it.
    EXPECT_EQ(frame().kinds.size(), 2u);
    EXPECT_EQ(frame().kinds[0], nullptr) << "the standard material comes first";
    EXPECT_EQ(w().resource<RenderStats>()->frames, 1u);
}

TEST_F(FrameScene, RenderLayersHideAnObjectFromOneCamera) {
    Entity plain = spawn_camera(0);
    Entity water_cam = spawn_camera(1);
    // Objects without RenderLayers count as layer 0, so this camera sees ground and water, while
    // the plain one sees ground alone.
    w().insert(water_cam, RenderLayers::layer(0).with(2));
    Entity ground = spawn_quad({0, 0, 0}, material());
    Entity water = spawn_quad({0, 1, 0}, material());
    w().insert(water, RenderLayers::layer(2));
    Entity nowhere = spawn_quad({0, -1, 0}, material());
    w().insert(nowhere, RenderLayers::none());
    app.update();
    std::vector<Entity> a = seen(*view_of(plain)), b = seen(*view_of(water_cam));
    EXPECT_EQ(a, std::vector<Entity>{ground});
    // The two quads are almost equally far away and their order is not the point, so both lists
    // are sorted by entity before comparing.
    std::sort(b.begin(), b.end());
    std::vector<Entity> both{ground, water};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(b, both);
}

TEST_F(FrameScene, CullingAndSortingByDistance) {
    Entity cam = spawn_camera(0, {0, 0, 10});
    Handle<StandardMaterial> solid = material();
    Handle<StandardMaterial> glass = material(AlphaMode::blend());
    Handle<StandardMaterial> glow = material(AlphaMode::add());
    Handle<StandardMaterial> cutout = material(AlphaMode::mask(0.5f));
    Entity far_solid = spawn_quad({0, 0, -5}, solid);
    Entity near_solid = spawn_quad({0, 0, 5}, solid);
    Entity mid_cutout = spawn_quad({0, 0, 0}, cutout);
    Entity far_glass = spawn_quad({0, 0, -3}, glass);
    Entity near_glow = spawn_quad({0, 0, 4}, glow);
    Entity mid_glass = spawn_quad({0, 0, 1}, glass);
    Entity behind = spawn_quad({0, 0, 20}, solid);
    Entity behind_unculled = spawn_quad({0, 0, 30}, glass);
    w().insert(behind_unculled, NoFrustumCulling{});
    app.update();

    const FrameView* v = view_of(cam);
    ASSERT_NE(v, nullptr);
    // From z = 10 the opaque quads are 5, 10 and 15 away. The masked one is sorted among them, not
    // with the blended ones.
    EXPECT_EQ(seen(*v), (std::vector<Entity>{near_solid, mid_cutout, far_solid})) << "front to back";
    // The depths are 13, 9, 6 and -20: the sort uses signed distance along the view. By plain
    // length the quad behind, 20 away, would come first.
    EXPECT_EQ(seen(*v, true), (std::vector<Entity>{far_glass, mid_glass, near_glow, behind_unculled}))
        << "back to front; an unculled mesh behind the camera still comes last";
    const std::vector<Entity> solid_seen = seen(*v);
    EXPECT_EQ(std::count(solid_seen.begin(), solid_seen.end(), behind), 0);
}

TEST_F(FrameScene, ViewsInCameraOrderWithTheirSettings) {
    w().insert_resource(ClearColor{Color::srgb(0.5f, 0.5f, 0.5f)});
    w().insert_resource(AmbientLight{Color::white(), 150.0f});
    Handle<Image> target = w().resource_mut<Assets<Image>>()->add(Image::new_render_target(64, 32));

    Entity last = spawn_camera(5);
    w().get_mut<Camera>(last)->clear_color = ClearColorConfig::none();
    Entity first = spawn_camera(-10);
    Camera img_cam;
    img_cam.order = -10;
    img_cam.target = RenderTarget::to_image(target);
    img_cam.clear_color = ClearColorConfig::custom(Color::srgba(0.02f, 0.02f, 0.05f, 0.85f));
    // This replaces the whole Camera component, so the order of -10 had to be set again in
    // img_cam.
    w().insert(first, img_cam);
    w().insert(first, Msaa{1});
    w().insert(first, Tonemapping::None);
    // Shares order 0 with middle but is switched off, so three views are expected from four
    // cameras.
    Entity inactive = spawn_camera(0);
    w().get_mut<Camera>(inactive)->is_active = false;
    Entity middle = spawn_camera(0);
    DistanceFog fog;
    fog.color = Color::srgb(1, 1, 1);
    fog.start = 3500;
    fog.end = 16000;
    w().insert(middle, fog);
    Bloom bloom;
    bloom.intensity = 0.12f;
    w().insert(middle, bloom);
    w().insert(middle, ColorGrading{0.0f, 1.12f});
    // The light looks straight down, so z serves as up; the usual y axis would be parallel to the
    // view direction and give no orientation.
    Entity sun = w().spawn(DirectionalLight{Color::white(), 9000.0f},
                           Transform{}.looking_at({0, -1, 0}, {0, 0, 1}));
    Entity layer1_light = w().spawn(DirectionalLight{Color::linear(1, 0, 0), 5.0f}, RenderLayers::layer(1));
    (void)sun;
    (void)layer1_light;
    app.update();

    ASSERT_EQ(frame().views.size(), 3u);
    EXPECT_EQ(frame().views[0].camera, first);
    EXPECT_EQ(frame().views[1].camera, middle);
    EXPECT_EQ(frame().views[2].camera, last);

    const FrameView& a = frame().views[0];
    EXPECT_EQ(a.target.kind, RenderTarget::Kind::Image);
    EXPECT_EQ(a.target.image, target.id());
    EXPECT_EQ(a.target.size, glm::uvec2(64, 32));
    EXPECT_EQ(a.msaa, 1u);
    EXPECT_EQ(a.tonemapping, Tonemapping::None);
    ASSERT_TRUE(a.clear_color);
    EXPECT_NEAR(a.clear_color->a, 0.85f, 1e-6f);
    // Clear colours reach the frame in linear light: blue goes through the sRGB curve, alpha stays
    // 0.85.
    EXPECT_NEAR(a.clear_color->b, srgb_to_linear(0.05f), 1e-6f);

    const FrameView& b = frame().views[1];
    EXPECT_EQ(b.msaa, 4u) << "four samples unless the camera says otherwise";
    ASSERT_TRUE(b.clear_color);
    EXPECT_NEAR(b.clear_color->r, srgb_to_linear(0.5f), 1e-6f);
    ASSERT_TRUE(b.fog);
    EXPECT_EQ(b.fog->start, 3500.0f);
    EXPECT_EQ(b.fog->end, 16000.0f);
    ASSERT_TRUE(b.bloom);
    EXPECT_EQ(b.bloom->intensity, 0.12f);
    EXPECT_EQ(b.color_grading.post_saturation, 1.12f);
    ASSERT_TRUE(b.light) << "the layer-0 light, not the layer-1 one";
    EXPECT_NEAR(b.light->illuminance.r, 9000.0f, 1e-3f);
    EXPECT_NEAR(b.light->direction.y, 1.0f, 1e-5f) << "towards the light, which shines down";
    EXPECT_NEAR(b.ambient.g, 150.0f, 1e-3f);
    EXPECT_NEAR(b.exposure, Exposure().exposure(), 1e-9f);

    EXPECT_FALSE(frame().views[2].clear_color) << "draws over what came before";
}

TEST_F(FrameScene, MaterialsAreConvertedOncePerFrame) {
    Entity cam = spawn_camera();
    StandardMaterial base;
    base.base_color = Color::srgba(0.5f, 0.25f, 1.0f, 0.5f);
    base.emissive = glm::vec4(6, 3, 0, 1);
    base.unlit = true;
    base.cull_mode.reset();
    base.fog_enabled = false;
    base.depth_bias = 20.0f;
    base.uv_transform = uv_translation({0, -0.25f});
    Handle<StandardMaterial> std_mat = materials().add(base);
    Handle<Image> extra = w().resource_mut<Assets<Image>>()->add(Image::new_render_target(4, 4));
    auto& ext_store = *w().resource_ptr<Assets<ExtendedMaterial<TintExt>>>();
    Handle<ExtendedMaterial<TintExt>> ext = ext_store.add({base, TintExt{{0.25f, 0.5f, 0.75f, 1.0f}, 2.0f}});
    Entity a = spawn_quad({0, 0, 0}, std_mat);
    Entity b = w().spawn(Mesh3d{quad}, MeshMaterial3d<ExtendedMaterial<TintExt>>{ext},
                         Transform::from_xyz(0, 1, 0));
    (void)cam;
    (void)a;
    (void)b;
    (void)extra;
    app.update();

    ASSERT_EQ(frame().materials.size(), 2u);
    const FrameMaterial& s = frame().materials[0];
    EXPECT_EQ(s.kind, 0u);
    EXPECT_NEAR(s.base_color.r, 0.2140411f, 1e-6f);
    EXPECT_EQ(s.base_color.a, 0.5f);
    EXPECT_EQ(s.emissive, glm::vec4(6, 3, 0, 1));
    EXPECT_TRUE(s.unlit);
    EXPECT_FALSE(s.cull_mode);
    EXPECT_FALSE(s.fog_enabled);
    EXPECT_EQ(s.depth_bias, 20.0f);
    EXPECT_EQ(s.uv_transform[2], glm::vec3(0, -0.25f, 1));
    EXPECT_TRUE(s.extension_uniforms.empty());

    const FrameMaterial& e = frame().materials[1];
    EXPECT_EQ(e.kind, 1u);
    ASSERT_EQ(frame().kinds[1], &TintExt::info());
    // The vec4 takes 16 bytes and the float 4; 20 is rounded up to a multiple of 16, giving 32.
    ASSERT_EQ(e.extension_uniforms.size(), 32u);
    float scale;
    // The block is raw bytes, so the float is copied out instead of being read through a cast
    // pointer.
    std::memcpy(&scale, e.extension_uniforms.data() + 16, 4);
    EXPECT_EQ(scale, 2.0f);
    ASSERT_EQ(e.extension_textures.size(), 1u) << "one slot per declared texture";
    EXPECT_TRUE(e.extension_textures[0].is_null()) << "no texture given: the renderer binds white";
}

TEST_F(FrameScene, MissingAssetsAndTargetsDrawNothing) {
    Entity cam = spawn_camera();
    Camera lost;
    lost.target = RenderTarget::to_image(Handle<Image>());
    Entity lost_cam = w().spawn(Camera3d{}, lost);
    Entity no_mesh = w().spawn(Mesh3d{}, MeshMaterial3d<StandardMaterial>{material()}, Transform{});
    Entity no_material = w().spawn(Mesh3d{quad}, MeshMaterial3d<StandardMaterial>{}, Transform{});
    // Added to the store, so its handle is valid, unlike the null ones above; having no vertices,
    // it has to be skipped as well.
    Mesh empty;
    Entity empty_mesh = w().spawn(Mesh3d{meshes().add(empty)}, MeshMaterial3d<StandardMaterial>{material()},
                                  Transform{});
    (void)no_mesh;
    (void)no_material;
    (void)empty_mesh;
    app.update();
    EXPECT_NE(view_of(cam), nullptr);
    EXPECT_EQ(view_of(lost_cam), nullptr);
    EXPECT_TRUE(frame().draws.empty());
}

TEST_F(FrameScene, HooksAddInterfaceQuadsAndScreenshotsNeedAGpu) {
    spawn_camera();
    w().resource_mut<FrameExtractHooks>()->hooks.push_back([](World&, Frame& f) {
        FrameTarget window;
        window.size = {1280, 720};
        UiQuad q;
        q.rect = {10, 10, 100, 20};
        f.ui_for(window).quads.push_back(q);
        q.rect = {10, 40, 100, 20};
        // ui_for is asked twice for the same target and gives back the same list, so the frame
        // ends with one entry of two quads.
        f.ui_for(window).quads.push_back(q);
    });
    // This queues the request. With no GPU the update still answers it, with an event that is not
    // ok, and clears it from pending.
    w().resource_mut<Screenshots>()->save(RenderTarget::window(), "shot.png");
    app.update();
    ASSERT_EQ(frame().ui.size(), 1u);
    EXPECT_EQ(frame().ui[0].quads.size(), 2u);
    const auto* saved = w().resource<Events<ScreenshotSaved>>();
    ASSERT_EQ(saved->since(0).size(), 1u);
    EXPECT_FALSE(saved->since(0).begin()->ok());
    EXPECT_TRUE(w().resource<Screenshots>()->pending.empty());
}

// A camera with a projection of its own (an oblique near plane, say) culls
// with that matrix and its own far distance.
TEST_F(FrameScene, CustomProjectionCullsWithItsOwnFrustum) {
    PerspectiveProjection base;
    // Same ratio as the default window, so the refit in the camera update leaves wide with the
    // values custom.clip is built from.
    base.fov = 1.0f;
    base.aspect_ratio = 1280.0f / 720.0f;
    base.near = 1.0f;
    base.far = 50.0f;
    Entity wide = spawn_camera(0, {0, 0, 10});
    w().insert(wide, Projection(base));
    CustomProjection custom;
    // In glm [3][2] is the constant part of clip z, and w is the distance, so with 5 there depth
    // is 5 / distance. At 3 away that is 1.67, beyond the near limit of 1 and clipped; at 10 away
    // it is 0.5.
    custom.clip = base.clip_from_view();
    // Everything nearer than 5 along the view is clipped: a near plane at 5.
    custom.clip[3][2] = 5.0f;
    // The matrix has no far plane, so this value is what cuts off the quad 35 away; wide reaches
    // 50 and keeps it.
    custom.far = 20.0f;
    Entity clipped = spawn_camera(1, {0, 0, 10});
    w().insert(clipped, Projection(custom));
    Handle<StandardMaterial> m = material();
    Entity close = spawn_quad({0, 0, 7}, m);     // 3 away
    Entity middle = spawn_quad({0, 0, 0}, m);    // 10 away
    Entity distant = spawn_quad({0, 0, -25}, m); // 35 away
    app.update();
    std::vector<Entity> a = seen(*view_of(wide)), b = seen(*view_of(clipped));
    EXPECT_EQ(a, (std::vector<Entity>{close, middle, distant}));
    EXPECT_EQ(b, std::vector<Entity>{middle});
    EXPECT_EQ(view_of(clipped)->far, 20.0f);
    EXPECT_EQ(std::get<CustomProjection>(w().get<Projection>(clipped)->value).clip[3][2], 5.0f)
        << "the camera update leaves a custom projection alone";
}

class WindowlessScene : public FrameScene {
protected:
    // No window is made, and DontExit keeps the app from ending for lack of one.
    WindowlessScene() : FrameScene(WindowSettings{std::nullopt, ExitCondition::DontExit}) {}
};

TEST_F(WindowlessScene, OnlyImageTargetsAreDrawn) {
    // Targets the window by default, so without one it gets no view, while the image camera still
    // does.
    Entity to_window = spawn_camera();
    Handle<Image> img = w().resource_mut<Assets<Image>>()->add(Image::new_render_target(1280, 720));
    Camera c;
    c.target = RenderTarget::to_image(img);
    Entity to_image = w().spawn(Camera3d{}, c, Transform::from_xyz(0, 0, 10));
    spawn_quad({0, 0, 0}, material());
    // More than one update, so an exit caused by the missing window would have time to show.
    for (int i = 0; i < 3; ++i) app.update();
    EXPECT_EQ(view_of(to_window), nullptr);
    ASSERT_NE(view_of(to_image), nullptr);
    EXPECT_EQ(view_of(to_image)->opaque.size(), 1u);
    EXPECT_FALSE(app.exit_code()) << "no window, and the app keeps running";
}

}  // namespace
