// The interface plugin with no GPU: nodes laid out in their camera's target,
// the drawing order, buttons answering the mouse and the quads handed to
// the renderer.
#include "engine/ui.hpp"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "engine/input.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace {

using namespace engine;

struct Clicks {
    int count = 0;
};

// Counts buttons that changed to Pressed, as a game system would.
void count_clicks(Query<Ref<Interaction>, With<Button>> buttons, ResMut<Clicks> clicks) {
    for (Ref<Interaction> i : buttons)
        if (i.is_changed() && *i == Interaction::Pressed) ++clicks->count;
}

// A primary window of 800 x 600 logical pixels at the given scale factor,
// and a camera of it that the interface uses.
class UiApp {
public:
    explicit UiApp(float scale_factor = 1.0f) {
        Window window;
        window.resolution.set_scale_factor_override(scale_factor);
        window.resolution.set(800, 600);
        app.add_plugin(TimePlugin());
        app.add_plugin(TransformPlugin());
        app.add_plugin(VisibilityPlugin());
        app.add_plugin(InputPlugin());
        app.add_plugin(WindowPlugin(WindowSettings{window, ExitCondition::DontExit}));
        app.add_plugin(RenderPlugin());
        app.add_plugin(UiPlugin());
        app.init_resource<Clicks>();
        app.add_systems(Update, count_clicks);
        auto backend = std::make_unique<NullRenderer>();
        renderer = backend.get();
        app.set_render_backend(std::move(backend));
        camera = w().spawn(Camera3d{}, IsDefaultUiCamera{});
    }

    World& w() { return app.world(); }
    Entity window() {
        for (Entity e : Query<Entity, With<PrimaryWindow>>(w())) return e;
        return {};
    }
    // One frame with the cursor (logical pixels) and the left button.
    void frame(std::optional<glm::vec2> cursor = std::nullopt, bool held = false) {
        ButtonInput<MouseButton>& mouse = *w().resource_ptr<ButtonInput<MouseButton>>();
        mouse.clear();
        if (held) {
            mouse.press(MouseButton::Left);
        } else {
            mouse.release(MouseButton::Left);
        }
        w().get_mut<Window>(window())->cursor_position = cursor;
        app.update();
    }
    const ComputedUiNode& node(Entity e) { return *w().get<ComputedUiNode>(e); }
    glm::vec4 rect(Entity e) { return {node(e).position, node(e).size}; }
    Entity panel(UiNode style, Entity parent = {}) {
        Entity e = w().spawn(style);
        if (!parent.is_null()) w().set_parent(e, parent);
        return e;
    }
    Entity text(std::string value, float size, Entity parent = {}, UiNode style = {}) {
        Entity e = w().spawn(style, Text(std::move(value)), TextFont{{}, size});
        if (!parent.is_null()) w().set_parent(e, parent);
        return e;
    }
    Interaction interaction(Entity e) { return *w().get<Interaction>(e); }
    int clicks() { return w().resource<Clicks>()->count; }
    const std::vector<Entity>& stack() { return w().resource<UiStack>()->order; }

    App app;
    NullRenderer* renderer = nullptr;
    Entity camera;
};

class UiScene : public ::testing::Test, public UiApp {};

UiNode absolute_box(float left, float top, float width, float height) {
    UiNode n;
    n.position_type = PositionType::Absolute;
    n.left = Val::px(left);
    n.top = Val::px(top);
    n.width = Val::px(width);
    n.height = Val::px(height);
    return n;
}

