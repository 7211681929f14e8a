// The interface drawn by the GL renderer into an image target: a text panel
// compared pixel by pixel with the picture its boxes and glyph masks make.
#include <algorithm>
#include <climits>

#include "engine/ui.hpp"
#include "gl_scene.hpp"

namespace {

using namespace gltest;

class UiRender : public GlScene {
protected:
    // Straight-alpha blending in linear light of a w x h mask (or a solid
    // box when mask is null) onto the expected picture.
    struct Picture {
        std::uint32_t width, height;
        std::vector<glm::vec3> linear;
        void blend(glm::vec4 rect, glm::vec4 color, const Image* page = nullptr, glm::vec4 uv = {}) {
            for (int y = 0; y < static_cast<int>(rect.w); ++y) {
                for (int x = 0; x < static_cast<int>(rect.z); ++x) {
                    const int px = static_cast<int>(rect.x) + x, py = static_cast<int>(rect.y) + y;
                    if (px < 0 || py < 0 || px >= static_cast<int>(width) || py >= static_cast<int>(height)) continue;
                    float a = color.a;
                    if (page) {
                        const auto u = static_cast<std::size_t>(uv.x * static_cast<float>(page->width)) + x;
                        const auto v = static_cast<std::size_t>(uv.y * static_cast<float>(page->height)) + y;
                        a *= static_cast<float>(page->data[v * page->width + u]) / 255.0f;
                    }
                    glm::vec3& d = linear[static_cast<std::size_t>(py) * width + px];
                    d = glm::vec3(color) * a + d * (1.0f - a);
                }
            }
        }
    };

