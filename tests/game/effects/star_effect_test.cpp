/*
 * Covers the two star looks of a car: a flashing tint for the Star item and moving bands for the
 * Permanent Star. Pure functions decide which slots are covered, which colour is due and how world
 * space maps into the car. In the app, parts below a car first swap the shared material for a copy
 * of their own, and that copy is then tinted, restored or exchanged for the star material as the
 * race state changes. The race is edited between updates, and each result is read back through the
 * part's material handle.
 */
#include "game/effects/star_effect.hpp"

#include <gtest/gtest.h>

#include "game/cars/car_pose.hpp"
#include "game/game_test_app.hpp"
#include "support/client_race.hpp"

#include "engine/render.hpp"

namespace {

using namespace dunevar;
using namespace dunevar::game::star;
using engine::StandardMaterial;

race::Race race_of(std::size_t karts, std::uint8_t mask, float clock) {
    race::Race r;
    r.karts.resize(karts);
    // One active flag for each kart; a slot without a flag counts as not covered, as the shortened
    // list further down shows.
    r.active.assign(karts, true);
    r.star_mask = mask;
    r.clock = clock;
    return r;
}

TEST(PermanentStar, CoversMaskedActiveSlotsUpToSeven) {
    // Bits 0, 2 and 7 are set. Slot 2 then loses its active flag, which leaves 0 and 7.
    race::Race r = race_of(10, 0b1000'0101, 0.0f);
    r.active[2] = false;
    struct Case {
        std::uint64_t slot;
        bool covered;
    };
    // The mask has 8 bits, so slots from 8 up are never covered, even when active. Slot 64 also
    // shows that a slot too large for a shift gets a plain false.
    const Case cases[] = {{0, true}, {1, false}, {2, false}, {7, true}, {8, false}, {9, false}, {64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(permanent_star_covers(r, c.slot), c.covered);
    }
    race::Race short_active = race_of(8, 0xFF, 0.0f);
    short_active.active.resize(3);
    EXPECT_FALSE(permanent_star_covers(short_active, 5)) << "no active flag";
}

TEST(FlashColour, TwelveStepsASecondNeighboursOneApart) {
    struct Case {
        std::uint64_t slot;
        float clock;
        std::size_t index;
    };
    // The index is (slot + whole twelfths of a second) mod 7, with a clock below 0 taken as 0.
    // Slot 6 at 100 s gives 6 + 1200 = 1206, and 1206 mod 7 is 2. The small addition to 1/12 keeps
    // rounding from leaving that case in step 0.
    const Case cases[] = {{0, -3.0f, 0}, {3, -0.1f, 3}, {9, -1.0f, 2}, {0, 1.0f / 12.0f + 1e-4f, 1},
                          {2, 1.0f, 0}, {1, 0.5f, 0}, {6, 100.0f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slot << " at " << c.clock);
        EXPECT_EQ(flash_colour_index(c.slot, c.clock), c.index);
    }
}

TEST(StarMaterial, UniformBlockIs80BytesAndMapsIntoTheCar) {
    // A 4x4 matrix takes 64 bytes and the phase vector 16. The layout must agree with the block
    // the shader reads.
    EXPECT_EQ(engine::std140_layout(StarExt::info().uniforms).size, 80u);
    const glm::quat q = glm::angleAxis(0.8f, glm::vec3(0, 1, 0));
    const StarExt ext = star_wave_params(3, {10, 2, -4}, q);
    // Placing the car-space point (1, 2, 3) in the world and mapping it back must return the same
    // point, so the matrix has to undo the rotation as well as the offset.
    const glm::vec3 world = glm::vec3(10, 2, -4) + q * glm::vec3(1, 2, 3);
    const glm::vec3 local = glm::vec3(ext.world_to_car * glm::vec4(world, 1.0f));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(local[i], glm::vec3(1, 2, 3)[i], 1e-4f);
    EXPECT_EQ(ext.phase, glm::vec4(3 * 0.71f, 0, 0, 0));
}

class StarApp : public ::testing::Test {
protected:
    void SetUp() override {
        game_test::add_scene_basics(app);
        app.add_plugin(engine::MaterialPlugin<StarExt>());
        app.add_systems(engine::Update,
                        engine::chain(ENGINE_SYSTEM(create_star_materials), ENGINE_SYSTEM(update_star_waves)));
        // No slot has the Permanent Star yet. A clock of 2 s means 24 colour steps for tests that
        // leave it alone.
        app.insert_resource(game_test::active_race_of(race_of(10, 0, 2.0f)));
        StandardMaterial glass;
        // An alpha of 0.4 and an emissive colour other than black make it visible whether both
        // survive tinting and come back.
        glass.base_color = engine::Color::srgba(0.2f, 0.3f, 0.4f, 0.4f);
        glass.emissive = glm::vec4(0.1f, 0.0f, 0.0f, 1.0f);
        shared = standard().add(glass);
    }
    engine::World& w() { return app.world(); }
    race::Race& race() { return w().resource_mut<dunevar::game::ActiveRace>()->race; }
    engine::Assets<StandardMaterial>& standard() { return *w().resource_mut<engine::Assets<StandardMaterial>>(); }
    engine::Assets<StarMaterial>& stars() { return *w().resource_mut<engine::Assets<StarMaterial>>(); }
    engine::Entity part(engine::Entity parent) {
        engine::Entity e = w().spawn(engine::Mesh3d{}, engine::MeshMaterial3d<StandardMaterial>{shared},
                                     engine::Transform{});
        w().set_parent(e, parent);
        return e;
    }
    engine::Entity car(std::uint64_t slot) {
        return w().spawn(game::Car{slot}, engine::Transform::from_xyz(static_cast<float>(slot), 0, 0));
    }
    // The part's current standard material, or null while it has none, as when the star material
    // has replaced it.
    const StandardMaterial* own(engine::Entity e) {
        const auto* m = w().get<engine::MeshMaterial3d<StandardMaterial>>(e);
        return m ? standard().get(m->handle) : nullptr;
    }
    engine::App app;
    engine::Handle<StandardMaterial> shared;
};

TEST_F(StarApp, PartsUnderACarGetTheirOwnCopyAndTint) {
    const engine::Entity c = car(1);
    const engine::Entity body = part(c);
    const engine::Entity flame = part(c);
    w().insert(flame, game::Flame{1, {}, 0});
    // Eleven levels below the car is still found; twelve is not.
    engine::Entity link = c;
    for (int depth = 0; depth < 10; ++depth) {
        engine::Entity next = w().spawn(engine::Transform{});
        w().set_parent(next, link);
        link = next;
    }
    const engine::Entity deepest_found = part(link);  // 11 levels below
    engine::Entity deeper = w().spawn(engine::Transform{});
    w().set_parent(deeper, link);
    const engine::Entity too_deep = part(deeper);  // 12 levels below
    // It has a material but no car above it, so the search for an owner ends with nothing.
    const engine::Entity loose = w().spawn(engine::Mesh3d{}, engine::MeshMaterial3d<StandardMaterial>{shared});
    app.update();

    for (engine::Entity e : {body, deepest_found}) {
        const Tint* tint = w().get<Tint>(e);
        ASSERT_NE(tint, nullptr);
        EXPECT_EQ(tint->car, 1u);
        // The tint remembers the colour from before any flashing, which is what a part returns to
        // when the star ends.
        EXPECT_EQ(tint->base_color, standard().get(shared)->base_color);
        EXPECT_NE(w().get<engine::MeshMaterial3d<StandardMaterial>>(e)->handle, shared) << "its own copy";
    }
    // Flames are left out although they hang directly under the car, and all three keep pointing
    // at the shared material.
    for (engine::Entity e : {flame, too_deep, loose}) {
        EXPECT_FALSE(w().has<Tint>(e));
        EXPECT_EQ(w().get<engine::MeshMaterial3d<StandardMaterial>>(e)->handle, shared);
    }
}

TEST_F(StarApp, StarItemFlashesKeepingAlphaThenRestores) {
    const engine::Entity c = car(3);
    const engine::Entity body = part(c);
    race().karts[3].star = 1.0f;
    race().clock = -2.0f;  // countdown: colour slot mod 7
    app.update();
    const engine::Color want = star_colour(3);
    EXPECT_EQ(own(body)->base_color, want.with_alpha(0.4f)) << "glass stays transparent";
    // The glow is the flash colour in linear space times 1.4, and it replaces the material's own
    // emissive while the star lasts.
    EXPECT_EQ(own(body)->emissive, want.to_linear() * 1.4f);
    EXPECT_EQ(standard().get(shared)->base_color, engine::Color::srgba(0.2f, 0.3f, 0.4f, 0.4f))
        << "the shared material never changes";

    race().clock = 1.0f;  // 12 steps
    app.update();
    // (3 + 12) mod 7 = 1. The flash alpha is still 0.4, so repeated tinting does not wear the
    // transparency away.
    EXPECT_EQ(own(body)->base_color, star_colour((3 + 12) % 7).with_alpha(0.4f));

    race().karts[3].star = 0.0f;
    app.update();
    EXPECT_EQ(own(body)->base_color, engine::Color::srgba(0.2f, 0.3f, 0.4f, 0.4f));
    EXPECT_EQ(own(body)->emissive, glm::vec4(0.1f, 0.0f, 0.0f, 1.0f));
}

TEST_F(StarApp, PermanentStarSwitchesMaterialsAndBack) {
    const engine::Entity c2 = car(2);
    const engine::Entity c8 = car(8);
    const engine::Entity body = part(c2);
    const engine::Entity far_slot = part(c8);
    // All 8 mask bits are set, which covers slot 2 but cannot reach slot 8. The second car
    // therefore keeps the item's flashing under the same conditions.
    race().star_mask = 0xFF;
    race().karts[2].star = 3.0f;  // a Star item too: the Permanent Star wins
    race().karts[8].star = 3.0f;
    app.update();

    const Wave* wave = w().get<Wave>(body);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->car, 2u);
    // The two material components exclude each other on a part; with both present it would carry
    // two materials for one mesh.
    EXPECT_FALSE(w().has<engine::MeshMaterial3d<StandardMaterial>>(body));
    const auto* on = w().get<engine::MeshMaterial3d<StarMaterial>>(body);
    ASSERT_NE(on, nullptr);
    const StarMaterial* m = stars().get(on->handle);
    EXPECT_EQ(m->base.base_color, engine::Color::srgba(0.2f, 0.3f, 0.4f, 0.4f)) << "its own colours under the bands";
    EXPECT_EQ(m->extension.phase.x, 2 * 0.71f);
    EXPECT_FALSE(w().has<Wave>(far_slot)) << "slot 8 is outside the mask";
    EXPECT_EQ(own(far_slot)->base_color, star_colour((8 + 24) % 7).with_alpha(0.4f));

    // The bands follow the kart's displayed pose, not the car entity, whose
    // rotation eases after it.
    race().world = support::flat_loop_race().world;
    race().karts[2].pos = {50, 0, 10};
    race().karts[2].yaw = 0.5f;
    race().karts[2].flip = 0.3f;  // a flip under way tilts the pose
    *w().get_mut<engine::Transform>(c2) = engine::Transform::from_xyz(-7, 3, 0);
    app.update();
    const game::Pose pose = game::car_display_pose(*race().world, race().karts[2]);
    const StarExt want = star_wave_params(2, pose.position, pose.rotation);
    const StarExt& got = stars().get(on->handle)->extension;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) EXPECT_NEAR(got.world_to_car[col][row], want.world_to_car[col][row], 1e-4f);
    // The kart's displayed position is the origin of the band space, so it must map to zero.
    const glm::vec4 origin = got.world_to_car * glm::vec4(pose.position, 1);
    EXPECT_NEAR(glm::length(glm::vec3(origin)), 0.0f, 1e-3f);

    // Losing the active flag ends the cover although the mask bit stays set.
    race().active[2] = false;
    app.update();
    EXPECT_FALSE(w().has<Wave>(body));
    EXPECT_FALSE(w().has<engine::MeshMaterial3d<StarMaterial>>(body));
    ASSERT_TRUE(w().has<Tint>(body));
    // The switch back takes the first update and the flashing is checked after a second. The Star
    // item still runs, and (2 + 24) mod 7 = 5 gives the colour.
    app.update();
    EXPECT_EQ(own(body)->base_color, star_colour((2 + 24) % 7).with_alpha(0.4f)) << "flashing again";
}

}  // namespace
