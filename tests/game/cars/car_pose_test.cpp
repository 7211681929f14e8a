// The displayed pose of a kart's car: floor fit, flight and guided frames,
// the flip, roll and wheelie animations, and the per-frame car placement.
#include "game/cars/car_pose.hpp"

#include <cmath>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtx/quaternion.hpp>
#include <gtest/gtest.h>

#include "game/common/components.hpp"
#include "kart/flips.hpp"
#include "race/race.hpp"
#include "support/worlds.hpp"

namespace {

using dunevar::game::car_display_pose;
using dunevar::game::CarPlacement;
using dunevar::game::kart_body_pose;
using dunevar::game::place_car;
using dunevar::game::place_character_body;
using dunevar::game::Pose;
using dunevar::game::sonic::Body;
using dunevar::kart::RaceKart;
using dunevar::world::CollisionTri;
using dunevar::world::CollisionWorld;

// Checks how a kart's race state becomes the transform its car is drawn with, in layers that build
// on one another. kart_body_pose gives the base pose from floor, flight or track, car_display_pose
// adds the turn and lift of a running animation, and place_car eases, hides, scales and raises the
// result for one frame. place_car_models then applies that to the cars of a race. The small floor
// worlds and kart states are built by hand, so the expected numbers can be worked out from yaw,
// timers and floor heights.
constexpr float eps = 1e-4f;
constexpr float pi = glm::pi<float>();
const glm::vec3 x_axis{1, 0, 0}, y_axis{0, 1, 0}, z_axis{0, 0, 1};

void expect_near(const glm::vec3& a, const glm::vec3& b, float tolerance = eps) {
    EXPECT_NEAR(a.x, b.x, tolerance) << "x";
    EXPECT_NEAR(a.y, b.y, tolerance) << "y";
    EXPECT_NEAR(a.z, b.z, tolerance) << "z";
}
// Two rotations turn every axis alike.
void expect_same_turn(const glm::quat& a, const glm::quat& b) {
    // A quaternion and its negation are the same rotation, so comparing components could fail on
    // equal turns. Comparing where the three axes land does not depend on that sign.
    for (const glm::vec3& axis : {x_axis, y_axis, z_axis}) expect_near(a * axis, b * axis);
}
// The angle is in radians. In a product a * b the right factor acts first, so an animation turn
// written on the right happens in the car's own frame before the base rotation.
glm::quat turn(const glm::vec3& axis, float angle) { return glm::angleAxis(angle, axis); }

CollisionWorld flat_world(float height = 0.0f) {
    std::vector<CollisionTri> tris;
    support::push_floor_rect(tris, -200, -200, 200, 200, height);
    return support::world_of(tris);
}

// A floor rising 2 units over every 20.8 towards -z.
CollisionWorld slope_world() {
    // The height at z is -k * z, so it is 1 at z = -10.4 and -1 at z = 10.4. A kart at the origin
    // therefore stands at height 0 with the floor rising in front of it.
    const float k = 2.0f / 20.8f;
    std::vector<CollisionTri> tris;
    const glm::vec3 a{-200, 200 * k, -200}, b{200, 200 * k, -200}, c{200, -200 * k, 200}, d{-200, -200 * k, 200};
    tris.push_back(support::floor_tri(a, b, c));
    tris.push_back(support::floor_tri(a, c, d));
    return support::world_of(tris);
}

// A grounded kart at the origin facing -z.
RaceKart grounded_kart(float yaw = 0.0f) {
    RaceKart k;
    k.pos = {0.0f, 0.0f, 0.0f};
    k.yaw = yaw;
    k.up = y_axis;
    k.grounded = true;
    return k;
}

// On the ground the nose direction comes from floor heights 20.8 apart along the heading, and the
// shown position is the kart's own position raised by 0.3.
TEST(KartBodyPose, FitsTheFloorUnderItsFourCorners) {
    const CollisionWorld flat = flat_world();
    const CollisionWorld slope = slope_world();
    // Floor only behind the kart: the front probe finds nothing.
    std::vector<CollisionTri> half;
    support::push_floor_rect(half, -200, 0, 200, 200, 0.0f);
    const CollisionWorld edge = support::world_of(half);

    struct Case {
        const char* name;
        const CollisionWorld* world;
        float y;            // the kart's height
        float yaw;
        glm::vec3 forward;  // the body's -Z
        float shown_y;
    };
    // Yaw 0 faces -z and a positive yaw turns towards -x, so 0.7 gives a forward of about (-0.64,
    // 0, -0.76).
    const float yaw = 0.7f;
    // A probe that finds no floor counts as being at the kart's height. In the last case the front
    // stays at 3 while the rear floor is at 0, which points the nose up by 3 over 20.8.
    const Case cases[] = {
        {"flat floor", &flat, 0.0f, yaw, {-std::sin(yaw), 0.0f, -std::cos(yaw)}, 0.3f},
        {"slope rising 2 over 20.8", &slope, 0.0f, 0.0f, glm::normalize(glm::vec3(0.0f, 2.0f, -20.8f)), 0.3f},
        {"no floor ahead", &edge, 3.0f, 0.0f, glm::normalize(glm::vec3(0.0f, 3.0f, -20.8f)), 3.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceKart k = grounded_kart(c.yaw);
        k.pos.y = c.y;
        const Pose p = kart_body_pose(*c.world, k);
        expect_near(p.position, {0.0f, c.shown_y, 0.0f});
        expect_near(p.rotation * -z_axis, c.forward);
        EXPECT_NEAR(glm::dot(p.rotation * x_axis, c.forward), 0.0f, eps);
        // The forward direction alone would also accept a body rolled upside down about it, so the
        // up axis is checked too.
        EXPECT_GT((p.rotation * y_axis).y, 0.9f);
    }
}

TEST(KartBodyPose, AirborneFlyingAndGuidedKarts) {
    const CollisionWorld flat = flat_world();
    const glm::vec3 tilted_up = glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f));