// The menu's right column stays 560 interface pixels wide whatever the
// window, the scale factor and the interface scale; physical pixels follow
// both scales.
TEST(UiScales, RightColumnInPhysicalPixels) {
    struct Case {
        float scale_factor, ui_scale;
        glm::vec4 right;  // physical x, y, width
        float left_width;
    };
    const Case cases[] = {
        {1, 1, {200, 40, 560, 0}, 360},
        {2, 1, {400, 80, 1120, 0}, 720},   // the same layout on twice the pixels
        {1, 2, {-400, 80, 1120, 0}, 320},  // 400 interface pixels across: the column sticks out left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale_factor * 10 + c.ui_scale);
        UiApp s(c.scale_factor);
        s.w().insert_resource(UiScale{c.ui_scale});
        UiNode root;
        root.width = root.height = Val::percent(100);
        root.padding = UiRect::all(Val::px(40));
        root.justify_content = JustifyContent::SpaceBetween;
        const Entity menu = s.panel(root);
        UiNode left;
        left.width = Val::percent(50);
        left.max_width = Val::px(620);
        const Entity left_column = s.panel(left, menu);
        UiNode right;
        right.position_type = PositionType::Absolute;
        right.right = right.top = Val::px(40);
        right.width = right.min_width = right.max_width = Val::px(560);
        right.flex_shrink = 0;
        const Entity right_column = s.panel(right, menu);
        s.frame();
        EXPECT_EQ(s.node(right_column).position, glm::vec2(c.right.x, c.right.y));
        EXPECT_EQ(s.node(right_column).size.x, c.right.z);
        EXPECT_EQ(s.node(right_column).ui_size().x, 560.0f);
        EXPECT_EQ(s.node(left_column).size.x, c.left_width);
        EXPECT_EQ(s.node(menu).size, glm::vec2(800, 600) * c.scale_factor);
    }
}

// Texts take the size of their glyphs: 0.6 em a character, rounded to
// whole pixels at the physical size, and 1.2 em a line.
TEST_F(UiScene, TextNodesSizedByTheFont) {
    UiNode button;
    button.position_type = PositionType::Absolute;
    button.padding = UiRect::axes(Val::px(24), Val::px(10));
    const Entity settings = w().spawn(button, Button{}, BackgroundColor{Color::srgb(0.1f, 0.15f, 0.25f)});
    const Entity label = text("Settings  [F1]", 24, settings);
    UiNode narrow = absolute_box(0, 100, 100, 0);
    narrow.height = Val::automatic();
    const Entity wrapped = text("one two three", 20, {}, narrow);
    frame();
    EXPECT_EQ(rect(label), glm::vec4(24, 10, 14 * 14, 29)) << "14 characters of 14 px; 28.8 px high";
    EXPECT_EQ(rect(settings), glm::vec4(0, 0, 14 * 14 + 48, 49));
    EXPECT_EQ(w().get<ComputedText>(label)->line_count(), 1u);
    EXPECT_EQ(rect(wrapped), glm::vec4(0, 100, 100, 48)) << "\"one two\" then \"three\": 8 characters of 12 px fit";
    EXPECT_EQ(w().get<ComputedText>(wrapped)->line_count(), 2u);
}

