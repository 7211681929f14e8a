// A course's sky pictures: where they hang, how big they are, which twinkle,
// and the twinkle itself.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/transform.hpp"
#include "game/scenery/sky_billboards.hpp"
#include "sky_test_app.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::game;
using game::scenery::Twinkle;

// Fills all four channels with 200, so a missing texel, which becomes 0, stands out. The size is
// widened before multiplying to stay clear of 32-bit overflow; a zero width gives an empty pixel
// list.
world::DecodedTexture picture(std::uint32_t width, std::uint32_t height) {
    world::DecodedTexture t;
    t.width = width;
    t.height = height;
    t.pixels.assign(std::size_t{width} * height * 4, 200);
    return t;
}

// The azimuth is in radians, while elevation and size are in degrees. Any nonzero star value would
// do for the flag; here 1 stands for a twinkling picture.
world::SkyObject billboard(std::uint64_t texture, float azimuth, float elevation, float size, bool twinkle) {
    world::SkyObject o;
    o.texture = texture;
    o.angle = azimuth;
    o.height = elevation;
    o.scale = size;
    o.star = twinkle ? 1 : 0;
    return o;
}

using game_test::expect_near;

class SkyBillboards : public game_test::SkyApp {
protected:
    // Spawns the course's sky for the given screen and runs one frame. Unlike the day sky's set-up
    // there is no separate menu flag, so the screen alone decides the marker.
    void add(const world::Course& course, Screen screen) {
        with_commands([&](engine::Commands& cmd) {
            scenery::add_scenery_meshes(cmd, course, meshes(), materials(), images(), screen);
        });
        app->update();
    }
    // Gives width and height of the mesh in its own plane. A mesh without a bounding box yields
    // -1, so it cannot pass for the zero-sized billboard that one test expects.
    glm::vec2 mesh_size(engine::Entity e) {
        const engine::Mesh& m = mesh_of(e);
        const auto box = m.compute_aabb();
        return box ? glm::vec2(box->max.x - box->min.x, box->max.y - box->min.y) : glm::vec2(-1);
    }
};

TEST_F(SkyBillboards, ACourseWithoutThemSpawnsNothing) {
    world::Course course;
    // The pictures alone are not enough: the list of placed sky objects is empty, so not even a
    // root appears.
    course.sky_textures = {picture(4, 4)};
    add(course, Screen::Race);
    EXPECT_TRUE(all_with<SkyDome>().empty());
}

TEST_F(SkyBillboards, WithoutPicturesOnlyTheRootIsSpawned) {
    world::Course course;
    // Texture index 0 is out of range here because the course has no pictures. The entry is
    // skipped, but the root is still made since the sky list is not empty.
    course.sky = {billboard(0, 0, 10, 5, false)};
    add(course, Screen::Race);
    const auto roots = all_with<SkyDome>();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_TRUE(children_of(roots[0]).empty());
}

