/*
 * Checks how pairs of karts in contact are resolved: pushed apart, given new velocities, spun,
 * flipped or ignored. Each test builds karts at rest with kart_at, sets the few fields that
 * matter, runs one contact pass and compares the karts afterwards. The pass changes karts in place
 * through pointers, so a test that reuses a kart depends on what the earlier pass left in it.
 */
#include <vector>

#include <gtest/gtest.h>

#include "kart/contacts.hpp"
#include "fixtures.hpp"

namespace {

using namespace dunevar;
using namespace kart_fixture;

// Hands over the pair in the order a, b, so a test can put a special kart in either place by
// swapping the arguments.
void resolve(kart::RaceKart& a, kart::RaceKart& b, bool flip_rule = true) {
    kart::RaceKart* list[] = {&a, &b};
    kart::resolve_kart_contacts(list, flip_rule, 1.0f);
}

TEST(Contacts, PushAndMomentum) {
    struct Case {
        const char* name;
        float gap;          // along x
        float height;       // b above a
        float closing;      // a's speed toward b (b stands)
        float a_x, b_x;     // positions after
        float a_vx, b_vx;   // velocities after
        float bump;
    };
    // Karts touch when less than 18 apart, and each takes half the overlap: a gap of 12 overlaps
    // by 6, so a goes to -3 and b to 15. Closing at 100 ends as 40 and 60, which keeps the sum and
    // leaves them parting at 20, a fifth of the closing speed. The bump mark appears at 100 but
    // not at 30.
    const Case cases[] = {
        {"hard closing", 12.0f, 0.0f, 100.0f, -3.0f, 15.0f, 40.0f, 60.0f, 0.2f},
        {"soft closing", 12.0f, 0.0f, 30.0f, -3.0f, 15.0f, 12.0f, 18.0f, 0.0f},
        {"moving apart keeps velocities", 12.0f, 0.0f, -50.0f, -3.0f, 15.0f, -50.0f, 0.0f, 0.0f},
        {"14 apart vertically still touch", 12.0f, 14.0f, 0.0f, -3.0f, 15.0f, 0.0f, 0.0f, 0.0f},
        {"20 apart vertically do not", 10.0f, 20.0f, 100.0f, 0.0f, 10.0f, 100.0f, 0.0f, 0.0f},
        {"18 apart do not", 18.0f, 0.0f, 100.0f, 0.0f, 18.0f, 100.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kart::RaceKart a = kart_at({0.0f, 0.0f, 0.0f});
        kart::RaceKart b = kart_at({c.gap, c.height, 0.0f});
        a.vel = {c.closing, 0.0f, 0.0f};
        resolve(a, b);
        EXPECT_FLOAT_EQ(a.pos.x, c.a_x);
        EXPECT_FLOAT_EQ(b.pos.x, c.b_x);
        EXPECT_FLOAT_EQ(a.vel.x, c.a_vx);
        EXPECT_FLOAT_EQ(b.vel.x, c.b_vx);
        EXPECT_EQ(a.bump, c.bump);
        EXPECT_EQ(b.bump, c.bump);
    }
}

TEST(Contacts, StarSpinsWithoutPush) {
    kart::RaceKart star = kart_at({0.0f, 0.0f, 0.0f});
    star.star = 3.0f;
    kart::RaceKart other = kart_at({10.0f, 0.0f, 0.0f});
    // These are set so that the zeros expected below prove the spin cancels them.
    other.boost = 0.5f;
    other.wheelie = 0.4f;
    other.mushroom = 0.3f;
    resolve(star, other);
    EXPECT_FLOAT_EQ(other.spin, 1.2f);
    EXPECT_EQ(other.boost, 0.0f);
    EXPECT_EQ(other.wheelie, 0.0f);
    EXPECT_EQ(other.mushroom, 0.0f);
    EXPECT_EQ(other.pos.x, 10.0f);
    EXPECT_EQ(star.pos.x, 0.0f);
    EXPECT_EQ(star.spin, 0.0f);

    // The Star on the second kart spins the first.
    kart::RaceKart first = kart_at({0.0f, 0.0f, 0.0f});
    kart::RaceKart second = kart_at({10.0f, 0.0f, 0.0f});
    second.star = 1.0f;
    resolve(first, second);
    EXPECT_FLOAT_EQ(first.spin, 1.2f);

    // A Star touching a spinning kart changes nothing; two Stars pass through.
    kart::RaceKart spinning = kart_at({10.0f, 0.0f, 0.0f});
    spinning.spin = 0.5f;
    // star still has its 3.0 and stands at x = 0, because the first pass moved nothing. A fresh
    // hit would have raised the spin to 1.2.
    resolve(star, spinning);
    EXPECT_EQ(spinning.spin, 0.5f);
    kart::RaceKart star2 = kart_at({10.0f, 0.0f, 0.0f});
    star2.star = 2.0f;
    resolve(star, star2);
    EXPECT_EQ(star2.spin, 0.0f);
    // Ordinary karts 10 apart would have been pushed to -4 and 14.
    EXPECT_EQ(star2.pos.x, 10.0f);
}

TEST(Contacts, BoostingKartFlipsOnceTheRuleIsOn) {
    kart::RaceKart fast = kart_at({0.0f, 0.0f, 0.0f});
    fast.nitro = true;
    fast.vel = {100.0f, 0.0f, 0.0f};
    kart::RaceKart slow = kart_at({10.0f, 0.0f, 0.0f});

    kart::RaceKart a = fast, b = slow;
    resolve(a, b, true);
    EXPECT_FLOAT_EQ(a.flip, 1.1f);
    EXPECT_FALSE(a.grounded);
    EXPECT_EQ(b.flip, 0.0f);
    EXPECT_EQ(a.pos.x, 0.0f);  // not separated
    EXPECT_EQ(b.pos.x, 10.0f);

    // The pass above changed a and b, so each case starts again from the untouched copies.
    a = fast;
    b = slow;
    resolve(a, b, false);  // the first 1.5 s of a race: only separated
    EXPECT_EQ(a.flip, 0.0f);
    EXPECT_FLOAT_EQ(a.pos.x, -4.0f);

    // Airborne boosting karts do not flip; a pair with a flipping kart is ignored.
    a = fast;
    a.grounded = false;
    b = slow;
    resolve(a, b, true);
    EXPECT_EQ(a.flip, 0.0f);
    a = fast;
    b = slow;
    b.flip = 0.5f;
    resolve(a, b, true);
    EXPECT_EQ(a.flip, 0.0f);
    EXPECT_EQ(a.pos.x, 0.0f);
}

TEST(Contacts, GhostsAndRespawningKartsTouchNobody) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        kart::RaceKart a = kart_at({0.0f, 0.0f, 0.0f});
        kart::RaceKart b = kart_at({10.0f, 0.0f, 0.0f});
        a.vel = {100.0f, 0.0f, 0.0f};
        // Only b is exempt in either round, which is enough to leave a's position and speed alone.
        if (which == 0) b.ghost = 1.0f;
        else b.respawning = 1.0f;
        resolve(a, b);
        EXPECT_EQ(a.pos.x, 0.0f);
        EXPECT_EQ(a.vel.x, 100.0f);
    }
}

TEST(Contacts, LaterPairsSeeEarlierChanges) {
    // Three in a row: the middle kart pushed by the first then reaches the third.
    kart::RaceKart a = kart_at({0.0f, 0.0f, 0.0f});
    kart::RaceKart b = kart_at({10.0f, 0.0f, 0.0f});
    // b and c start 14 apart. Resolved from their starting places they would move only 2 each and
    // c would end at 26; the expected 28 shows that b's new position is used.
    kart::RaceKart c = kart_at({24.0f, 0.0f, 0.0f});
    kart::RaceKart* list[] = {&a, &b, &c};
    kart::resolve_kart_contacts(list, true, 1.0f);
    EXPECT_FLOAT_EQ(a.pos.x, -4.0f);
    // b moved to 14, then met c 10 apart: both pushed 4 more.
    EXPECT_FLOAT_EQ(b.pos.x, 10.0f);
    EXPECT_FLOAT_EQ(c.pos.x, 28.0f);
}

}  // namespace