// A click on a button reports it pressed for exactly one frame, however
// long the button is held; clicks elsewhere, on a covered button or on a
// hidden one do nothing.
TEST_F(UiScene, ButtonPressedForOneFrame) {
    const Entity button = w().spawn(absolute_box(100, 100, 200, 50), Button{});
    const Entity label = text("OK", 20, button);  // text over the button lets the pointer through
    frame();  // laid out
    ASSERT_EQ(rect(button), glm::vec4(100, 100, 200, 50));
    EXPECT_EQ(interaction(button), Interaction::None);

    frame(glm::vec2(150, 120));
    EXPECT_EQ(interaction(button), Interaction::Hovered);
    frame(glm::vec2(105, 105), true);  // over the label, which lies on the button
    EXPECT_EQ(interaction(button), Interaction::Pressed);
    EXPECT_EQ(clicks(), 1);
    for (int k = 0; k < 3; ++k) frame(glm::vec2(150, 120), true);
    frame(glm::vec2(700, 500), true);  // dragged off while held: still pressed
    EXPECT_EQ(interaction(button), Interaction::Pressed);
    EXPECT_EQ(clicks(), 1) << "held, not pressed again";
    frame(glm::vec2(700, 500));
    EXPECT_EQ(interaction(button), Interaction::None) << "released away from it";
    frame(glm::vec2(299, 149), true);  // the last pixel inside
    EXPECT_EQ(clicks(), 2);
    frame(glm::vec2(299, 149));
    EXPECT_EQ(interaction(button), Interaction::Hovered);
    frame(glm::vec2(300, 150), true);  // just outside
    EXPECT_EQ(clicks(), 2);
    frame(std::nullopt, false);
    EXPECT_EQ(interaction(button), Interaction::None) << "no cursor";
    (void)label;

    // A panel stacked over the button takes the click once it blocks.
    UiNode over = absolute_box(0, 0, 800, 600);
    const Entity cover = w().spawn(over, ZIndex{1});
    frame();
    frame(glm::vec2(150, 120), true);
    EXPECT_EQ(clicks(), 3) << "a plain node lets the pointer through";
    frame();
    w().insert(cover, FocusPolicy::Block);
    frame(glm::vec2(150, 120), true);
    EXPECT_EQ(clicks(), 3);
    EXPECT_EQ(interaction(button), Interaction::None);
    w().despawn(cover);
    frame();

    w().insert(button, Visibility::Hidden);
    frame();
    frame(glm::vec2(150, 120), true);
    EXPECT_EQ(clicks(), 3) << "hidden";
    w().insert(button, Visibility::Inherited);
    frame();
    w().get_mut<UiNode>(button)->display = Display::None;
    frame();
    frame(glm::vec2(150, 120), true);
    EXPECT_EQ(clicks(), 3) << "not laid out";
    EXPECT_EQ(interaction(button), Interaction::None);
}

// Of two overlapping buttons only the one drawn last is pressed.
TEST_F(UiScene, TopmostButtonTakesTheClick) {
    const Entity low = w().spawn(absolute_box(0, 0, 300, 300), Button{}, ZIndex{2});
    const Entity high = w().spawn(absolute_box(100, 100, 300, 300), Button{}, ZIndex{3});
    frame();
    frame(glm::vec2(150, 150), true);
    EXPECT_EQ(interaction(high), Interaction::Pressed);
    EXPECT_EQ(interaction(low), Interaction::None);
    frame();
    frame(glm::vec2(50, 50), true);
    EXPECT_EQ(interaction(low), Interaction::Pressed);
    EXPECT_EQ(clicks(), 2);
}

// Roots by their stacking order, a node before its children, siblings by
// ZIndex, and GlobalZIndex lifting a node among the roots.
TEST_F(UiScene, DrawingOrder) {
    const Entity a = w().spawn(UiNode{}, ZIndex{5});
    const Entity b = w().spawn(UiNode{}, GlobalZIndex{1});
    const Entity c = w().spawn(UiNode{});
    const Entity a1 = panel(UiNode{}, a);
    w().insert(a1, ZIndex{2});
    const Entity a2 = panel(UiNode{}, a);
    w().insert(a2, ZIndex{-1});
    const Entity a3 = panel(UiNode{}, a);
    w().insert(a3, GlobalZIndex{10});
    const Entity a4 = panel(UiNode{}, a);  // ZIndex 0, after a2, before a1
    const Entity a11 = panel(UiNode{}, a1);
    UiNode none;
    none.display = Display::None;
    const Entity gone = panel(none, a);
    frame();
    EXPECT_EQ(stack(), (std::vector<Entity>{c, b, a, a2, a4, a1, a11, a3}));
    for (std::uint32_t k = 0; k < stack().size(); ++k) EXPECT_EQ(node(stack()[k]).stack_index, k);
    EXPECT_FALSE(node(gone).laid_out());
}

