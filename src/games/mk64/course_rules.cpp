/*
 * Chooses how the height that counts as fallen is worked out for one course. The index picks
 * either a function asked with each position and tag, or a constant for courses without a special
 * case. The lambdas capture their heights by value, so a rule stays valid after the call that
 * built it.
 */
#include "games/mk64/course_rules.hpp"

namespace dunevar::mk64 {
namespace {

// Comparisons with NaN are false, so a NaN position takes the last branch.
bool inside(glm::vec3 p, float x0, float x1, float z0, float z1) {
    return x0 <= p.x && p.x <= x1 && z0 <= p.z && p.z <= z1;
}

constexpr float jungle_high = -33.9f;
constexpr float jungle_low = -475.0f;

// Tag 0x1400 is section 20 with surface 0, so sections 20 to 254 get the low height and sections 0
// to 19 the high one. Section 255 falls through to the surface and position tests.
float jungle_height(glm::vec3 p, std::uint16_t tag) {
    if (tag < 0xFF00) return tag >= 0x1400 ? jungle_low : jungle_high;
    if ((tag & 0xFF) == 0x0F) return jungle_low;
    if (p.x > -478.0f) return jungle_high;
    if (p.x < -838.0f) return jungle_low;
    if (p.z > -436.0f) return jungle_low;
    if (p.z < -993.0f) return jungle_high;
    // Here x lies in -838..-478 and z in -993..-436, split by the diagonal x = z: (-600, -700)
    // gives -475, (-700, -600) gives -33.9.
    return p.x > p.z ? jungle_low : jungle_high;
}

}  // namespace

world::FallOutRule box_override_20(float base) {
    return world::FallOutRule::function([base](glm::vec3 p, std::uint16_t) {
        return inside(p, 1549.0f, 1859.0f, -1402.0f, -1102.0f) ? 20.0f : base;
    });
}

world::FallOutRule box_override_08(float base) {
    return world::FallOutRule::function([base](glm::vec3 p, std::uint16_t) {
        return inside(p, 67.0f, 239.0f, 2233.0f, 2405.0f) ? 0.8f : base;
    });
}

world::FallOutRule surface_drop_rule(float lowest, float base) {
    return world::FallOutRule::function(
        [lowest, base](glm::vec3, std::uint16_t tag) { return (tag & 0xFF) == 5 ? lowest - 10.0f : base; });
}

world::FallOutRule surface_height_table_rule() { return world::FallOutRule::function(jungle_height); }

// The same height everywhere: a constant rule, which compares by value.
world::FallOutRule captured_height_rule(float base) { return world::FallOutRule::constant(base); }

world::FallOutRule mk64_fall_out_rule(std::uint64_t index, float base, float lowest) {
    switch (index) {
        case 2: return box_override_20(base);
        case 6: return box_override_08(base);
        case 12: return surface_drop_rule(lowest, base);
        case 18: return surface_height_table_rule();
        default: return captured_height_rule(base);
    }
}

}  // namespace dunevar::mk64
