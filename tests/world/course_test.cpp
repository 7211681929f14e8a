/*
 * Checks fall-out rules, which turn a position and a 16-bit tag into a height, in their empty,
 * constant, function and composite forms. A composite takes the query into the frame of each
 * placed piece, lets the first piece whose widened bounds contain it answer, and adds that piece's
 * vertical offset; if none does, the answer is -2000. The last test covers the quaternion helpers,
 * including the one that sets the pieces' rotations.
 */
#include "world/course.hpp"

#include <gtest/gtest.h>

#include "world/rotation.hpp"

namespace {

using namespace dunevar::world;

// The bounds are in the piece's own frame, around its origin; the offset then places them in the
// world.
PlacedRule piece(glm::vec3 offset, float height, glm::quat rotation = quat_xyzw(0, 0, 0, 1)) {
    PlacedRule p;
    p.rotation = rotation;
    p.offset = offset;
    p.bounds_min = {-10, -5, -10};
    p.bounds_max = {10, 5, 10};
    p.rule = FallOutRule::constant(height);
    return p;
}

TEST(FallOutRule, Kinds) {
    EXPECT_EQ(FallOutRule()({1, 2, 3}, 7), -3.4028235e38f);
    EXPECT_EQ(FallOutRule::none().kind(), FallOutRule::Kind::None);
    EXPECT_EQ(Course().fall_out.kind(), FallOutRule::Kind::None);
    EXPECT_EQ(FallOutRule::constant(-1800)({1e9f, 0, 0}, 0xFFFF), -1800.0f);
    const FallOutRule by_tag = FallOutRule::function([](glm::vec3 p, std::uint16_t tag) {
        return tag >= 0x1400 ? -475.0f : p.x;
    });
    EXPECT_EQ(by_tag({12, 0, 0}, 0x1400), -475.0f);
    EXPECT_EQ(by_tag({12, 0, 0}, 0x0100), 12.0f);
    // A null function is accepted and never called.
    EXPECT_EQ(FallOutRule::function(nullptr)({0, 0, 0}, 0), no_fall_out_height);
}

TEST(FallOutRule, Equality) {
    EXPECT_EQ(FallOutRule::constant(-60), FallOutRule::constant(-60));
    EXPECT_NE(FallOutRule::constant(-60), FallOutRule::constant(-61));
    EXPECT_NE(FallOutRule::constant(-60), FallOutRule::none());
    EXPECT_EQ(FallOutRule::composite({piece({0, 0, 0}, 1)}), FallOutRule::composite({piece({0, 0, 0}, 1)}));
    EXPECT_NE(FallOutRule::composite({piece({0, 0, 0}, 1)}), FallOutRule::composite({piece({0, 0, 0}, 2)}));
    // Functions cannot be compared by what they compute: a copy of the rule is equal, a second
    // rule made from an identical lambda is not.
    const FallOutRule f = FallOutRule::function([](glm::vec3, std::uint16_t) { return 0.0f; });
    const FallOutRule copy = f;
    EXPECT_EQ(f, copy);
    EXPECT_NE(f, FallOutRule::function([](glm::vec3, std::uint16_t) { return 0.0f; }));
}

TEST(CompositeRule, WidenedBoundsFirstMatchAndFallback) {
    // The second piece would answer -10 + 80 = 70, so getting -30 + 50 = 20 proves that order
    // decides.
    const FallOutRule rule = FallOutRule::composite({piece({1000, 50, 0}, -30), piece({1000, 80, 0}, -10)});
    struct Case {
        glm::vec3 p;
        float want;
    };
    const Case cases[] = {
        {{1000, 0, 0}, 20},           // the first of two overlapping pieces answers, raised by its offset
        {{1110, 0, 0}, 20},           // 100 beyond bounds_max.x still belongs
        {{1110.5f, 0, 0}, -2000},     // 100.5 beyond does not
        {{890, 0, -110}, 20},         // both widened minimums, inclusive
        {{1000, 1e6f, 0}, 20},        // height does not decide
        {{0, 0, 0}, -2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.x);
        EXPECT_EQ(rule(c.p, 0), c.want);
    }
    EXPECT_EQ(FallOutRule::composite({})({0, 0, 0}, 0), -2000.0f);
}

TEST(CompositeRule, AsksThePieceInItsOwnFrame) {
    // A quarter turn about +y taking world +x into the piece's -z.
    const float h = 0.70710677f;
    // The bounds lie along the piece's -z, so world x = 450 falls inside only if the query is
    // rotated, not just shifted.
    PlacedRule p = piece({0, 20, 0}, 0, quat_xyzw(0, h, 0, h));
    p.bounds_min = {-10, -5, -500};
    p.bounds_max = {10, 5, -400};
    glm::vec3 seen{0.0f};
    std::uint16_t seen_tag = 0;
    // The lambda writes to locals by reference, so they must outlive the rule's calls.
    p.rule = FallOutRule::function([&](glm::vec3 local, std::uint16_t tag) {
        seen = local;
        seen_tag = tag;
        return -7.0f;
    });
    const FallOutRule rule = FallOutRule::composite({p});
    EXPECT_EQ(rule({450, 25, 0}, 0x0203), -7.0f + 20.0f);
    EXPECT_NEAR(seen.x, 0.0f, 1e-3f);
    EXPECT_NEAR(seen.y, 5.0f, 1e-4f);
    EXPECT_NEAR(seen.z, -450.0f, 1e-3f);
    EXPECT_EQ(seen_tag, 0x0203);
    // World +z turns into the piece's +x, where 450 is far past the widened limit of 110.
    EXPECT_EQ(rule({0, 0, 450}, 0), -2000.0f);
}

TEST(Rotation, QuarterAndHalfTurns) {
    const glm::vec3 up{0, 1, 0};
    const glm::vec3 top = quat_rotate(quat_about_x(3.1415927f), up);
    EXPECT_NEAR(top.y, -1.0f, 1e-6f);
    EXPECT_NEAR(top.z, 0.0f, 1e-6f);
    // A negative quarter turn about z takes +y to +x; a positive one would give -x.
    const glm::vec3 rolled = quat_rotate(quat_about_z(-1.5707964f), up);
    EXPECT_NEAR(rolled.x, 1.0f, 1e-6f);
    EXPECT_NEAR(rolled.y, 0.0f, 1e-6f);
    EXPECT_EQ(quat_rotate(quat_xyzw(0, 0, 0, 1), glm::vec3(1, 2, 3)), glm::vec3(1, 2, 3));
}

}  // namespace