    Entity text_panel(float scale_factor, Handle<Image>& img) {
        img = target(160, 80);
        const Entity cam = camera(img);
        w().get_mut<Camera>(cam)->target = RenderTarget::to_image(img, scale_factor);
        w().insert(cam, IsDefaultUiCamera{});
        UiNode panel;
        panel.position_type = PositionType::Absolute;
        panel.left = Val::px(3);
        panel.top = Val::px(2);
        panel.padding = UiRect::all(Val::px(4));
        const Entity root = w().spawn(panel, BackgroundColor{Color::srgb(0.1f, 0.2f, 0.5f)});
        // An H, an e acute and a character the font lacks.
        const Entity text = w().spawn(UiNode{}, Text("H\xC3\xA9\xE4\xB8\x80"), TextFont{{}, 16.0f},
                                      TextShadow{glm::vec2(4, 4), Color::linear_rgba(1, 0, 0, 1)});
        w().set_parent(text, root);
        return text;
    }
};

// Bounds of the pixels that pass a test: min x, min y, max x, max y.
template <typename F>
glm::ivec4 bounds(const gl::Pixels& px, F&& pass) {
    glm::ivec4 b(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    for (std::uint32_t y = 0; y < px.height; ++y) {
        for (std::uint32_t x = 0; x < px.width; ++x) {
            if (!pass(px.at(x, y))) continue;
            const glm::ivec2 p(static_cast<int>(x), static_cast<int>(y));
            b = glm::ivec4(glm::min(glm::ivec2(b.x, b.y), p), glm::max(glm::ivec2(b.z, b.w), p));
        }
    }
    return b;
}

TEST_F(UiRender, TextPanelMatchesItsGlyphs) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Handle<Image> img;
        const Entity text = text_panel(scale, img);
        const gl::Pixels px = draw(img);
        ASSERT_EQ(px.width, 160u);
        const Entity root = w().get<Parent>(text)->get();

        // The picture the boxes and masks make.
        Picture want{px.width, px.height, std::vector<glm::vec3>(std::size_t{px.width} * px.height, glm::vec3(0))};
        const ComputedUiNode& panel = *w().get<ComputedUiNode>(root);
        want.blend(glm::vec4(panel.position, panel.size), Color::srgb(0.1f, 0.2f, 0.5f).to_linear());
        const ComputedUiNode& node = *w().get<ComputedUiNode>(text);
        const glm::vec2 origin(node.content_rect());
        const ComputedText& glyphs = *w().get<ComputedText>(text);
        ASSERT_EQ(glyphs.glyphs().size(), 3u);
        for (const glm::vec4& color : {glm::vec4(1, 0, 0, 1), glm::vec4(1, 1, 1, 1)}) {
            const glm::vec2 shift = color.g == 0.0f ? glm::vec2(4 * scale) : glm::vec2(0);
            for (const PositionedGlyph& g : glyphs.glyphs())
                want.blend(glm::vec4(origin + g.position + shift, g.size), color, images().get(g.page), g.uv);
        }
        int wrong = 0;
        for (std::uint32_t y = 0; y < px.height; ++y) {
            for (std::uint32_t x = 0; x < px.width; ++x) {
                const glm::vec3 c = want.linear[std::size_t{y} * px.width + x];
                const glm::ivec4 expected(srgb_byte(c.r), srgb_byte(c.g), srgb_byte(c.b), 255);
                const ::testing::AssertionResult near = pixel_near(px, x, y, expected, 3);
                if (!near && ++wrong <= 5) ADD_FAILURE() << near.message();
            }
        }
        EXPECT_EQ(wrong, 0);

        // Independently of the above: the panel where the layout says, white
        // glyphs inside its padding, and the red shadow ending 4 interface
        // pixels right of and below them.
        EXPECT_EQ(panel.position, glm::vec2(3, 2) * scale);
        const auto corner = glm::uvec2(panel.position) + 1u;
        EXPECT_TRUE(pixel_near(px, corner.x, corner.y, {26, 51, 128, 255}));
        const glm::ivec4 white = bounds(px, [](glm::u8vec4 p) { return p.r > 250 && p.g > 250 && p.b > 250; });
        const glm::ivec4 red = bounds(px, [](glm::u8vec4 p) { return p.r > 200 && p.g < 60 && p.b < 60; });
        ASSERT_LE(white.x, white.z) << "no text drawn";
        const glm::vec4 content = node.content_rect();
        EXPECT_GE(white.x, content.x);
        EXPECT_GE(white.y, content.y);
        EXPECT_LT(white.z, content.x + content.z);
        EXPECT_LT(white.w, content.y + content.w);
        // The box for the character the font lacks ends the line and sits
        // on the baseline; its outline is fully covered.
        const PositionedGlyph& box = glyphs.glyphs()[2];
        EXPECT_EQ(box.size, glm::round(glm::vec2(0.5f * 16 * scale, 0.7f * 16 * scale)));
        EXPECT_EQ(white.z, static_cast<int>(origin.x + box.position.x + box.size.x) - 1);
        EXPECT_EQ(white.w, static_cast<int>(origin.y + box.position.y + box.size.y) - 1);
        EXPECT_EQ(red.z, white.z + static_cast<int>(4 * scale));
        EXPECT_EQ(red.w, white.w + static_cast<int>(4 * scale));

        w().despawn_recursive(root);
        std::vector<Entity> cameras;
        for (Entity c : Query<Entity, With<Camera>>(w())) cameras.push_back(c);
        for (Entity c : cameras) w().despawn(c);
    }
}

// An image node showing what another camera drew this frame (the menu's
// car preview): the picture lands in the node's box over the main view.
TEST_F(UiRender, ImageNodeShowsARenderTarget) {
    Handle<Image> screen = target(96, 64);
    const Entity main = camera(screen);
    w().insert(main, IsDefaultUiCamera{});
    Handle<Image> preview = target(32, 32);
    const Entity turntable = camera(preview, -1);
    w().insert(turntable, RenderLayers::layer(1));
    const Entity car = quad({0, 0, 0}, 40.0f, unlit(Color::srgb(1, 0, 0)));
    w().insert(car, RenderLayers::layer(1));  // seen by the preview camera alone
    quad({0, 0, 0}, 40.0f, unlit(Color::srgb(0, 0, 1)));
    UiNode box;
    box.position_type = PositionType::Absolute;
    box.left = Val::px(10);
    box.top = Val::px(8);
    box.width = Val::px(40);
    box.height = Val::px(20);
    w().spawn(box, ImageNode{preview});
    const gl::Pixels px = draw(screen);
    EXPECT_TRUE(pixel_near(px, 12, 10, {255, 0, 0, 255})) << "the preview, stretched over the box";
    EXPECT_TRUE(pixel_near(px, 48, 26, {255, 0, 0, 255}));
    EXPECT_TRUE(pixel_near(px, 52, 10, {0, 0, 255, 255})) << "beside the box: the main view";
    EXPECT_TRUE(pixel_near(px, 12, 30, {0, 0, 255, 255})) << "below it";
}

}  // namespace