    RaceKart airborne = grounded_kart(0.5f);
    airborne.grounded = false;
    airborne.pos = {1, 40, 2};
    airborne.up = tilted_up;
    Pose p = kart_body_pose(flat, airborne);
    expect_near(p.position, {1, 40, 2});
    expect_near(p.rotation * y_axis, tilted_up);
    // The yaw acts first and the tilt from world up to the kart's up vector follows. In the other
    // order the up axis would still match but the heading would differ.
    expect_same_turn(p.rotation, glm::rotation(y_axis, tilted_up) * turn(y_axis, 0.5f));

    // This kart still has its grounded flag set and a floor below it. The respawn timer takes
    // precedence, so it gets the airborne rotation for the same yaw and up vector.
    RaceKart respawning = grounded_kart(0.5f);
    respawning.respawning = 1.0f;
    respawning.up = tilted_up;
    expect_same_turn(kart_body_pose(flat, respawning).rotation, p.rotation);

    RaceKart flying = grounded_kart(0.5f);
    // Flying also overrides the grounded flag. The rotation is then yaw, pitch and bank, composed
    // so that the bank acts first.
    flying.flying = true;
    flying.flight_pitch = 0.2f;
    flying.flight_bank = -0.3f;
    flying.pos = {0, 80, 0};
    p = kart_body_pose(flat, flying);
    expect_near(p.position, {0, 80, 0});
    expect_same_turn(p.rotation, turn(y_axis, 0.5f) * turn(x_axis, 0.2f) * turn(z_axis, -0.3f));

