// A day sky drawn through OpenGL into a small off-screen image: the zenith,
// the horizon band below and the sun show their colours where they must.

#include <gtest/gtest.h>

#include "engine/gl/gl_scene.hpp"
#include "game/scenery/day_sky.hpp"

namespace {

using namespace gltest;
using namespace dunevar::game;

class SkyRender : public GlScene {
protected:
    // A camera at the sky's centre looking along `direction`.
    void look(const Handle<Image>& into, const glm::vec3& direction, const glm::vec3& up) {
        Camera c;
        c.target = RenderTarget::to_image(into);
        c.clear_color = ClearColorConfig::custom(Color::srgb(1, 0, 1));
        PerspectiveProjection p;
        p.fov = 0.5f;
        p.near = 1.0f;
        p.far = 40000.0f;
        Transform t;
        t.look_to(direction, up);
        w().spawn(Camera3d{}, c, Projection(p), t, Msaa{1}, Tonemapping::None);
    }
    void day_sky(glm::vec3 top, glm::vec3 horizon) {
        CommandQueue queue;
        Commands commands(w(), queue);
        daysky::setup_day_sky(commands, top, horizon, 31, meshes(), materials(), images(), Screen::Race, false);
        queue.apply(w());
    }
    glm::ivec4 expected(const glm::vec4& linear) {
        return {srgb_byte(linear.r), srgb_byte(linear.g), srgb_byte(linear.b), 255};
    }
};

TEST_F(SkyRender, ZenithHorizonBandAndSun) {
    const glm::vec3 top{0.12f, 0.38f, 0.78f}, horizon{0.6f, 0.83f, 1.0f};
    day_sky(top, horizon);
    const daysky::DaySkyPalette palette = daysky::day_sky_palette(top, horizon);
    const Handle<Image> up = target(), down = target(), sun = target();
    look(up, {0, 1, 0}, {0, 0, -1});
    look(down, {0, -1, 0}, {0, 0, 1});
    look(sun, daysky::sun_direction, {0, 1, 0});
    app.update();

    // Straight up no cloud is drawn (the pictures fade out at the top).
    const glm::vec4 zenith = daysky::day_sky_colour({0, 1, 0}, palette, daysky::sun_direction);
    EXPECT_TRUE(pixel_near(read(up), 32, 32, expected(zenith), 3));
    // Below the horizon the dome is the background colour; the clouds have
    // faded out there too.
    EXPECT_TRUE(pixel_near(read(down), 32, 32, expected(glm::vec4(palette.horizon, 1)), 3));
    // The sun's core burns white, a thin cloud passing over it at most.
    EXPECT_TRUE(pixel_near(read(sun), 32, 32, {255, 255, 255, 255}, 10));
}

}  // namespace
