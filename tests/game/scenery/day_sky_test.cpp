// The day sky: its colours and cloud coordinates, the classic dome colours,
// the entities its set-up spawns and the turning of its cloud shells.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/color.hpp"
#include "engine/shapes.hpp"
#include "engine/transform.hpp"
#include "game/scenery/day_sky.hpp"
#include "game/scenery/sky_textures.hpp"
#include "sky_test_app.hpp"

namespace {

using namespace dunevar::game;
using daysky::CloudLayer;
using daysky::DaySkyPalette;

using game_test::expect_near;

// The palette test, the fixture's set-up and the dome check all use these two colours, so the
// background expected from day_sky_palette and the one returned by setup_day_sky are the same
// numbers.
const glm::vec3 course_top{0.12f, 0.38f, 0.78f};
const glm::vec3 course_horizon{0.6f, 0.83f, 1.0f};

TEST(DaySkyColours, PaletteFromTheCourseColours) {
    // The background is the course horizon scaled and lifted per channel: red 0.6 x 1.08 + 0.04 =
    // 0.688, green 0.83 x 1.06 + 0.04 = 0.9198, blue 1.0 x 1.04 + 0.03 = 1.07, which is cut to 1.
    const DaySkyPalette p = daysky::day_sky_palette(course_top, course_horizon);
    expect_near(p.background, {0.688f, 0.9198f, 1.0f}, 2e-6f);
    // The dome's horizon is the background turned from sRGB to linear: 0.688 becomes 0.4311 and
    // 0.9198 becomes 0.8272. Comparing it with the sRGB values directly would therefore fail.
    expect_near(p.horizon, {0.431089f, 0.827164f, 1.0f}, 2e-6f);
    expect_near(p.mid, {0.016964f, 0.125289f, 0.679293f}, 2e-6f);
    expect_near(p.zenith, {0.009503f, 0.078907f, 0.758346f}, 2e-6f);
}

TEST(DaySkyColours, BackgroundChannelsClampAtOne) {
    // The rows stand on both sides of the point where a channel reaches 1. For red that is (1 -
    // 0.04) / 1.08 = 0.88889, so 0.8888 gives 0.999904 and 0.8889 gives 1.000012 before the cut.
    // The channels left at zero show their bare offsets 0.04, 0.04 and 0.03.
    struct Case {
        const char* name;
        glm::vec3 horizon;
        glm::vec3 want;
    } cases[] = {
        {"red just below", {0.8888f, 0, 0}, {0.8888f * 1.08f + 0.04f, 0.04f, 0.03f}},
        {"red from 0.8889", {0.8889f, 0, 0}, {1.0f, 0.04f, 0.03f}},
        {"green from 0.9057", {0, 0.9057f, 0}, {0.04f, 1.0f, 0.03f}},
        {"blue from 0.9327", {0, 0, 0.9327f}, {0.04f, 0.04f, 1.0f}},
        {"blue just below", {0, 0, 0.9326f}, {0.04f, 0.04f, 0.9326f * 1.04f + 0.03f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance must stay well below 1e-4: the rows just below the limit expect about
        // 0.9999, and a looser check could not tell them from a clamped 1.
        expect_near(daysky::day_sky_palette({0, 0, 0}, c.horizon).background, c.want, 1e-6f);
    }
    // Of the zenith only blue is clamped.
    const DaySkyPalette bright = daysky::day_sky_palette({1, 1, 1}, {0, 0, 0});
    // Exact equality holds because a clamp yields 1 itself, not a rounded neighbour. Red has to
    // stay below the mid colour, so the zenith darkens there even from a pure white top.
    EXPECT_EQ(bright.zenith.b, 1.0f);
    EXPECT_LT(bright.zenith.r, bright.mid.r);
}

TEST(DaySkyColours, DomeVertexColours) {
    // Evenly spaced colours make the blend readable from the result: 0.1 in red means horizon, 0.4
    // mid and 0.7 zenith. The black background would show up as a far too dark value if it leaked
    // into the dome.
    const DaySkyPalette p{{0, 0, 0}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}};
    // q and h are the horizontal lengths that complete heights 0.25 and 0.5 to a unit direction,
    // so the points built from them lie on the 18000 sphere.
    const float q = std::sqrt(1.0f - 0.25f * 0.25f);
    const float h = std::sqrt(1.0f - 0.5f * 0.5f);
    // The mid colour is reached at height 0.25. Height 0.5 is a third of the way from there to the
    // top, yet 0.5116 is expected where a linear blend would give 0.5, so the upper blend is
    // curved. The small excess at the pole, 0.700998 over 0.7, is the sun's glow, which still
    // reaches that far.
    struct Case {
        const char* name;
        glm::vec3 at;
        glm::vec4 want;
    } cases[] = {
        {"straight up", {0, 18000, 0}, {0.700998f, 0.800899f, 0.900699f, 1}},
        {"east horizon", {18000, 0, 0}, {0.101734f, 0.201560f, 0.301214f, 1}},
        {"straight down", {0, -18000, 0}, {0.1f, 0.2f, 0.3f, 1}},
        {"a quarter up facing +Z", {0, 0.25f * 18000, q * 18000}, {0.4f, 0.5f, 0.6f, 1}},
        {"towards the sun", daysky::sun_direction * 18000.0f, {0.853839f, 0.918839f, 0.948839f, 1}},
        {"half up facing +Z", {0, 0.5f * 18000, h * 18000}, {0.511612f, 0.611612f, 0.711612f, 1}},
        {"the centre counts as up", {0, 0, 0}, {0.700998f, 0.800899f, 0.900699f, 1}},
        {"a non-finite point counts as up", {INFINITY, 0, 0}, {0.700998f, 0.800899f, 0.900699f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected colours are written to six decimals, so the tolerance leaves room for that
        // rounding and for float error in the blend.
        expect_near(daysky::day_sky_colour(c.at, p, daysky::sun_direction), c.want, 2e-5f);
    }
    // Below the horizon everything is exactly the horizon colour, glow aside.
    EXPECT_EQ(daysky::day_sky_colour({0, -18000, 0}, p, daysky::sun_direction), glm::vec4(0.1f, 0.2f, 0.3f, 1));
}

TEST(DaySkyColours, CloudCoordinates) {
    const float q = std::sqrt(1.0f - 0.25f * 0.25f);
    // The first coordinate is the compass turn about +Y: +Z gives 0.5, +X 0.75 and -X 0.25. The
    // second is one minus the height of the direction, held at 1 from the horizon down, so height
    // 0.25 gives 0.75.
    struct Case {
        const char* name;
        // The points have very different lengths, from about 1 to 18000, because the direction
        // alone decides the result. The same function can therefore serve shells of different
        // radius.
        glm::vec3 at;
        glm::vec2 want;
    } cases[] = {
        {"straight up", {0, 16200, 0}, {0.5f, 0.0f}},
        {"east horizon", {18000, 0, 0}, {0.75f, 1.0f}},
        {"below the horizon", {0, -3, 5}, {0.5f, 1.0f}},
        {"far below", {-4, -100, 0}, {0.25f, 1.0f}},
        {"a quarter up facing +Z", {0, 0.25f, q}, {0.5f, 0.75f}},
        {"the centre counts as up", {0, 0, 0}, {0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::vec2 uv = daysky::sky_layer_uv(c.at);
        EXPECT_NEAR(uv.x, c.want.x, 1e-6f);
        EXPECT_NEAR(uv.y, c.want.y, 1e-6f);
    }
    // The sun's column, towards which the cloud pictures cast their shadows.
    EXPECT_NEAR(daysky::sky_layer_uv(daysky::sun_direction).x, 0.900077f, 1e-5f);
}

TEST(DaySkyColours, ClassicDome) {
    // Blue, white and green differ in such a way that each blend moves its own channels: going up
    // from the horizon lowers red and green, going down lowers red and blue.
    const glm::vec3 top{0.0f, 0.0f, 1.0f}, horizon{1.0f, 1.0f, 1.0f}, lower{0.0f, 1.0f, 0.0f};
    // The height is y divided by the dome radius, not the height of the normalised direction: 4500
    // / 18000 = 0.25 and its root is 0.5. Below the horizon the share runs four times as fast, so
    // -2250 gives 0.125 x 4 = 0.5 and the lower colour is complete at -4500.
    struct Case {
        const char* name;
        float y;
        glm::vec4 want;
    } cases[] = {
        {"top", 18000, {0, 0, 1, 1}},
        {"quarter up: sqrt gives half way", 4500, {0.5f, 0.5f, 1, 1}},
        {"horizon", 0, {1, 1, 1, 1}},
        {"an eighth down: half way to the lower colour", -2250, {0.5f, 1, 0.5f, 1}},
        {"a quarter down and below: the lower colour", -4500, {0, 1, 0, 1}},
        {"bottom", -18000, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With x and z at zero each nonzero point lies on the vertical axis. A version working
        // from directions, as the day dome's does, would return a pole colour for every one of
        // them.
        expect_near(daysky::classic_sky_colour({0, c.y, 0}, top, horizon, lower), c.want, 1e-6f);
    }
}

// Runs the day sky's set-up inside the shared sky test app, whose stores and world the tests then
// read back.
class DaySky : public game_test::SkyApp {
protected:
    // Returns the background colour that setup_day_sky hands to its caller. The default seed is
    // 31; tests that compare two skies pass their own seed so that the pictures can match.
    glm::vec3 setup(Screen screen, bool menu, std::uint32_t seed = 7 * 4 + 3) {
        return with_commands([&](engine::Commands& cmd) {
            return daysky::setup_day_sky(cmd, course_top, course_horizon, seed, meshes(), materials(), images(),
                                         screen, menu);
        });
    }
};

TEST_F(DaySky, SpawnsTheDomeTheSunAndTwoCloudShellsBelowOneRoot) {
    const glm::vec3 background = setup(Screen::Race, false);
    expect_near(background, {0.688f, 0.9198f, 1.0f}, 2e-6f);
    app->update();

    const std::vector<engine::Entity> roots = all_with<SkyDome>();
    // The marker sits on the root alone, so one hit in this query stands for one whole sky.
    ASSERT_EQ(roots.size(), 1u);
    const engine::Entity root = roots[0];
    EXPECT_FALSE(w().has<MenuCourse>(root));
    ASSERT_TRUE(w().has<engine::StateScoped<Screen>>(root));
    EXPECT_EQ(w().get<engine::StateScoped<Screen>>(root)->value, Screen::Race);
    // Unturned and unscaled; the menu's sky follow may have moved it onto the camera.
    EXPECT_EQ(w().get<engine::Transform>(root)->rotation, engine::Transform{}.rotation);
    EXPECT_EQ(w().get<engine::Transform>(root)->scale, engine::Transform{}.scale);
    // The root draws nothing itself; it carries the placement, the marker and the screen scope for
    // its children.
    EXPECT_FALSE(w().has<engine::Mesh3d>(root));

    const std::vector<engine::Entity> kids = children_of(root);
    // The checks below rely on the order of the children: 0 is the dome, 1 and 2 are the sun's
    // core and halo, 3 and 4 the outer and inner cloud shell. Spawning them in another order
    // breaks the indices here and in the menu test.
    ASSERT_EQ(kids.size(), 5u);
    for (engine::Entity e : kids) EXPECT_FALSE(w().has<SkyDome>(e));

    // The dome: vertex colours from the course, white unlit opaque material.
    const engine::Mesh& dome = mesh_of(kids[0]);
    EXPECT_EQ(dome.positions, engine::uv_sphere(18000.0f, 96, 48).positions);
    // This has to stop the test on a mismatch, since the loop below indexes the colours by vertex
    // number.
    ASSERT_EQ(dome.colors.size(), dome.positions.size());
    const DaySkyPalette palette = daysky::day_sky_palette(course_top, course_horizon);
    // A sample of the vertices, 0, 97, 194 and so on, is enough here. Exact equality is possible
    // because the expected colour comes from the same function with the same inputs.
    for (std::size_t i = 0; i < dome.positions.size(); i += 97)
        ASSERT_EQ(dome.colors[i], daysky::day_sky_colour(dome.positions[i], palette, daysky::sun_direction));
    const engine::StandardMaterial& dome_material = material_of(kids[0]);
    EXPECT_EQ(dome_material.alpha_mode, engine::AlphaMode::opaque());
    EXPECT_FALSE(dome_material.base_color_texture);
    EXPECT_TRUE(dome_material.unlit);
    EXPECT_FALSE(dome_material.fog_enabled);

    // The sun: core and halo share one quad and one glow picture.
    struct Sun {
        // The scale put on the shared quad, and so the width of the glow in world units.
        float size;
        // Multiplies the sun's tint to give the emissive colour: strength 10 gives 10, 9.3 and 8,
        // with the fourth component scaled as well.
        float strength;
    } suns[] = {{900.0f, 10.0f}, {4200.0f, 1.2f}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const engine::Transform& t = *w().get<engine::Transform>(kids[1 + i]);
        // This is the sun direction times 14400, which is 0.8 of the dome radius. The sun thus
        // hangs inside both cloud shells, at 15120 and 16200, and they lie inside the dome at
        // 18000.
        expect_near(t.translation, {7416.98535f, 6922.51953f, -10218.957f}, 0.01f);
        expect_near(t.scale, glm::vec3(suns[i].size), 1e-3f);
        // The quad looks back along the sun direction, towards the centre where the sky's root
        // sits.
        expect_near(t.forward(), -daysky::sun_direction, 1e-5f);
        const engine::StandardMaterial& m = material_of(kids[1 + i]);
        EXPECT_EQ(m.alpha_mode, engine::AlphaMode::add());
        const float x = suns[i].strength;
        expect_near(m.emissive, {x, 0.93f * x, 0.8f * x, x}, 2e-6f);
        // The base colour is the same tint for core and halo; the strength goes into the emissive
        // colour alone.
        expect_near(m.base_color.to_linear(), {1.0f, 0.93f, 0.8f, 1.0f}, 2e-6f);
        const engine::Image* glow = images().get(m.base_color_texture);
        ASSERT_NE(glow, nullptr);
        EXPECT_EQ(glow->data, sky::make_glow_texture(2.5f).data);
    }
    // Core and halo share one mesh, so their different sizes come from the transforms and not from
    // the geometry.
    EXPECT_EQ(w().get<engine::Mesh3d>(kids[1])->handle, w().get<engine::Mesh3d>(kids[2])->handle);
    // Two empty handles would also compare equal, so this makes sure the equality on the next line
    // is about a real picture.
    EXPECT_NE(material_of(kids[1]).base_color_texture.id(), engine::AssetId<engine::Image>{});
    EXPECT_EQ(material_of(kids[1]).base_color_texture, material_of(kids[2]).base_color_texture);

    // The cloud shells: their own pictures, turn rates and coordinates.
    struct Shell {
        float radius;
        // Radians per second about +Y. At 0.004 a full turn takes about 1571 seconds and at 0.007
        // about 898, so the two layers drift against each other.
        float turn_rate;
    } shells[] = {{16200.0f, 0.004f}, {15120.0f, 0.007f}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const engine::Entity e = kids[3 + i];
        ASSERT_TRUE(w().has<CloudLayer>(e));
        EXPECT_EQ(w().get<CloudLayer>(e)->turn_rate, shells[i].turn_rate);
        const engine::Mesh& shell = mesh_of(e);
        EXPECT_EQ(shell.positions, engine::uv_sphere(shells[i].radius, 96, 48).positions);
        // The cloud coordinates replace the ones uv_sphere makes, while the positions stay as
        // built. Every 53rd vertex is compared.
        for (std::size_t v = 0; v < shell.positions.size(); v += 53)
            ASSERT_EQ(shell.uvs[v], daysky::sky_layer_uv(shell.positions[v]));
        const engine::StandardMaterial& m = material_of(e);
        EXPECT_EQ(m.alpha_mode, engine::AlphaMode::blend());
        const engine::Image* picture = images().get(m.base_color_texture);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, 1024u);
        EXPECT_EQ(picture->height, 256u);
    }
    // Each shell needs a picture of its own; a shared handle would show the same clouds twice.
    EXPECT_NE(material_of(kids[3]).base_color_texture, material_of(kids[4]).base_color_texture);
}

TEST_F(DaySky, TheMenuFormDiffersOnlyInItsMarkerAndScreen) {
    // Both set-ups get seed 10, because the cloud pictures depend on the seed and are compared
    // byte by byte below.
    setup(Screen::Race, false, 10);
    setup(Screen::Menu, true, 10);
    app->update();
    const std::vector<engine::Entity> roots = all_with<SkyDome>();
    ASSERT_EQ(roots.size(), 2u);
    // The race sky was spawned first and is taken to come first in the query. The marker check
    // that follows would fail if the order were reversed.
    const engine::Entity race = roots[0], menu = roots[1];
    EXPECT_TRUE(w().has<MenuCourse>(menu));
    EXPECT_EQ(w().get<engine::StateScoped<Screen>>(menu)->value, Screen::Menu);
    const auto race_kids = children_of(race), menu_kids = children_of(menu);
    ASSERT_EQ(menu_kids.size(), race_kids.size());
    EXPECT_EQ(mesh_of(race_kids[0]).colors, mesh_of(menu_kids[0]).colors);
    // Children 3 and 4 are the cloud shells. The picture bytes are compared rather than the
    // handles, as the two set-ups each fill the image store for themselves.
    for (int i : {3, 4}) {
        EXPECT_EQ(images().get(material_of(race_kids[i]).base_color_texture)->data,
                  images().get(material_of(menu_kids[i]).base_color_texture)->data);
    }

    // Leaving the menu takes the menu sky with all its parts.
    const std::size_t before = w().entity_count();
    // A menu sky is six entities, the root and five children, hence the 6 below. The count is an
    // upper bound, so other entities of the menu may leave in the same change.
    go_to(Screen::Race);
    EXPECT_EQ(all_with<SkyDome>(), std::vector<engine::Entity>{race});
    EXPECT_FALSE(w().alive(menu_kids[0]));
    EXPECT_LE(w().entity_count(), before - 6);
}

TEST_F(DaySky, CloudShellsTurnByTheUncappedFrameTime) {
    // Two shells and a dome without the pictures: the system reads only
    // CloudLayer and the placement.
    const engine::Entity dome = w().spawn(engine::Transform{});
    const engine::Entity outer = w().spawn(engine::Transform{}, CloudLayer{0.004f});
    const engine::Entity inner = w().spawn(engine::Transform{}, CloudLayer{0.007f});
    // The dome fills the first three places so that the shells land on indices 3 and 4, as they do
    // among the children of a real sky.
    const engine::Entity kids[] = {dome, dome, dome, outer, inner};
    // The steps add up to 0.3 s. Capped at 0.05 s each they would add up to 0.1 s, and the outer
    // shell would turn by 0.0004 instead of 0.0012 radians, far outside the tolerance.
    step(0.2);  // above the 0.05 s cap of frame-stepped animation
    step(0.1);
    for (auto [index, rate] : {std::pair{3, 0.004f}, std::pair{4, 0.007f}}) {
        SCOPED_TRACE(index);
        const glm::quat q = w().get<engine::Transform>(kids[index])->rotation;
        // About +Y only, by the rate times 0.3 s.
        EXPECT_NEAR(q.x, 0.0f, 1e-7f);
        EXPECT_NEAR(q.z, 0.0f, 1e-7f);
        // For a turn about +Y the quaternion's y is the sine of half the angle, so twice the
        // arcsine gives the angle back.
        EXPECT_NEAR(2.0f * std::asin(q.y), rate * 0.3f, 1e-6f);
    }
    // Nothing else turns.
    EXPECT_EQ(w().get<engine::Transform>(kids[0])->rotation, glm::quat(1, 0, 0, 0));
}

TEST_F(DaySky, TheClassicDomeIsOneGradientEntity) {
    const glm::vec3 top{0.2f, 0.4f, 0.8f}, horizon{0.9f, 0.9f, 1.0f}, lower{0.1f, 0.3f, 0.1f};
    with_commands([&](engine::Commands& cmd) {
        daysky::spawn_classic_sky(cmd, top, horizon, lower, meshes(), materials(), Screen::Menu, true);
    });
    app->update();
    const auto roots = all_with<SkyDome>();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_TRUE(w().has<MenuCourse>(roots[0]));
    // Unlike the day sky, the marked entity carries the mesh itself, and there are no children.
    EXPECT_TRUE(children_of(roots[0]).empty());
    const engine::Mesh& dome = mesh_of(roots[0]);
    EXPECT_EQ(dome.positions, engine::uv_sphere(18000.0f, 48, 24).positions);
    // The course colours are sRGB and the vertex colours linear, so the expected values are
    // converted first. At a pole the blend is wholly one colour, so the check does not depend on
    // whether mixing comes before or after the conversion.
    const auto linear = [](glm::vec3 c) {
        return glm::vec3(engine::srgb_to_linear(c.r), engine::srgb_to_linear(c.g), engine::srgb_to_linear(c.b));
    };
    // The top pole takes the top colour, the bottom pole the lower one.
    expect_near(dome.colors.front(), glm::vec4(linear(top), 1), 1e-5f);
    expect_near(dome.colors.back(), glm::vec4(linear(lower), 1), 1e-5f);
    const engine::StandardMaterial& m = material_of(roots[0]);
    EXPECT_TRUE(m.unlit);
    EXPECT_FALSE(m.fog_enabled);
    // No cull mode means both sides of the faces are drawn, which matters because the camera sees
    // the sphere from within.
    EXPECT_FALSE(m.cull_mode);
    EXPECT_EQ(m.alpha_mode, engine::AlphaMode::opaque());
    go_to(Screen::Race);
    EXPECT_TRUE(all_with<SkyDome>().empty());
}

}  // namespace