    // A guided track: along the velocity, else along the node's frame.
    CollisionWorld guided = flat_world();
    // Track frames, looked up by the kart's node, are what make a world guided. Three entries make
    // node 2 a valid index.
    guided.frames.resize(3);
    guided.frames[2].forward = x_axis;
    RaceKart rider = grounded_kart();
    rider.node = 2;
    rider.pos = {5, 6, 7};
    p = kart_body_pose(guided, rider);
    expect_near(p.position, {5, 6, 7});
    // The rider has yaw 0 and no velocity, so neither could turn it towards +x; that direction
    // comes from the node's frame.
    expect_near(p.rotation * -z_axis, x_axis);
    expect_near(p.rotation * y_axis, y_axis);
    // Once the rider moves, its velocity replaces the node's direction. Travel along +z is a half
    // turn from the -z that yaw 0 faces, and the drift angle is added about the same axis.
    rider.vel = {0, 0, 30};
    rider.drift_angle = 0.25f;
    p = kart_body_pose(guided, rider);
    expect_same_turn(p.rotation, turn(y_axis, pi) * turn(y_axis, 0.25f));
    // Flight on a guided track keeps the heading from velocity and drift and adds pitch and bank
    // to it. The kart's own yaw plays no part.
    rider.flying = true;
    rider.flight_pitch = 0.1f;
    rider.flight_bank = 0.2f;
    p = kart_body_pose(guided, rider);
    expect_same_turn(p.rotation, turn(y_axis, pi + 0.25f) * turn(x_axis, 0.1f) * turn(z_axis, 0.2f));
}