// What reaches the renderer: for each shown node its background, border,
// image, text shadow and text, in physical pixels and linear colour.
TEST_F(UiScene, QuadsOfBoxesImagesAndText) {
    Assets<Image>& images = *w().resource_ptr<Assets<Image>>();
    const Handle<Image> picture = images.add(Image::new_render_target(56, 36));
    UiNode frame_style = absolute_box(10, 20, 120, 96);
    frame_style.border = UiRect::all(Val::px(3));
    frame_style.padding = UiRect::all(Val::px(2));
    frame_style.align_items = AlignItems::Start;
    const Entity box = w().spawn(frame_style, BackgroundColor{Color::srgba(0, 0, 0, 0.35f)},
                                 BorderColor{Color::srgba(1, 1, 1, 0.85f)});
    const Entity image = panel(UiNode{}, box);
    w().insert(image, ImageNode{picture, Color::white(), true, false});
    UiNode text_style;
    text_style.position_type = PositionType::Absolute;
    text_style.right = text_style.bottom = Val::px(0);
    const Entity count = text("x3", 26, box, text_style);
    w().insert(count, TextShadow{});
    w().insert(count, TextColor{Color::srgb(1, 0.85f, 0.2f)});
    const Entity hidden = w().spawn(absolute_box(0, 0, 10, 10), BackgroundColor{Color::white()}, Visibility::Hidden);
    frame();
    ASSERT_EQ(renderer->last_frame().ui.size(), 1u);
    const FrameUi& ui = renderer->last_frame().ui[0];
    EXPECT_EQ(ui.target.kind, RenderTarget::Kind::Window);
    EXPECT_EQ(ui.target.size, glm::uvec2(800, 600));
    const ComputedText& glyphs = *w().get<ComputedText>(count);
    ASSERT_EQ(glyphs.glyphs().size(), 2u);
    ASSERT_EQ(ui.quads.size(), 1u + 4u + 1u + 2u + 2u) << "background, border, image, shadow, text";

    EXPECT_EQ(ui.quads[0].rect, glm::vec4(10, 20, 120, 96));
    EXPECT_EQ(ui.quads[0].color, Color::srgba(0, 0, 0, 0.35f).to_linear());
    EXPECT_TRUE(ui.quads[0].image.is_null());
    const glm::vec4 edges[4] = {{10, 20, 120, 3}, {10, 113, 120, 3}, {10, 23, 3, 90}, {127, 23, 3, 90}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ui.quads[1 + k].rect, edges[k]) << k;
        EXPECT_EQ(ui.quads[1 + k].color, Color::srgba(1, 1, 1, 0.85f).to_linear());
    }
    EXPECT_EQ(ui.quads[5].rect, glm::vec4(15, 25, 56, 36)) << "the image's own size, inside border and padding";
    EXPECT_EQ(ui.quads[5].image, picture.id());
    EXPECT_EQ(ui.quads[5].uv_rect, glm::vec4(1, 0, 0, 1)) << "flipped across";

    const glm::vec4 content = node(count).content_rect();
    EXPECT_EQ(glm::vec2(content.x + content.z, content.y + content.w), glm::vec2(127, 113))
        << "in the bottom right corner of the frame's padding box";
    for (int k = 0; k < 2; ++k) {
        const PositionedGlyph& g = glyphs.glyphs()[k];
        const UiQuad& shadow = ui.quads[6 + k];
        const UiQuad& letter = ui.quads[8 + k];
        EXPECT_EQ(letter.rect, glm::vec4(glm::vec2(content) + g.position, g.size));
        EXPECT_EQ(shadow.rect, letter.rect + glm::vec4(4, 4, 0, 0));
        EXPECT_EQ(letter.image, g.page);
        EXPECT_EQ(letter.uv_rect, g.uv);
        EXPECT_EQ(shadow.color, glm::vec4(0, 0, 0, 0.75f));
        EXPECT_EQ(letter.color, Color::srgb(1, 0.85f, 0.2f).to_linear());
    }
    EXPECT_TRUE(node(hidden).laid_out()) << "hidden nodes keep their place";
}