TEST_F(SkyBillboards, PlacementSizeAndTwinkle) {
    const float pi = 3.14159265f;
    world::Course course;
    course.sky_textures = {picture(64, 32), picture(16, 16), picture(0, 4), picture(3, 3)};
    // A 3 x 3 picture needs 36 bytes, so after the first texel just one more byte remains.
    course.sky_textures[3].pixels.resize(5);  // short: the missing texels are clear
    course.sky = {
        billboard(0, 0.0f, 0.0f, 90.0f, false),     // towards +z on the horizon
        billboard(1, pi / 2, 30.0f, 10.0f, true),   // towards +x, 30 degrees up
        billboard(1, 1.0f, 90.0f, 0.0f, true),      // overhead, zero size
        billboard(9, 0.0f, 10.0f, 5.0f, false),     // no such picture: skipped
        billboard(2, pi, 45.0f, 20.0f, false),      // width 0 counts as 1
        billboard(3, 0.0f, 5.0f, 5.0f, true),
    };
    add(course, Screen::Race);
    const auto roots = all_with<SkyDome>();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_FALSE(w().has<MenuCourse>(roots[0]));
    EXPECT_EQ(w().get<engine::StateScoped<Screen>>(roots[0])->value, Screen::Race);
    const auto kids = children_of(roots[0]);
    // Six entries minus the skipped one. From here on the child index lags behind the entry index:
    // kids[3] is entry 4 and kids[4] is entry 5.
    ASSERT_EQ(kids.size(), 5u);

    // 90 degrees across from 16200 away: 32400 wide, half as high.
    const engine::Transform& a = *w().get<engine::Transform>(kids[0]);
    expect_near(a.translation, {0, 0, 16200}, 0.01f);
    expect_near(a.forward(), {0, 0, -1}, 1e-6f);
    // The size is built into the mesh, so the transform stays unscaled.
    EXPECT_EQ(a.scale, glm::vec3(1));
    const glm::vec2 size_a = mesh_size(kids[0]);
    // The width is 2 x 16200 x tan(size / 2); at 90 degrees the tangent is 1. The height follows
    // from the 64 x 32 picture.
    EXPECT_NEAR(size_a.x, 32400.0f, 0.1f);
    EXPECT_NEAR(size_a.y, 16200.0f, 0.1f);
    const engine::StandardMaterial& ma = material_of(kids[0]);
    EXPECT_EQ(ma.alpha_mode, engine::AlphaMode::blend());
    EXPECT_TRUE(ma.unlit);
    EXPECT_FALSE(ma.fog_enabled);
    EXPECT_FALSE(ma.cull_mode);
    EXPECT_EQ(images().get(ma.base_color_texture)->width, 64u);
    EXPECT_FALSE(w().has<Twinkle>(kids[0]));

    const engine::Transform& b = *w().get<engine::Transform>(kids[1]);
    const float e = 30.0f * pi / 180.0f;
    expect_near(b.translation, {16200 * std::cos(e), 16200 * std::sin(e), 0}, 0.05f);
    expect_near(b.forward(), -glm::normalize(b.translation), 1e-5f);
    // The same formula at 10 degrees: 32400 x tan(5 degrees) is about 2834.6.
    EXPECT_NEAR(mesh_size(kids[1]).x, 32400.0f * std::tan(5.0f * pi / 180.0f), 0.05f);
    ASSERT_TRUE(w().has<Twinkle>(kids[1]));
    // The phase is the entry's index times 1.7, which keeps neighbouring pictures out of step.
    EXPECT_EQ(w().get<Twinkle>(kids[1])->phase, 1.7f);
    // The twinkle has to hold the very material its entity draws with, as it works by changing
    // that material's alpha.
    EXPECT_EQ(w().get<Twinkle>(kids[1])->material, w().get<engine::MeshMaterial3d<engine::StandardMaterial>>(kids[1])->handle);

    // Straight overhead: looking down, some right axis, no NaN.
    const engine::Transform& c = *w().get<engine::Transform>(kids[2]);
    expect_near(c.translation, {0, 16200, 0}, 0.01f);
    expect_near(c.forward(), {0, -1, 0}, 1e-5f);
    EXPECT_NEAR(glm::length(c.rotation), 1.0f, 1e-5f);
    // A size of zero is accepted and gives a flat, empty quad instead of being skipped.
    EXPECT_EQ(mesh_size(kids[2]), glm::vec2(0, 0));
    EXPECT_FLOAT_EQ(w().get<Twinkle>(kids[2])->phase, 2 * 1.7f);

    // A zero-width picture counts as 1 wide: 4 times as high as wide.
    const glm::vec2 size_d = mesh_size(kids[3]);
    // At 20 degrees the width is about 5713 and the height about 22852, so the tolerance of 0.5 is
    // small against both.
    EXPECT_NEAR(size_d.y, 4.0f * size_d.x, 0.5f);

    // The neighbour of the skipped index keeps its own phase: 5 x 1.7.
    EXPECT_FLOAT_EQ(w().get<Twinkle>(kids[4])->phase, 5 * 1.7f);
    const engine::Image* broken = images().get(material_of(kids[4]).base_color_texture);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->width, 3u);
    EXPECT_TRUE(broken->validate().ok());
    // Byte 5 is the first one missing from the shortened list. It has to be filled with 0, as the
    // image would not validate with too few bytes.
    EXPECT_EQ(broken->data[5], 0u);
    // The picture without texels draws nothing rather than plain white.
    const engine::Image* empty = images().get(material_of(kids[3]).base_color_texture);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 1u);
    EXPECT_TRUE(empty->validate().ok());
    // The zero-width picture is replaced by a single clear texel, four zero bytes.
    EXPECT_EQ(empty->data, std::vector<std::uint8_t>(4, 0));
}

TEST_F(SkyBillboards, TheMenuFormMarksItsRootAndLeavesWithTheMenu) {
    world::Course course;
    course.sky_textures = {picture(8, 8)};
    course.sky = {billboard(0, 0, 20, 5, false)};
    add(course, Screen::Menu);
    const auto roots = all_with<SkyDome>();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_TRUE(w().has<MenuCourse>(roots[0]));
    // The child is fetched before the screen changes, since it can no longer be reached through
    // its root afterwards.
    const engine::Entity picture_entity = children_of(roots[0])[0];
    go_to(Screen::Race);
    EXPECT_TRUE(all_with<SkyDome>().empty());
    EXPECT_FALSE(w().alive(picture_entity));
}

TEST_F(SkyBillboards, TwinklingAlphaSwingsWithThePhase) {
    world::Course course;
    course.sky_textures = {picture(8, 8)};
    // The first two entries share picture 0 yet differ in phase, so they need separate materials
    // to show different alphas.
    course.sky = {billboard(0, 0, 20, 5, true), billboard(0, 1, 20, 5, true), billboard(0, 2, 20, 5, false)};
    add(course, Screen::Race);
    const auto kids = children_of(all_with<SkyDome>()[0]);
    // Two steps make 0.4 s of twinkling, again without the 0.05 s cap used for props.
    step(0.2);
    step(0.2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const engine::StandardMaterial& m = material_of(kids[i]);
        // The alpha swings between 0.1 and 1.0. At 0.4 s the first picture has 0.55 + 0.45 x
        // sin(0.92), about 0.908, and the second, 1.7 further on, about 0.774.
        EXPECT_NEAR(m.base_color.alpha(), 0.55f + 0.45f * std::sin(i * 1.7f + 2.3f * 0.4f), 1e-5f);
        EXPECT_EQ(m.base_color.space, engine::Color::Space::Srgb);
        // The colour stays white, so the twinkle fades the picture without tinting it.
        EXPECT_EQ(m.base_color.rgba.r, 1.0f);
    }
    EXPECT_EQ(material_of(kids[2]).base_color.alpha(), 1.0f);
    // A twinkle whose material is gone is skipped.
    materials().remove(w().get<Twinkle>(kids[0])->material.id());
    step(0.1);
    EXPECT_TRUE(w().has<Twinkle>(kids[0]));
}

}  // namespace