// The flip timer runs down from 1.1, so progress is 1 - flip / 1.1. A backflip turns about x and
// rises up to 14, while a roll turns about z and rises up to 6, with the lift following a sine
// that is 0 at both ends.
TEST(CarDisplayPose, FlipRollAndWheelieAnimations) {
    const CollisionWorld flat = flat_world();
    const Pose base = kart_body_pose(flat, grounded_kart(0.3f));
    struct Case {
        const char* name;
        float flip;
        bool backflip;
        bool flying;
        // Holds a count whose parity gives the direction of a flying roll, together with the
        // curled flag.
        std::uint32_t flips;
        float wheelie;
        glm::quat turn;  // on the right of the base rotation
        glm::vec3 lift;
    };
    // The pitch in radians when the wheelie timer stands at 0.4. The matching lift is 11.7 *
    // sin(0.32), about 3.68.
    const float m = 0.32f;
    // At flip 0.825 the progress is 0.25, and the turn is 0.25 * 0.25 * (3 - 2 * 0.25) = 0.15625
    // of a full circle. An odd count reverses this in flight but not while driving. With the
    // curled flag set the wheelie is shown even though a flip timer is running.
    const Case cases[] = {
        {"flip just started", 1.1f, true, false, 0, 0.0f, turn(x_axis, 0.0f), {0, 0, 0}},
        {"backflip half-way", 0.55f, true, false, 0, 0.0f, turn(x_axis, pi), {0, 14, 0}},
        {"roll half-way", 0.55f, false, false, 1, 0.0f, turn(z_axis, pi), {0, 6, 0}},
        {"flying roll, odd count", 0.825f, false, true, 3, 0.0f, turn(z_axis, -0.15625f * 2 * pi * 1.0f), {}},
        {"flying roll, even count", 0.825f, false, true, 2, 0.0f, turn(z_axis, 0.15625f * 2 * pi), {}},
        {"driving roll, odd count", 0.825f, false, false, 3, 0.0f, turn(z_axis, 0.15625f * 2 * pi),
         {0, 6.0f * std::sin(pi * 0.25f), 0}},
        {"wheelie at its peak", 0.0f, false, false, 0, 0.4f, turn(x_axis, m), {0, 11.7f * std::sin(m), 0}},
        {"curled: wheelie instead of flip", 0.55f, true, false, dunevar::kart::curled_flag, 0.4f, turn(x_axis, m),
         {0, 11.7f * std::sin(m), 0}},
        {"nothing running", 0.0f, false, false, 0, 0.0f, turn(x_axis, 0.0f), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceKart k = grounded_kart(0.3f);
        k.flip = c.flip;
        k.backflip = c.backflip;
        k.flips = c.flips;
        k.wheelie = c.wheelie;
        k.flying = c.flying;
        // The base is taken from the same kart, since flying changes how it is found.
        const Pose own_base = kart_body_pose(flat, k);
        const Pose p = car_display_pose(flat, k);
        expect_same_turn(p.rotation, own_base.rotation * c.turn);
        // The shared base includes the 0.3 ground lift, which a flying kart does not get. The
        // height of a flying roll is checked in the next test instead.
        if (!c.flying) expect_near(p.position, base.position + c.lift);
    }
}

TEST(CarDisplayPose, FlyingRollsAlternateWithTheFlipCount) {
    const CollisionWorld flat = flat_world();
    // Yaw and flight angles are 0, so the base rotation is the identity and the roll can be read
    // straight from the x axis.
    RaceKart k = grounded_kart();
    k.flying = true;
    k.flip = 0.825f;  // a quarter of the way: r = 0.25, a turn of 0.15625
    const float lift = 6.0f * std::sin(pi * 0.25f);
    k.flips = 1;
    const Pose odd = car_display_pose(flat, k);
    k.flips = 2;
    const Pose even = car_display_pose(flat, k);
    // The turn is 56.25 degrees, so the car's right side dips for an odd count and rises for an
    // even one.
    expect_near(odd.rotation * x_axis, {std::cos(0.15625f * 2 * pi), -std::sin(0.15625f * 2 * pi), 0});
    expect_near(even.rotation * x_axis, {std::cos(0.15625f * 2 * pi), std::sin(0.15625f * 2 * pi), 0});
    expect_near(odd.position, {0, lift, 0});
}

// The world and kart are held by address, so both must outlive the use of the returned placement.
// The default clock of 1.5 matters for the flicker of ghosts.
CarPlacement placement(const CollisionWorld& world, const RaceKart& k, float dt, float clock = 1.5f,
                       bool active = true) {
    CarPlacement in;
    in.world = &world;
    in.kart = &k;
    in.dt = dt;
    in.clock = clock;
    in.active = active;
    return in;
}

// The rotation covers 18 * dt of the way to the target, so 0.05 s gives 0.9 and 1/60 s gives 0.3.
// Position is not eased and reaches its height at once.
TEST(PlaceCar, EasesTowardsThePoseUnlessSpinning) {
    const CollisionWorld flat = flat_world();
    RaceKart k = grounded_kart(1.0f);
    engine::Transform start;
    struct Case {
        const char* name;
        float dt;
        float spin;
        glm::quat expected;
    };
    // A spin is added to the full target yaw with no easing: 0.1 s left at 1.7 turns per second is
    // 0.17 of a turn, about 1.07 radians past yaw 1.
    const Case cases[] = {
        {"0.05 s: 90%", 0.05f, 0.0f, turn(y_axis, 0.9f)},
        {"1/60 s: 30%", 1.0f / 60.0f, 0.0f, turn(y_axis, 0.3f)},
        {"spinning: 1.7 turns per second left", 1.0f / 60.0f, 0.1f, turn(y_axis, 1.0f + 0.1f * 2 * pi * 1.7f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        k.spin = c.spin;
        const engine::Transform t = place_car(placement(flat, k, c.dt), start, nullptr);
        expect_same_turn(t.rotation, c.expected);
        expect_near(t.translation, {0.0f, 0.3f, 0.0f});
        EXPECT_EQ(t.scale, glm::vec3(1.0f));
    }
    // Already there: the blend leaves the rotation as it is.
    k.spin = 0.0f;
    const engine::Transform there = engine::Transform::from_rotation(turn(y_axis, 1.0f));
    expect_same_turn(place_car(placement(flat, k, 0.01f), there, nullptr).rotation, turn(y_axis, 1.0f));
}

// Hiding is done through a scale of 0. A ghost is shown while the whole part of 12 * clock is odd,
// so 0.05 gives 0 and hides it, while 0.1 gives 1 and shows it.
TEST(PlaceCar, HidesGhostsRespawningAndInactiveKarts) {
    const CollisionWorld flat = flat_world();
    struct Case {
        const char* name;
        float ghost, respawning, shrink, clock;
        bool active;
        float scale;
    };
    // The row without a ghost uses a clock value that hides one, which shows that the flicker
    // depends on the ghost timer. Hiding wins over shrinking, and a visible shrunk kart is drawn
    // at 0.55.
    const Case cases[] = {
        {"ghost, 12 x clock in [0, 1)", 1.0f, 0.0f, 0.0f, 0.05f, true, 0.0f},
        {"ghost, 12 x clock in [1, 2)", 1.0f, 0.0f, 0.0f, 0.1f, true, 1.0f},
        {"ghost, 12 x clock in [2, 3)", 1.0f, 0.0f, 0.0f, 0.2f, true, 0.0f},
        {"no ghost", 0.0f, 0.0f, 0.0f, 0.05f, true, 1.0f},
        {"respawning", 0.0f, 0.5f, 0.0f, 0.1f, true, 0.0f},
        {"inactive", 0.0f, 0.0f, 0.0f, 0.1f, false, 0.0f},
        {"shrunk", 0.0f, 0.0f, 2.0f, 0.1f, true, 0.55f},
        {"shrunk ghost shown", 1.0f, 0.0f, 2.0f, 0.1f, true, 0.55f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceKart k = grounded_kart();
        k.ghost = c.ghost;
        k.respawning = c.respawning;
        k.shrink = c.shrink;
        const engine::Transform t = place_car(placement(flat, k, 0.016f, c.clock, c.active), {}, nullptr);
        EXPECT_EQ(t.scale, glm::vec3(c.scale));
    }
}

TEST(PlaceCar, LiftsTheBodyOffBumpsUnderItsCorners) {
    // A step 1 high under the rear right corner (car space (6.24, 0, 13)).
    std::vector<CollisionTri> tris;
    support::push_floor_rect(tris, -200, -200, 200, 200, 0.0f);
    support::push_block(tris, 5.0f, 12.0f, 8.0f, 14.0f, 0.0f, 1.0f);
    const CollisionWorld world = support::world_of(tris);
    RaceKart k = grounded_kart();
    // The base height of 0.3 is raised by the full step height of 1.
    EXPECT_NEAR(place_car(placement(world, k, 0.05f), {}, nullptr).translation.y, 1.3f, eps);
    // At scale 0.55 the corner moves from (6.24, 13) to about (3.43, 7.15), which is short of the
    // step's edge at x = 5.
    k.shrink = 1.0f;  // the corners move in with the body
    EXPECT_NEAR(place_car(placement(world, k, 0.05f), {}, nullptr).translation.y, 0.3f, eps);
    k.shrink = 0.0f;
    k.flip = 0.5f;  // a roll: only its own lift, no clearance
    // Progress is about 0.545, so the roll lifts by about 5.94 and the car stands near 6.24.
    EXPECT_NEAR(place_car(placement(world, k, 0.05f), {}, nullptr).translation.y,
                0.3f + 6.0f * std::sin(pi * (1.0f - 0.5f / 1.1f)), eps);
}

// The box centre is put where the base pose would carry it and the car rotation turns the body
// about that point. The body is then raised if its lowest point is less than 0.3 above the base.
TEST(PlaceCharacterBody, KeepsTheBoxWhereTheBasePutsIt) {
    // Centre and half extents: the box reaches from y = 0 to y = 4, so its bottom is at the
    // model's origin.
    const Body box{{0.0f, 2.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, 0};
    const glm::vec3 base{0.0f, 0.3f, 0.0f};
    const glm::quat level{1, 0, 0, 0};
    struct Case {
        const char* name;
        glm::quat car;
        float scale;
        glm::vec3 expected;
    };
    // Upright, the bottom would be at 0.3 and is raised to 0.6. On its side the centre is at 2.3
    // and the lowest point at 1.3, so nothing is raised; the origin moves to x = 2 because it lies
    // 2 from the centre.
    const Case cases[] = {
        {"upright: its bottom clears the floor by 0.3", level, 1.0f, {0.0f, 0.6f, 0.0f}},
        {"rolled on its side about the box centre", turn(z_axis, pi / 2), 1.0f, {2.0f, 2.3f, 0.0f}},
        {"half size", level, 0.5f, {0.0f, 0.6f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(place_character_body(box, base, level, base, c.car, c.scale), c.expected);
    }
}

// A curled character skips the easing, the flip and the box clearance. One frame of 0.016 s from
// the identity would otherwise cover just 29% of the yaw.
TEST(PlaceCar, CurledCharacterSitsOnItsBasePose) {
    const CollisionWorld flat = flat_world();
    const Body box{{0.0f, 2.0f, 0.0f}, {1.0f, 2.0f, 1.0f}, 0};
    RaceKart k = grounded_kart(0.4f);
    k.flips = dunevar::kart::curled_flag;
    k.flip = 0.5f;
    const Pose base = kart_body_pose(flat, k);
    engine::Transform t = place_car(placement(flat, k, 0.016f), {}, &box);
    expect_near(t.translation, base.position);
    expect_same_turn(t.rotation, base.rotation);
    // A spin still turns the curled body, measured from the base rotation: 0.2 * 1.7 is 0.34 of a
    // turn.
    k.spin = 0.2f;
    t = place_car(placement(flat, k, 0.016f), {}, &box);
    expect_same_turn(t.rotation, base.rotation * turn(y_axis, 0.2f * 2 * pi * 1.7f));

    // Uncurled and standing: the box's bottom sits 0.3 over the base.
    RaceKart standing = grounded_kart(0.4f);
    // Starting from the target rotation leaves nothing to ease, so the height depends on the box
    // alone.
    t = place_car(placement(flat, standing, 1.0f), engine::Transform::from_rotation(base.rotation), &box);
    expect_near(t.translation, {0.0f, 0.6f, 0.0f});
}

// A car entity finds its kart by index. The inactive kart's car is still moved to its place but
// scaled to 0, and an index past the karts leaves the transform untouched.
TEST(PlaceCarModels, PlacesEveryCarOfTheRace) {
    dunevar::race::Race race;
    race.world = std::make_shared<CollisionWorld>(flat_world());
    race.karts = {grounded_kart(), grounded_kart()};
    race.karts[1].pos = {10, 0, 20};
    race.active = {true, false};
    race.clock = 1.0f;
    engine::World world;
    const engine::Entity first = world.spawn(dunevar::game::Car{0}, engine::Transform{});
    const engine::Entity second = world.spawn(dunevar::game::Car{1}, engine::Transform{});
    const engine::Entity stray = world.spawn(dunevar::game::Car{7}, engine::Transform::from_xyz(1, 2, 3));
    dunevar::game::place_car_models(world, race, 0.05f);
    expect_near(world.get<engine::Transform>(first)->translation, {0.0f, 0.3f, 0.0f});
    EXPECT_EQ(world.get<engine::Transform>(first)->scale, glm::vec3(1.0f));
    expect_near(world.get<engine::Transform>(second)->translation, {10.0f, 0.3f, 20.0f});
    EXPECT_EQ(world.get<engine::Transform>(second)->scale, glm::vec3(0.0f));
    EXPECT_EQ(world.get<engine::Transform>(stray)->translation, glm::vec3(1, 2, 3));
}

}  // namespace
