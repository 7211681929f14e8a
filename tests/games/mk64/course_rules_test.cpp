/*
 * Asks the fall-out rule of several courses for the height at a position and surface tag, and
 * checks which input decides it. Each row builds a rule from the course number, base height and
 * lowest collision height, then calls it once. The last checks tell a constant rule from one that
 * must be evaluated per position.
 */
#include "games/mk64/course_rules.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using namespace dunevar;

// The tag's high byte is the section and its low byte the surface. On course 12 the low byte alone
// decides, and the result is the lowest height minus 10: -300 - 10 = -310.
TEST(CourseRules, HeightsByPositionAndTag) {
    // Comparisons with NaN are false, so such a position lies in no box and takes the rule's last
    // branch.
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::uint64_t course;
        glm::vec3 p;
        std::uint16_t tag;
        float height;
    };
    // Base height -50, lowest collision height -300.
    const Case cases[] = {
        {"box corner", 2, {1549, 0, -1102}, 0x0101, 20.0f},
        {"box far corner", 2, {1859, 0, -1402}, 0x0101, 20.0f},
        {"just outside the box", 2, {1548.9f, 0, -1200}, 0x0101, -50.0f},
        {"NaN outside every box", 2, {nan, 0, -1200}, 0x0101, -50.0f},
        {"beach box", 6, {67, 0, 2405}, 0x0101, 0.8f},
        {"beach elsewhere", 6, {66, 0, 2300}, 0x0101, -50.0f},
        {"ice over surface 5", 12, {0, 0, 0}, 0x0305, -310.0f},
        {"ice over surface 5, any section", 12, {0, 0, 0}, 0xFF05, -310.0f},
        {"ice elsewhere", 12, {0, 0, 0}, 0x0306, -50.0f},
        {"jungle section 19", 18, {0, 0, 0}, 0x13FF, -33.9f},
        {"jungle section 20", 18, {0, 0, 0}, 0x1400, -475.0f},
        {"jungle section 255 surface 15", 18, {0, 0, 0}, 0xFF0F, -475.0f},
        {"jungle east", 18, {-477, 0, -700}, 0xFF02, -33.9f},
        {"jungle west", 18, {-839, 0, -700}, 0xFF02, -475.0f},
        {"jungle north", 18, {-600, 0, -435}, 0xFF02, -475.0f},
        {"jungle south", 18, {-600, 0, -994}, 0xFF02, -33.9f},
        {"jungle box, x above z", 18, {-600, 0, -700}, 0xFF02, -475.0f},
        {"jungle box, x below z", 18, {-800, 0, -500}, 0xFF02, -33.9f},
        {"jungle NaN", 18, {nan, 0, nan}, 0xFF02, -33.9f},
        {"every other course", 0, {1e6f, -1e6f, 0}, 0xFFFF, -50.0f},
    };
    // The four jungle edge rows give the opposite of the x against z test used inside the box. At
    // x = -477, z = -700, x is above z, which inside would mean -475, but the edge gives -33.9. So
    // the edges must be tested first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const world::FallOutRule rule = mk64::mk64_fall_out_rule(c.course, -50.0f, -300.0f);
        EXPECT_EQ(rule(c.p, c.tag), c.height);
    }
    // A single height is a constant rule.
    EXPECT_EQ(mk64::mk64_fall_out_rule(9, -12.5f, 0.0f).constant_height(), -12.5f);
    EXPECT_EQ(mk64::mk64_fall_out_rule(2, -12.5f, 0.0f).kind(), world::FallOutRule::Kind::Function);
}

}  // namespace