// Each root is drawn with its camera: the marked one (into an image for
// windowless runs), another one it names, or, unmarked, the window camera
// with the highest order; without a camera nothing is laid out.
TEST_F(UiScene, CamerasAndTargets) {
    Assets<Image>& images = *w().resource_ptr<Assets<Image>>();
    const Handle<Image> shot = images.add(Image::new_render_target(320, 200));
    Camera offscreen;
    offscreen.target = RenderTarget::to_image(shot, 2.0f);
    const Entity image_camera = w().spawn(Camera3d{}, offscreen);
    w().remove<IsDefaultUiCamera>(camera);
    w().insert(image_camera, IsDefaultUiCamera{});
    UiNode full;
    full.width = full.height = Val::percent(100);
    const Entity hud = panel(full);
    w().insert(hud, BackgroundColor{Color::white()});
    const Entity named = w().spawn(absolute_box(0, 0, 10, 10), UiTargetCamera{camera}, BackgroundColor{Color::white()});
    frame();
    EXPECT_EQ(node(hud).camera, image_camera);
    EXPECT_EQ(node(hud).ui_size(), glm::vec2(160, 100)) << "the image's logical size";
    EXPECT_EQ(node(hud).size, glm::vec2(320, 200));
    EXPECT_EQ(node(named).camera, camera);
    ASSERT_EQ(renderer->last_frame().ui.size(), 2u);
    for (const FrameUi& ui : renderer->last_frame().ui) {
        ASSERT_EQ(ui.quads.size(), 1u);
        if (ui.target.kind == RenderTarget::Kind::Image) {
            EXPECT_EQ(ui.target.image, shot.id());
            EXPECT_EQ(ui.quads[0].rect, glm::vec4(0, 0, 320, 200));
        } else {
            EXPECT_EQ(ui.quads[0].rect, glm::vec4(0, 0, 10, 10));
        }
    }

    // Unmarked: the primary window's camera with the highest order.
    w().remove<IsDefaultUiCamera>(image_camera);
    Camera later;
    later.order = 3;
    const Entity top = w().spawn(Camera3d{}, later);
    frame();
    EXPECT_EQ(default_ui_camera(w()), top);
    EXPECT_EQ(node(hud).camera, top);
    w().get_mut<Camera>(top)->is_active = false;
    frame();
    EXPECT_EQ(node(hud).camera, camera);

    w().despawn(camera);
    w().despawn(top);
    frame();
    EXPECT_FALSE(node(hud).laid_out());
    EXPECT_TRUE(stack().empty());
    EXPECT_TRUE(renderer->last_frame().ui.empty());
}

// Name tags: a point of the world in interface pixels of the camera's
// target, and nothing for points behind or beside it.
TEST_F(UiScene, WorldPointsInInterfacePixels) {
    PerspectiveProjection p;
    p.fov = 1.5707964f;  // 90 degrees: the view is as wide as it is far at depth 1
    Camera c;
    c.computed.target_size = {1600, 800};
    c.computed.scale_factor = 2.0f;
    p.aspect_ratio = 2.0f;
    const GlobalTransform eye(Transform::from_xyz(0, 0, 10));
    struct Case {
        const char* name;
        glm::vec3 point;
        float ui_scale;
        std::optional<glm::vec2> want;
    };
    const Case cases[] = {
        {"straight ahead", {0, 0, 0}, 1, glm::vec2(400, 200)},
        {"UI scale 2", {0, 0, 0}, 2, glm::vec2(200, 100)},
        {"bad UI scale counts as 1", {0, 0, 0}, NAN, glm::vec2(400, 200)},
        {"near the top right corner", {19.99f, 9.99f, 0}, 1, glm::vec2(799.8f, 0.2f)},
        {"just outside", {20.1f, 0, 0}, 1, std::nullopt},
        {"behind", {0, 0, 20}, 1, std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::optional<glm::vec2> got = world_to_ui(c, eye, Projection(p), k.point, k.ui_scale);
        ASSERT_EQ(got.has_value(), k.want.has_value());
        if (got) {
            EXPECT_NEAR(got->x, k.want->x, 1e-2f);
            EXPECT_NEAR(got->y, k.want->y, 1e-2f);
        }
    }
}

}  // namespace
