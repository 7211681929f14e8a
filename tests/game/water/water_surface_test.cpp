/*
 * Tests how meshes marked as water change from a standard material to a water material, and how
 * their texture then scrolls. The first three tests call the wrapping function, the material
 * builder and the uniform layout directly, without an app. The last one runs an app in which
 * conversion is chained ahead of scrolling: it spawns marked meshes, steps the time and reads the
 * materials back through the handles on the entities. Both systems run in Update, so nothing is
 * converted until time has been stepped.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "game/game_test_app.hpp"

#include "engine/render.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/water/reflection_camera.hpp"
#include "game/water/water_material.hpp"

namespace {

using namespace dunevar::game::water;
using engine::StandardMaterial;

// Look colours are written in sRGB but the material parameters hold linear values, so expected
// colours need this conversion.
glm::vec4 linear(glm::vec3 srgb) { return engine::Color::srgb(srgb.r, srgb.g, srgb.b).to_linear(); }

TEST(WaterScrollOffset, StaysWithinOneTextureLength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float speed, elapsed, want;
    };
    // The offset is the fraction of speed times elapsed, wrapped upwards: 0.5 x 3 = 1.5 gives 0.5,
    // and -2 x 0.3 = -0.6 gives 0.4. For -1e-9 the wrapped value 1 - 1e-9 would round to 1.0f,
    // which is out of range, so 0 is wanted. A float as large as 3e30 has no fractional part, and
    // NaN must give 0 too.
    const Case cases[] = {
        {0.0f, 12.0f, 0.0f},    {0.5f, 3.0f, 0.5f},       {2.0f, 0.3f, 0.6f},  {-0.25f, 1.0f, 0.75f},
        {-2.0f, 0.3f, 0.4f},    {-1e-9f, 1.0f, 0.0f},     {nan, 1.0f, 0.0f},   {1e30f, 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speed << " x " << c.elapsed);
        const float v = water_scroll_offset(c.speed, c.elapsed);
        EXPECT_NEAR(v, c.want, 1e-5f);
        // The tolerance above would accept a value just below 0, so the half-open range is checked
        // separately.
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

TEST(WaterMaterial, SkyAndSunFromTheLookOrItsDefaults) {
    StandardMaterial base;
    base.base_color = engine::Color::srgb(0.3f, 0.2f, 0.1f);
    struct Case {
        const char* name;
        std::optional<WaterLook> look;
        glm::vec3 sun;
    };
    WaterLook zero_sun;
    zero_sun.sun_direction = glm::vec3(0.0f);
    WaterLook nan_sun;
    // One NaN component makes the length NaN, and normalising would spread it to all three, so the
    // whole direction has to be replaced.
    nan_sun.sun_direction = glm::vec3(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f);
    // This direction is about 0.73 long, so the unit vector expected below holds only if the
    // builder normalises it.
    WaterLook cosmic{{0.12f, 0.06f, 0.28f}, {0.35f, 0.2f, 0.45f}, {0.5f, 0.35f, -0.4f}};
    const Case cases[] = {
        {"no look", std::nullopt, glm::normalize(glm::vec3(0.4f, 0.55f, 0.3f))},
        {"cosmic", cosmic, glm::normalize(glm::vec3(0.5f, 0.35f, -0.4f))},
        {"zero sun: overhead", zero_sun, {0, 1, 0}},
        {"broken sun: overhead", nan_sun, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null look stands for a default WaterLook, which the next line rebuilds for comparison.
        // With null as the third argument the reflection stays at zero, with an identity matrix
        // and no image.
        const WaterMaterial m = make_water_material(base, c.look ? &*c.look : nullptr, nullptr);
        const WaterLook look = c.look.value_or(WaterLook{});
        EXPECT_EQ(m.base.base_color, base.base_color);
        EXPECT_EQ(m.extension.params.sky_top, linear(look.top_color));
        EXPECT_EQ(m.extension.params.sky_horizon, linear(look.horizon_color));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.extension.params.sun[i], c.sun[i], 1e-6f);
        EXPECT_EQ(m.extension.params.sun.w, 6.0f);
        EXPECT_EQ(m.extension.params.deep, glm::vec4(0.02f, 0.12f, 0.2f, 0.55f));
        EXPECT_EQ(m.extension.params.reflection, glm::vec4(0.0f));
        EXPECT_EQ(m.extension.params.reflection_matrix, glm::mat4(1.0f));
        EXPECT_FALSE(m.extension.reflection_image);
    }
}

TEST(WaterMaterial, UniformBlockIs144Bytes) {
    // Five vec4 parameters of 16 bytes and one mat4 of 64 make 80 + 64 = 144, with no padding
    // under std140.
    EXPECT_EQ(engine::std140_layout(WaterExt::info().uniforms).size, 144u);
}

class WaterApp : public ::testing::Test {
protected:
    void SetUp() override {
        game_test::add_scene_basics(app);
        app.add_plugin(engine::MaterialPlugin<WaterExt>());
        app.add_systems(engine::Update, engine::chain(ENGINE_SYSTEM(convert_water_surfaces), ENGINE_SYSTEM(scroll_water)));
    }
    engine::World& w() { return app.world(); }
    engine::Assets<StandardMaterial>& standard() { return *w().resource_mut<engine::Assets<StandardMaterial>>(); }
    engine::Assets<WaterMaterial>& water() { return *w().resource_mut<engine::Assets<WaterMaterial>>(); }
    engine::Entity chunk(float speed, engine::Handle<StandardMaterial> m) {
        return w().spawn(engine::Mesh3d{}, engine::MeshMaterial3d<StandardMaterial>{std::move(m)},
                         engine::Transform{}, WaterSurface{speed});
    }
    engine::App app;
};

TEST_F(WaterApp, MarkedMeshesBecomeWaterOnLayerTwo) {
    StandardMaterial shared;
    shared.base_color = engine::Color::srgb(0.1f, 0.4f, 0.6f);
    engine::Handle<StandardMaterial> h = standard().add(shared);
    const engine::Entity still = chunk(0.0f, h);
    const engine::Entity flowing = chunk(-0.5f, h);
    const engine::Entity broken = chunk(std::numeric_limits<float>::quiet_NaN(), h);
    const engine::Entity lost = chunk(1.0f, engine::Handle<StandardMaterial>{});
    WaterReflection reflection;
    reflection.matrix = glm::mat4(3.0f);
    reflection.image = w().resource_mut<engine::Assets<engine::Image>>()->add(engine::Image::new_render_target(8, 8));
    // Inserted before the first step, because conversion happens there and the new materials must
    // carry this matrix and image.
    app.insert_resource(reflection);
    game_test::step_time(app, 0.0f);

    for (engine::Entity e : {still, flowing, broken}) {
        EXPECT_FALSE(w().has<engine::MeshMaterial3d<StandardMaterial>>(e));
        const auto* m = w().get<engine::MeshMaterial3d<WaterMaterial>>(e);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(*w().get<engine::RenderLayers>(e), engine::RenderLayers::layer(2));
        const WaterMaterial* wm = water().get(m->handle);
        ASSERT_NE(wm, nullptr);
        EXPECT_EQ(wm->base.base_color, shared.base_color);
        EXPECT_EQ(wm->extension.params.reflection_matrix, glm::mat4(3.0f));
        EXPECT_EQ(wm->extension.reflection_image, reflection.image);
    }
    EXPECT_FALSE(w().has<WaterScroll>(still)) << "still water never moves";
    ASSERT_TRUE(w().has<WaterScroll>(flowing));
    EXPECT_EQ(w().get<WaterScroll>(flowing)->speed, -0.5f);
    // NaN is not equal to zero, so this mesh does get a scroll component; its offset then comes
    // out as 0.
    EXPECT_TRUE(w().has<WaterScroll>(broken));
    EXPECT_TRUE(w().has<engine::MeshMaterial3d<StandardMaterial>>(lost)) << "left as it was";
    EXPECT_FALSE(w().has<engine::MeshMaterial3d<WaterMaterial>>(lost));
    // The three meshes share one standard material yet get a water material each: the scroll
    // offset lives in the material's uv_transform, so a shared one would move the still water too.
    EXPECT_EQ(water().size(), 3u);

    game_test::step_time(app, 0.5f);
    EXPECT_EQ(water().size(), 3u) << "converted once";
    const WaterMaterial* flow = water().get(w().get<WaterScroll>(flowing)->material);
    // -0.5 x 0.5 s = -0.25 wraps to 0.75, and the texture is translated by the negated offset
    // along v.
    EXPECT_EQ(flow->base.uv_transform, engine::uv_translation({0.0f, -0.75f}));
    const WaterMaterial* nan = water().get(w().get<WaterScroll>(broken)->material);
    // A NaN that reached the matrix would fail here, since NaN never compares equal.
    EXPECT_EQ(nan->base.uv_transform, glm::mat3(1.0f));
    const WaterMaterial* calm = water().get(w().get<engine::MeshMaterial3d<WaterMaterial>>(still)->handle);
    EXPECT_EQ(calm->base.uv_transform, glm::mat3(1.0f));
}

}  // namespace
