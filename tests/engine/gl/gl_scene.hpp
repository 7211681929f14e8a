#pragma once
// A windowless app with the GL backend under SDL's offscreen driver, and
// helpers to build small scenes drawn into image targets.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/default_plugins.hpp"
#include "engine/gl/backend.hpp"
#include "engine/input.hpp"
#include "engine/render.hpp"
#include "engine/shapes.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"

namespace gltest {

using namespace engine;

inline std::uint8_t srgb_byte(float linear) {
    return static_cast<std::uint8_t>(std::lround(linear_to_srgb(std::clamp(linear, 0.0f, 1.0f)) * 255.0f));
}

// A pixel within `tolerance` of what is expected, per channel.
inline ::testing::AssertionResult pixel_near(const gl::Pixels& px, std::uint32_t x, std::uint32_t y,
                                             glm::ivec4 want, int tolerance = 2) {
    if (x >= px.width || y >= px.height) return ::testing::AssertionFailure() << "pixel outside the image";
    const glm::ivec4 got(px.at(x, y));
    for (int c = 0; c < 4; ++c) {
        if (std::abs(got[c] - want[c]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", " << got.b << ", "
                   << got.a << "), want (" << want.r << ", " << want.g << ", " << want.b << ", " << want.a
                   << ") within " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

class GlScene : public ::testing::Test {
protected:
    explicit GlScene(WindowSettings window = {std::nullopt, ExitCondition::DontExit},
                     gl::RendererOptions options = {})
        : window_(std::move(window)), options_(options) {}

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        DefaultPlugins defaults;
        defaults.time.fixed_step = fixed_step_60hz;
        defaults.tasks.async_compute_threads = 1;
        defaults.window = window_;
        app.add_plugin(defaults);
        base::Result<void> ok = gl::install_backend(app, options_);
        ASSERT_TRUE(ok.ok()) << ok.error().short_form();
        renderer = gl::renderer_of(app);
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override {
        if (renderer) {
            EXPECT_EQ(renderer->gpu_counts().gl_errors, 0u);
        }
    }

    World& w() { return app.world(); }
    Assets<Mesh>& meshes() { return *w().resource_ptr<Assets<Mesh>>(); }
    Assets<Image>& images() { return *w().resource_ptr<Assets<Image>>(); }
    Assets<StandardMaterial>& materials() { return *w().resource_ptr<Assets<StandardMaterial>>(); }

    Handle<Image> target(std::uint32_t width = 64, std::uint32_t height = 64,
                         TextureFormat format = TextureFormat::Rgba8UnormSrgb) {
        return images().add(Image::new_render_target(width, height, format));
    }
    // A camera 10 units along +Z looking at the origin, 90 degrees high, no
    // multisampling or tonemapping unless asked, cleared to opaque black.
    Entity camera(const Handle<Image>& into, int order = 0, std::uint32_t msaa = 1,
                  Tonemapping tonemapping = Tonemapping::None) {
        Camera c;
        c.order = order;
        c.target = RenderTarget::to_image(into);
        c.clear_color = ClearColorConfig::custom(Color::black());
        PerspectiveProjection p;
        p.fov = 1.5707964f;
        p.near = 0.5f;
        p.far = 100.0f;
        return w().spawn(Camera3d{}, c, Projection(p), Transform::from_xyz(0, 0, 10), Msaa{msaa}, tonemapping);
    }
    Handle<StandardMaterial> unlit(Color c, AlphaMode mode = AlphaMode::opaque()) {
        StandardMaterial m;
        m.base_color = c;
        m.unlit = true;
        m.alpha_mode = mode;
        return materials().add(m);
    }
    // A square facing the camera; 20 across fills the whole view at z = 0.
    Entity quad(glm::vec3 at, float size, Handle<StandardMaterial> material) {
        return w().spawn(Mesh3d{meshes().add(rectangle(size, size))},
                         MeshMaterial3d<StandardMaterial>{std::move(material)}, Transform::from_translation(at));
    }
    gl::Pixels read(const Handle<Image>& image) {
        base::Result<gl::Pixels> px = renderer->read_pixels(w(), RenderTarget::to_image(image));
        EXPECT_TRUE(px.ok()) << (px.ok() ? "" : px.error().short_form());
        return px.ok() ? *px : gl::Pixels{};
    }
    gl::Pixels draw(const Handle<Image>& image) {
        app.update();
        return read(image);
    }
    // A red square before a green wall, and a blue one nearer than the near
    // plane: the red one covers the middle, the blue one is clipped.
    void expect_nearer_wins() {
        Handle<Image> img = target();
        camera(img);
        quad({0, 0, 9.7f}, 0.2f, unlit(Color::srgb(0, 0, 1)));
        quad({0, 0, 1}, 10.0f, unlit(Color::srgb(1, 0, 0)));
        quad({0, 0, -30}, 80.0f, unlit(Color::srgb(0, 1, 0)));
        gl::Pixels px = draw(img);
        EXPECT_TRUE(pixel_near(px, 32, 32, {255, 0, 0, 255}));
        EXPECT_TRUE(pixel_near(px, 4, 4, {0, 255, 0, 255}));
    }

    App app;
    gl::GlRenderer* renderer = nullptr;

private:
    WindowSettings window_;
    gl::RendererOptions options_;
};

}  // namespace gltest
