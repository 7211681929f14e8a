// The space sky: its random draws, the entities and resource its set-up
// makes, and update_cosmos spinning, twinkling and flying meteors.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/shapes.hpp"
#include "engine/transform.hpp"
#include "game/scenery/sky_meshes.hpp"
#include "game/scenery/space_sky.hpp"
#include "game/shot/shot_mode.hpp"
#include "sky_test_app.hpp"

namespace {

using namespace dunevar::game;
using namespace dunevar::game::cosmos;

using game_test::expect_near;

// Pins the first two stars for seed 3 to known numbers. The state is passed by reference and
// carried from one draw to the next, so the test also fixes the order in which draw_star takes its
// random values.
TEST(SpaceSkyDraws, StarsOfSeedThree) {
    std::uint32_t state = star_state(3);
    const StarDraw first = draw_star(state);
    EXPECT_NEAR(first.azimuth, 18.8494f, 1e-3f);
    EXPECT_NEAR(first.elevation, 58.3554f, 1e-3f);
    EXPECT_EQ(first.colour, 1u);
    EXPECT_NEAR(first.size, 97.377f, 1e-2f);
    EXPECT_NEAR(first.phase, 5.9483f, 1e-3f);
    EXPECT_NEAR(first.speed, 3.0708f, 1e-3f);
    // The second star comes from the state the first one left. If draw_star took one random value
    // more or fewer, the first star could still match while this one would shift.
    const StarDraw second = draw_star(state);
    EXPECT_NEAR(second.azimuth, 202.3501f, 1e-3f);
    EXPECT_NEAR(second.elevation, 32.3645f, 1e-3f);
    EXPECT_EQ(second.colour, 3u);
    EXPECT_NEAR(second.size, 214.551f, 1e-2f);
}

TEST(SpaceSkyDraws, TheFirstMeteorOfSeedThree) {
    // The meteor draws start from 3 itself, not from star_state(3). That matches the rng the
    // set-up leaves in MeteorShower for seed 3, so the launch test can replay this very meteor.
    std::uint32_t state = 3;
    const MeteorDraw m = draw_meteor(state, 4);
    // The tolerance of 3 units allows for the rounded angles: half a hundredth of a degree at
    // 12600 units is already about 1.1 units.
    expect_near(m.start, 12600.0f * sky_direction(0.068f, 27.35f), 3.0f);
    const float speed = glm::length(m.velocity);
    EXPECT_NEAR(speed, 5673.75f, 0.05f);
    // Dividing by the speed leaves a unit vector, so the heading is checked to 1e-4 whatever the
    // size of the velocity.
    expect_near(m.velocity / speed, {0.33398f, -0.93498f, -0.11943f}, 1e-4f);
    EXPECT_EQ(m.material, 3u);
    EXPECT_NEAR(m.lifetime, 1.0200f, 1e-4f);
    EXPECT_EQ(m.length, 2200.0f);
    EXPECT_EQ(m.width, 70.0f);
    EXPECT_NEAR(m.next_timer, 1.6464f, 1e-4f);
}

TEST(SpaceSkyDraws, MeteorsAlwaysHeadDownAndStayInRange) {
    // One state runs through the 500 draws, so they form one long sequence and not 500 first
    // draws. The assertions stop the test at the first draw out of range.
    std::uint32_t state = 12345;
    for (int i = 0; i < 500; ++i) {
        const MeteorDraw m = draw_meteor(state, 4);
        ASSERT_LT(m.velocity.y, 0.0f);
        // The second argument of draw_meteor is the number of materials to choose from, so 4
        // allows the indices 0 to 3.
        ASSERT_LT(m.material, 4u);
        ASSERT_GE(m.lifetime, 0.7f);
        ASSERT_LE(m.lifetime, 1.8f);
        ASSERT_GE(m.next_timer, 0.25f);
        ASSERT_LE(m.next_timer, 1.65f);
        ASSERT_GT(m.start.y, 0.0f);
    }
    // The state must not have ended at 0. The set-up keeps to the same rule and starts the shower
    // at 1 when the seed is 0.
    EXPECT_NE(state, 0u);
}

// Y is the normalised velocity: 1000 and -3000 over 3162.3 give 0.3162 and -0.9487. Z is the
// direction to the origin with its part along Y taken out: (-1500, -500, -10000) over 10124 gives
// (-0.1482, -0.0494, -0.9877). X is Y cross Z, which keeps the frame right-handed.
TEST(MeteorRotation, LongAxisAlongTheFlightFaceTowardsTheCentre) {
    const glm::quat q = meteor_rotation({10, 4970, 10000}, {1000, -3000, 0});
    const glm::vec3 x = q * glm::vec3(1, 0, 0), y = q * glm::vec3(0, 1, 0), z = q * glm::vec3(0, 0, 1);
    expect_near(x, {0.9370f, 0.3123f, -0.1562f}, 1e-4f);
    expect_near(y, {0.3162f, -0.9487f, 0.0f}, 1e-4f);
    expect_near(z, {-0.1482f, -0.0494f, -0.9877f}, 1e-4f);
}

// Here the direction to the centre is parallel to the flight, or one of the two vectors is zero,
// so the usual construction of Z has nothing left to normalise. The slanted case matters because
// 0.6 and 0.8 are not exact as floats, so a tiny remainder may be left instead of an exact zero.
TEST(MeteorRotation, DegenerateFlightsStillGiveARotation) {
    struct Case {
        const char* name;
        glm::vec3 at;
        glm::vec3 velocity;
    } cases[] = {
        {"straight at the centre", {0, 5000, 0}, {0, -3000, 0}},
        {"straight away along X", {1000, 0, 0}, {500, 0, 0}},
        {"at the centre", {0, 0, 0}, {0, 0, 100}},
        {"standing still", {0, 100, 100}, {0, 0, 0}},
        {"away along a slant", {300, 400, 0}, {3, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::quat q = meteor_rotation(c.at, c.velocity);
        // A NaN from normalising a zero vector would fail this comparison, so it also proves that
        // a fallback axis was used.
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        const glm::vec3 y = q * glm::vec3(0, 1, 0);
        // A meteor standing still has no heading, so just the unit length and the right angle
        // between X and Y are asked of it.
        if (glm::length(c.velocity) > 0) expect_near(y, glm::normalize(c.velocity), 1e-5f);
        EXPECT_NEAR(glm::dot(q * glm::vec3(1, 0, 0), y), 0.0f, 1e-5f);
    }
}

class SpaceSky : public game_test::SkyApp {
protected:
    // Queues the set-up through commands and then runs one frame. On return update_cosmos has
    // therefore already seen the new sky once, with no time passed, which is why the stars glow
    // but the shower's timer still reads 1.
    void setup(std::uint32_t seed, Screen screen = Screen::Menu, bool menu = true) {
        with_commands([&](engine::Commands& cmd) {
            setup_cosmos_sky(cmd, seed, meshes(), materials(), images(), screen, menu);
        });
        app->update();
    }
    engine::Entity rig() {
        const auto rigs = all_with<CosmosRig>();
        EXPECT_EQ(rigs.size(), 1u);
        // EXPECT_EQ does not leave the function, so an empty list has to be caught before rigs[0]
        // is read.
        return rigs.empty() ? engine::Entity::null() : rigs[0];
    }
    // Returns a copy, which stays valid when later spawns move components. The entity must have a
    // Transform, as the pointer is not checked.
    glm::quat rotation(engine::Entity e) { return w().get<engine::Transform>(e)->rotation; }
};

TEST_F(SpaceSky, SpawnsItsPartsInOrderBelowOneRig) {
    // Other materials may exist before the sky does, so the test counts the increase and not the
    // total.
    const std::size_t materials_before = materials().size();
    setup(3, Screen::Race, false);
    const engine::Entity root = rig();
    EXPECT_TRUE(w().has<SkyDome>(root));
    EXPECT_FALSE(w().has<MenuCourse>(root));
    EXPECT_EQ(w().get<engine::StateScoped<Screen>>(root)->value, Screen::Race);
    const auto kids = children_of(root);
    // The children are addressed by index from here on: 0 is the dome, 1 and 2 belong to the sun,
    // 3 to 9 are the planets with their halos and the ring, and 10 to 149 are the stars. A wrong
    // count must end the test here, or those indices could run past the end.
    ASSERT_EQ(kids.size(), 1u + 2u + 3u + 3u + 1u + 140u);
    // 150 materials for the sky, 4 for the meteors.
    EXPECT_EQ(materials().size() - materials_before, 154u);

    // The dome, turned about +Y by the seed in radians.
    EXPECT_EQ(mesh_of(kids[0]).positions.size(), engine::uv_sphere(18000.0f, 96, 48).positions.size());
    const glm::quat dome_turn = rotation(kids[0]);
    // A quaternion holds the sine of half the angle, so a turn of 3 radians shows as sin(1.5).
    EXPECT_NEAR(dome_turn.y, std::sin(1.5f), 1e-6f);
    EXPECT_EQ(images().get(material_of(kids[0]).base_color_texture)->width, 1024u);

    // Seeds 7n + 3 give an angle base of 141: the sun at azimuth 181.
    const glm::vec3 sun = w().get<engine::Transform>(kids[1])->translation;
    // The elevation is 24 degrees: 0.91354543 is its cosine, and 14400 times its sine is 5857.0. X
    // takes the sine of the azimuth and Z the cosine, so azimuth 0 lies along +Z.
    expect_near(sun, {14400.0f * 0.91354543f * std::sin(181.0f * 0.0174532924f), 5857.00781f,
                      14400.0f * 0.91354543f * std::cos(181.0f * 0.0174532924f)},
                0.05f);
    EXPECT_EQ(w().get<engine::Transform>(kids[1])->scale, glm::vec3(1400.0f));
    EXPECT_EQ(w().get<engine::Transform>(kids[2])->scale, glm::vec3(5200.0f));
    EXPECT_EQ(material_of(kids[1]).emissive, glm::vec4(14.0f, 0.75f * 14.0f, 0.45f * 14.0f, 14.0f));

    // Planets at 276, 61 and 381 (= 21) degrees, each with its halo; the
    // first ringed, the last rocky.
    struct PlanetCase {
        // Index of the planet among the rig's children, with its halo at the next one. The ring
        // sits at 5, after the first halo, which is why the second planet is at 6 and not at 5.
        std::size_t entity;
        // Angles are in degrees. With the base of 141 the planets stand at +135, -80 and +240 from
        // it, and the sun at +40.
        float azimuth, elevation, radius, spin;
        glm::vec3 b;
    } planets[] = {{3, 276, 30, 2600, 0.02f, {0.95f, 0.80f, 0.55f}},
                   {6, 61, 16, 1500, 0.035f, {0.40f, 0.75f, 0.95f}},
                   {8, 381, 46, 700, 0.05f, {0.80f, 0.78f, 0.75f}}};
    for (const PlanetCase& p : planets) {
        SCOPED_TRACE(p.entity);
        const engine::Entity planet = kids[p.entity];
        ASSERT_TRUE(w().has<Planet>(planet));
        EXPECT_FLOAT_EQ(w().get<Planet>(planet)->spin_rate, p.spin);
        const glm::vec3 dir = sky_direction(p.azimuth, p.elevation);
        const glm::vec3 at = w().get<engine::Transform>(planet)->translation;
        // Planets stand at 0.95 of the 14400 units used for the sun and stars, so they lie in
        // front of both and well inside the dome of radius 18000.
        expect_near(at, 13680.0f * dir, 0.05f);
        // The shading is stored in the vertex colours, so the light direction must run from this
        // planet to the sun. Building the sphere again with that direction has to give identical
        // colours.
        const glm::vec3 light = glm::normalize(sun - at);
        EXPECT_EQ(mesh_of(planet).colors, sky::build_planet_sphere(p.radius, light).colors);
        EXPECT_EQ(images().get(material_of(planet).base_color_texture)->width, 512u);

        const engine::Entity halo = kids[p.entity + 1];
        EXPECT_FALSE(w().has<Planet>(halo));
        const engine::Transform& ht = *w().get<engine::Transform>(halo);
        // The halo is drawn in towards the viewer by 1.2 radii to clear the sphere. For the first
        // planet that puts it at 13680 - 3120 = 10560 units, while the nearest point of the sphere
        // is at 11080.
        expect_near(ht.translation, at - 1.2f * p.radius * dir, 0.05f);
        EXPECT_FLOAT_EQ(ht.scale.x, 2.6f * p.radius);
        const engine::StandardMaterial& hm = material_of(halo);
        EXPECT_EQ(hm.base_color, engine::Color::srgba(p.b.r, p.b.g, p.b.b, 0.35f));
        EXPECT_EQ(hm.alpha_mode, engine::AlphaMode::add());
    }
    const engine::Entity ring = kids[5];
    EXPECT_EQ(mesh_of(ring).positions.size(), 194u);
    const glm::quat tilt = rotation(ring);
    // The components are compared one by one, so the sign counts too: the negated quaternion is
    // the same rotation but would fail here.
    EXPECT_NEAR(tilt.x, 0.221365616f, 1e-6f);
    EXPECT_NEAR(tilt.y, -0.0278157238f, 1e-6f);
    EXPECT_NEAR(tilt.z, 0.121532187f, 1e-6f);
    EXPECT_NEAR(tilt.w, 0.967188418f, 1e-6f);
    EXPECT_EQ(material_of(ring).alpha_mode, engine::AlphaMode::blend());
    EXPECT_EQ(images().get(material_of(ring).base_color_texture)->width, 256u);

    // The stars, each with its own material; the first as drawn from seed 3.
    std::uint32_t state = star_state(3);
    const StarDraw first = draw_star(state);
    const engine::Entity star = kids[10];
    ASSERT_TRUE(w().has<Twinkler>(star));
    const Twinkler& t = *w().get<Twinkler>(star);
    // The twinkling writes the glow through the Twinkler's handle, so it must be the same material
    // the star is drawn with, or the star would never change.
    EXPECT_EQ(t.material, w().get<engine::MeshMaterial3d<engine::StandardMaterial>>(star)->handle);
    EXPECT_EQ(t.color, glm::vec4(0.6f, 0.8f, 1.0f, 1.0f));
    EXPECT_EQ(t.phase, first.phase);
    EXPECT_EQ(t.speed, first.speed);
    const engine::Transform& st = *w().get<engine::Transform>(star);
    expect_near(st.translation, 14400.0f * sky_direction(first.azimuth, first.elevation), 0.05f);
    EXPECT_EQ(st.scale, glm::vec3(first.size));
    // Already twinkling in the frame after the set-up, at 0 s.
    const glm::vec4 glow = material_of(star).emissive;
    // The factor runs from 0.45 to 1, so a star dims but never goes out. At 0 s only the phase
    // matters: 5.9483 has a sine of about -0.329, which gives 0.631 and a blue glow of about 1.89.
    const float k = std::fabs(std::sin(t.phase)) * 0.55f + 0.45f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(glow[i], t.color[i] * 3.0f * k, 1e-5f);
    EXPECT_EQ(all_with<Twinkler>().size(), 140u);
    // Two stars sharing a material would overwrite each other's glow and twinkle together.
    EXPECT_NE(t.material, w().get<Twinkler>(kids[11])->material);

    const MeteorShower* shower = w().resource<MeteorShower>();
    ASSERT_NE(shower, nullptr);
    EXPECT_EQ(shower->materials.size(), 4u);
    EXPECT_EQ(shower->timer, 1.0f);
    EXPECT_EQ(shower->rng, 3u);
    EXPECT_EQ(materials().get(shower->materials[1])->emissive, glm::vec4(0.6f, 0.9f, 1.0f, 1.0f) * 8.0f);
    EXPECT_TRUE(meshes().get(shower->mesh));
}

TEST_F(SpaceSky, SeedZeroAndANewSetUpReplaceTheShower) {
    setup(0);
    // No turn at all gives the exact identity, so no tolerance is needed.
    EXPECT_EQ(rotation(children_of(rig())[0]), glm::quat(1, 0, 0, 0));
    // Angle base 0: planet 1 at azimuth -80.
    expect_near(w().get<engine::Transform>(children_of(rig())[6])->translation, 13680.0f * sky_direction(-80, 16),
                0.05f);
    EXPECT_EQ(w().resource<MeteorShower>()->rng, 1u);
    // Lets the timer run down first, so that the later reading of 1 can come only from a new
    // shower and not from one left as it was.
    step(0.05);
    EXPECT_LT(w().resource<MeteorShower>()->timer, 1.0f);

    // Rebuilding (the course behind the menu changed) replaces the old sky
    // and starts a fresh shower.
    for (engine::Entity e : all_with<MenuCourse>()) w().despawn_recursive(e);
    // The old rig has to be gone before this call, since with two rigs update_cosmos animates
    // nothing and rig() would fail.
    setup(10);
    EXPECT_EQ(w().resource<MeteorShower>()->timer, 1.0f);
    // The starts seen in these tests fit setting the lowest bit of the seed: 0 gives 1, 10 gives
    // 11 and 3 stays 3.
    EXPECT_EQ(w().resource<MeteorShower>()->rng, 11u);
    EXPECT_TRUE(w().has<MenuCourse>(rig()));

    // The rig was scoped to the menu, so leaving that screen removes it together with its stars.
    // The resource is not scoped and stays.
    go_to(Screen::Race);
    EXPECT_TRUE(all_with<CosmosRig>().empty());
    EXPECT_TRUE(all_with<Twinkler>().empty());
    EXPECT_TRUE(w().has_resource<MeteorShower>());  // idle without a rig
}

TEST_F(SpaceSky, NothingMovesUnlessExactlyOneRigExists) {
    setup(3);
    const engine::Entity planet = children_of(rig())[3];
    // Two rigs: a set-up fault; nothing is animated.
    const engine::Entity second = w().spawn(engine::Transform{}, CosmosRig{});
    // With a single rig this step would turn the planet by 0.001 rad and take the timer to 0.95,
    // so unchanged values prove that the whole update was skipped.
    step(0.05);
    EXPECT_EQ(rotation(planet), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(w().resource<MeteorShower>()->timer, 1.0f);
    // None: likewise.
    w().despawn(second);
    for (engine::Entity e : all_with<CosmosRig>()) w().despawn_recursive(e);
    step(0.05);
    EXPECT_EQ(w().resource<MeteorShower>()->timer, 1.0f);
}

TEST_F(SpaceSky, PlanetsAndTheTimerStepByTheCappedFrameTimeStarsByTheClock) {
    setup(3);
    const auto kids = children_of(rig());
    // Four times the cap of 0.05 s, so capped and uncapped time give clearly different results
    // below.
    step(0.2);
    // Spun by 0.02 rad/s for the capped 0.05 s.
    const glm::quat q = rotation(kids[3]);
    // Twice the arcsine of the Y component gives back the angle turned: 0.02 * 0.05 = 0.001 rad,
    // against 0.004 without the cap.
    EXPECT_NEAR(2.0f * std::asin(q.y), 0.02f * 0.05f, 1e-7f);
    EXPECT_NEAR(w().resource<MeteorShower>()->timer, 0.95f, 1e-6f);
    // The star's glow follows the uncapped clock: 0.2 s.
    const Twinkler& t = *w().get<Twinkler>(kids[10]);
    const float k = std::fabs(std::sin(t.speed * 0.2f + t.phase)) * 0.55f + 0.45f;
    const glm::vec4 glow = materials().get(t.material)->emissive;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(glow[i], t.color[i] * 3.0f * k, 1e-5f);

    // A star whose material is gone is skipped and keeps its Twinkler.
    materials().remove(t.material.id());
    step(0.05);
    EXPECT_TRUE(w().has<Twinkler>(kids[10]));
}

TEST_F(SpaceSky, TheShotRunStepsBySixtiethsOfASecond) {
    // Must be in place before the set-up, because the frame that setup() runs is one of the two
    // counted below.
    w().insert_resource(ShotMode{});
    setup(3);  // its frame counts too, though no time passed
    step(0.05);
    // Two frames of 1/60 s leave about 0.9667. Ordinary frame time would give 0.95, from the
    // single step of 0.05 s.
    EXPECT_NEAR(w().resource<MeteorShower>()->timer, 1.0f - 2.0f / 60.0f, 1e-6f);
}

TEST_F(SpaceSky, AMeteorLaunchesAfterOneSecondFliesFadesAndGoes) {
    setup(3);
    // 19 steps of 0.05 s make 0.95 s, just short of the first launch.
    for (int i = 0; i < 19; ++i) step(0.05);
    EXPECT_TRUE(all_with<Meteor>().empty());
    // Launched once the timer runs out, there from the next frame on.
    int frames = 0;
    // Repeated subtraction of 0.05 is not exact, and the new entity shows up a frame after its
    // launch, so the loop accepts a few frames and not one fixed number.
    while (all_with<Meteor>().empty() && frames < 5) {
        step(0.05);
        ++frames;
    }
    const auto meteors = all_with<Meteor>();
    ASSERT_EQ(meteors.size(), 1u);
    const engine::Entity m = meteors[0];
    EXPECT_EQ(w().get<engine::Parent>(m)->get(), rig());
    // Replays the draw from the seed's starting state. The shower's rng matching afterwards shows
    // that the launch used exactly one draw and took nothing else from the generator.
    std::uint32_t state = 3;
    const MeteorDraw draw = draw_meteor(state, 4);
    EXPECT_EQ(w().resource<MeteorShower>()->rng, state);
    // The launch sets the timer to the drawn wait, and the frame in which the meteor first appears
    // has not yet reduced it.
    EXPECT_NEAR(w().resource<MeteorShower>()->timer, draw.next_timer, 1e-6f);
    const Meteor& meteor = *w().get<Meteor>(m);
    EXPECT_EQ(meteor.velocity, draw.velocity);
    EXPECT_EQ(meteor.lifetime, draw.lifetime);
    EXPECT_EQ(meteor.width, 70.0f);
    EXPECT_EQ(w().get<engine::MeshMaterial3d<engine::StandardMaterial>>(m)->handle,
              w().resource<MeteorShower>()->materials[3]);

    step(0.05);  // first move
    const engine::Transform& t = *w().get<engine::Transform>(m);
    // One frame of travel from the start, about 284 units, so the meteor did not move in the frame
    // that launched it.
    expect_near(t.translation, draw.start + draw.velocity * 0.05f, 0.01f);
    // The fade narrows the width alone; the length stays at its drawn value.
    EXPECT_EQ(t.scale.y, 2200.0f);
    // f = 0.97 / 1.02 of its life left: 6 (1 - f) = 0.294 of the full width.
    const float f = (draw.lifetime - 0.05f) / draw.lifetime;
    EXPECT_NEAR(t.scale.x, 70.0f * 6.0f * (1.0f - f), 1e-3f);
    expect_near(t.rotation * glm::vec3(0, 1, 0), glm::normalize(draw.velocity), 1e-5f);

    // Gone once its life runs out (1.02 s of capped time).
    for (int i = 0; i < 20; ++i) step(0.2);
    EXPECT_FALSE(w().alive(m));
}

}  // namespace
