/*
 * Checks flips, flight stunts, curling, take-off and landing, the kart's rotation and the
 * double-tap detector. Most tests call one function on a hand-made kart without stepping the
 * world, so the values read afterwards come straight from that call. The flips field carries both
 * a counter and the curl flag in its top bit, and several tests depend on how these share one
 * number.
 */
#include <gtest/gtest.h>

#include "kart/flips.hpp"
#include "kart/tuning.hpp"
#include "support/worlds.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;
using kart::FlightStunt;

// Has no car and no speed, so any velocity seen after a stunt comes from the stunt.
kart::RaceKart flier(std::uint32_t flips = 0) {
    kart::RaceKart k = kart_at({0.0f, 44.0f, 0.0f}, 0.0f, false);
    k.flying = true;
    k.flips = flips;
    return k;
}

TEST(Flips, CounterBits) {
    struct Case {
        const char* name;
        std::uint32_t before;
        bool flying;
        int stunt;  // FlightStunt index, or -1 for a contact flip
        std::uint32_t after;
    };
    // A flight stunt clears the top bit and moves the counter to the next even number, and a right
    // roll then adds 1: 4 becomes 6 + 1 = 7, 7 becomes 8, and a left roll takes 8 to 10. The low
    // bit therefore tells a right roll from the others. A contact flip just adds 1 within the low
    // 31 bits, so a full counter wraps to 0 without touching the curl flag.
    const Case cases[] = {
        {"right roll clears curl, counts, marks right", 0x80000004u, true, 2, 0x00000007u},
        {"backflip after a right roll", 0x00000007u, true, 0, 0x00000008u},
        {"left roll", 0x00000008u, true, 1, 0x0000000Au},
        {"contact flip wraps the low bits, keeps curl", 0xFFFFFFFFu, false, -1, 0x80000000u},
        {"contact flip counts by one", 0x00000005u, false, -1, 0x00000006u},
        {"curl toggles the top bit", 0x00000005u, false, 3, 0x80000005u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kart::RaceKart k = c.flying ? flier(c.before) : kart_at({0.0f, 0.0f, 0.0f});
        // Set here for both kinds of kart, because the grounded one is built without a counter.
        k.flips = c.before;
        if (c.stunt < 0) {
            kart::launch_kart_flip(k, 1.0f);
        } else {
            EXPECT_TRUE(kart::start_flight_stunt(k, static_cast<FlightStunt>(c.stunt), 1.0f));
        }
        EXPECT_EQ(k.flips, c.after);
    }
}

// Curling is a toggle for karts on the ground: it ends a wheelie, and a second curl brings flips
// back to 0.
TEST(Flips, CurlRules) {
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    k.wheelie = 0.5f;
    ASSERT_TRUE(kart::start_flight_stunt(k, FlightStunt::Curl, 1.0f));
    EXPECT_EQ(k.wheelie, 0.0f);
    ASSERT_TRUE(kart::start_flight_stunt(k, FlightStunt::Curl, 1.0f));
    EXPECT_EQ(k.flips, 0u);

    struct Refused {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own setup.
        void (*set)(kart::RaceKart&);
    };
    const Refused refused[] = {
        {"flying", [](kart::RaceKart& r) { r.flying = true; }},
        {"spinning", [](kart::RaceKart& r) { r.spin = 0.5f; }},
        {"respawning", [](kart::RaceKart& r) { r.respawning = 0.5f; }},
        {"finished", [](kart::RaceKart& r) { r.finished = true; }},
        {"flipping uncurled", [](kart::RaceKart& r) { r.flip = 0.5f; }},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        kart::RaceKart r = kart_at({0.0f, 0.0f, 0.0f});
        c.set(r);
        // Copied after the setup, so the comparison shows only what the refused call changed. The
        // casts limit it to the KartSnapshot part of the kart.
        const kart::RaceKart before = r;
        EXPECT_FALSE(kart::start_flight_stunt(r, FlightStunt::Curl, 1.0f));
        EXPECT_EQ(static_cast<const network::KartSnapshot&>(r), static_cast<const network::KartSnapshot&>(before));
    }

    // During a flip only a curled kart may curl, and that uncurls it.
    kart::RaceKart curled = kart_at({0.0f, 0.0f, 0.0f});
    curled.flips = kart::curled_flag;
    curled.flip = 0.5f;
    EXPECT_TRUE(kart::start_flight_stunt(curled, FlightStunt::Curl, 1.0f));
    EXPECT_EQ(curled.flips, 0u);
}

// A stunt is refused on the ground, during another flip and after the finish.
TEST(Flips, FlightStuntNeedsAFreeFlier) {
    kart::RaceKart grounded = kart_at({0.0f, 0.0f, 0.0f});
    EXPECT_FALSE(kart::start_flight_stunt(grounded, FlightStunt::Backflip, 1.0f));
    kart::RaceKart flipping = flier();
    flipping.flip = 0.2f;
    EXPECT_FALSE(kart::start_flight_stunt(flipping, FlightStunt::RollLeft, 1.0f));
    kart::RaceKart done = flier();
    done.finished = true;
    EXPECT_FALSE(kart::start_flight_stunt(done, FlightStunt::RollRight, 1.0f));
}

TEST(Flips, StuntPushesAlongTheMotion) {
    kart::RaceKart k = flier();
    k.yaw = 0.0f;  // faces -z
    // With no velocity to follow, the push of 90 goes along the facing, here -z.
    ASSERT_TRUE(kart::start_flight_stunt(k, FlightStunt::Backflip, 1.0f));
    EXPECT_FLOAT_EQ(k.flip, 1.1f);
    EXPECT_TRUE(k.backflip);
    EXPECT_NEAR(k.vel.x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(k.vel.z, -90.0f);
    EXPECT_FLOAT_EQ(k.boost, 0.65f);

    // Strength 0 starts the stunt but pushes nothing and gives no boost.
    kart::RaceKart calm = flier();
    calm.vel = {30.0f, 0.0f, 40.0f};
    ASSERT_TRUE(kart::start_flight_stunt(calm, FlightStunt::RollLeft, 0.0f));
    EXPECT_EQ(calm.vel, glm::vec3(30.0f, 0.0f, 40.0f));
    EXPECT_EQ(calm.boost, 0.0f);
    EXPECT_FLOAT_EQ(calm.flip, 1.1f);
}

TEST(Flips, ContactFlipOnAStandingKart) {
    kart::RaceKart k = kart_at({10.0f, 0.0f, 20.0f}, 0.0f);
    kart::launch_kart_flip(k, 1.0f);
    EXPECT_FLOAT_EQ(k.flip, 1.1f);
    // A contact flip also throws the kart upward at 330, which the flight stunt above does not
    // check.
    EXPECT_FLOAT_EQ(k.vel.y, 330.0f);
    EXPECT_NEAR(k.vel.x, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(k.vel.z, -90.0f);
    EXPECT_FALSE(k.grounded);
    EXPECT_TRUE(k.side_stale);
    EXPECT_FLOAT_EQ(k.boost, 0.65f);

    // Nothing while a flip runs or the kart respawns.
    kart::RaceKart busy = kart_at({0.0f, 0.0f, 0.0f});
    busy.respawning = 0.3f;
    kart::launch_kart_flip(busy, 1.0f);
    EXPECT_EQ(busy.flip, 0.0f);
}

TEST(Flips, TakeOffFlipKeepsTheJump) {
    kart::RaceKart k = kart_at({0.0f, 5.0f, 0.0f});
    k.grounded = false;
    k.vel = {0.0f, 120.0f, -200.0f};
    // The same kart serves all three calls, so the refused ones must leave it unchanged; a push
    // from either would show in vel.z below.
    EXPECT_FALSE(kart::flip_on_take_off(k, true, false, 1.0f));  // not boosting
    EXPECT_FALSE(kart::flip_on_take_off(k, false, true, 1.0f));  // was in the air already
    ASSERT_TRUE(kart::flip_on_take_off(k, true, true, 1.0f));
    // The jump's own 120 stays instead of the 330 of a contact flip, while the push still adds 90
    // along the motion: -200 becomes -290.
    EXPECT_FLOAT_EQ(k.vel.y, 120.0f);
    EXPECT_FALSE(k.side_stale);
    EXPECT_FLOAT_EQ(k.flip, 1.1f);
    EXPECT_FLOAT_EQ(k.vel.z, -290.0f);
}

TEST(Flips, TakeOffAndLanding) {
    const world::CollisionWorld world = support::wall_box_world();
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f});
    // A car is put in first, so that its absence after take-off proves it was dropped.
    k.car.put(kart::box_car_state(wheelbase::new_car(kart::kart_car_config(stats()))));
    kart::take_off_kart(k);
    EXPECT_TRUE(k.flying);
    EXPECT_FALSE(k.grounded);
    EXPECT_FLOAT_EQ(k.pos.y, 44.0f);
    // The height before the lift is kept as the ground level, and the kart rises 44 above it.
    EXPECT_EQ(k.flight_ground, 0.0f);
    EXPECT_FALSE(k.car);

    k.vel = {10.0f, -5.0f, 3.0f};
    k.flight_pitch = 0.3f;
    k.up = {0.1f, 0.9f, 0.0f};
    kart::land_flying_kart(k, world);
    EXPECT_FALSE(k.flying);
    EXPECT_TRUE(k.grounded);
    EXPECT_EQ(k.pos.y, 0.0f);
    // Landing removes only the vertical speed; the horizontal part is kept in full.
    EXPECT_EQ(k.vel, glm::vec3(10.0f, 0.0f, 3.0f));
    EXPECT_EQ(k.up, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(k.flight_pitch, 0.0f);
}

TEST(Flips, RotationTurnsThenTilts) {
    kart::RaceKart k = kart_at({0.0f, 0.0f, 0.0f}, 0.7f);
    // -z is the kart's own forward direction, so yaw alone must carry it to (-sin yaw, -cos yaw).
    const glm::vec3 forward = kart::kart_rotation(k) * glm::vec3{0.0f, 0.0f, -1.0f};
    EXPECT_NEAR(forward.x, -std::sin(0.7f), 1e-6f);
    EXPECT_NEAR(forward.z, -std::cos(0.7f), 1e-6f);

    k.up = glm::normalize(glm::vec3{1.0f, 1.0f, 0.0f});
    const glm::vec3 up = kart::kart_rotation(k) * glm::vec3{0.0f, 1.0f, 0.0f};
    EXPECT_NEAR(up.x, k.up.x, 1e-6f);
    EXPECT_NEAR(up.y, k.up.y, 1e-6f);

    // Turning up into its exact opposite has no single axis, so a general formula can divide by
    // zero here. A NaN would fail the comparison too.
    k.up = {0.0f, -1.0f, 0.0f};  // upside down
    const glm::vec3 down = kart::kart_rotation(k) * glm::vec3{0.0f, 1.0f, 0.0f};
    EXPECT_NEAR(down.y, -1.0f, 1e-6f);
}

// A tap counts on the press edge, and the time is measured from press to press. The result is the
// channel's index. All calls share one state, so their order and rising times matter.
TEST(Flips, DoubleTap) {
    kart::DoubleTapState st;
    const auto press = [&](int channel, double time) {
        std::array<bool, 3> b{};
        b[static_cast<std::size_t>(channel)] = true;
        return kart::detect_double_tap(st, b, time, true);
    };
    const auto release = [&](double time) { return kart::detect_double_tap(st, {}, time, true); };

    EXPECT_EQ(press(1, 10.00), kart::no_double_tap);
    EXPECT_EQ(press(1, 10.10), kart::no_double_tap);  // held: no new edge
    EXPECT_EQ(release(10.20), kart::no_double_tap);
    // 0.25 s after the first press, with a release in between.
    EXPECT_EQ(press(1, 10.25), 1);
    release(10.30);
    // Only 0.15 s after the last press, yet no result: a completed double tap does not serve as
    // the first half of another.
    EXPECT_EQ(press(1, 10.40), kart::no_double_tap);  // arms anew
    release(10.50);
    EXPECT_EQ(press(1, 10.71), kart::no_double_tap);  // 0.31 s: re-arms instead
    release(10.80);
    // 0.19 s after the late press, which had become a new first tap.
    EXPECT_EQ(press(1, 10.90), 1);

    // Disabled: no result, and a half-finished tap is forgotten.
    release(11.0);
    EXPECT_EQ(press(2, 11.1), kart::no_double_tap);
    EXPECT_EQ(kart::detect_double_tap(st, {}, 11.15, false), kart::no_double_tap);
    // 0.1 s after the press at 11.1, which would have completed the pair had the disabled call not
    // cleared it.
    EXPECT_EQ(press(2, 11.2), kart::no_double_tap);

    // Two channels completing at once: the higher wins.
    release(12.0);
    // Arms channels 0 and 1 together, so the second joint press completes both in one call.
    kart::detect_double_tap(st, {true, true, false}, 12.1, true);
    release(12.15);
    EXPECT_EQ(kart::detect_double_tap(st, {true, true, false}, 12.2, true), 1);
}

}  // namespace
