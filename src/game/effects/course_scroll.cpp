#include "game/effects/course_scroll.hpp"

#include <cmath>
#include <cstdlib>

#include "base/arith.hpp"

namespace dunevar::game {
namespace {

constexpr float ticks_per_second = 30.0f;
constexpr std::int32_t step_range = 255;  // one byte of quarter texels, then the pattern repeats

}  // namespace

float course_scroll_offset(const ScrollUv& scroll, float t) {
    const std::uint32_t n = base::sat_cast<std::uint32_t>(t * ticks_per_second);
    const std::int32_t step = scroll.step;
    float o = 0.0f;
    if (step == 0) {
        o = scroll.rate * t;
    } else if (n != 0) {
        const auto period = static_cast<std::uint32_t>(step_range / std::abs(step) + 1);
        const std::int32_t quarters = step > 0 ? static_cast<std::int32_t>(n % period) * step
                                               : step_range + static_cast<std::int32_t>((n - 1) % period) * step;
        o = static_cast<float>(quarters) * 0.25f / scroll.texture_size;
    }
    o = base::rem_euclid(o, 1.0f);
    // A tiny negative offset lifted by one rounds up to 1; a rate or size
    // that gives no number would poison the texture transform.
    if (!(o >= 0.0f && o < 1.0f)) return 0.0f;
    return o;
}

void scroll_course_textures(engine::Res<engine::Time> time, engine::Query<const ScrollUv> scrolls,
                            engine::ResMut<engine::Assets<engine::StandardMaterial>> materials) {
    const float t = time->elapsed_secs();
    for (const ScrollUv& scroll : scrolls) {
        engine::StandardMaterial* m = materials->get_mut(scroll.material.id());
        if (!m) continue;
        m->uv_transform = engine::uv_translation(glm::vec2(0.0f, -course_scroll_offset(scroll, t)));
    }
}

}  // namespace dunevar::game
