#pragma once
// The normalised friction curve of every tire: the share of the peak force a
// tire transmits at a normalised combined slip rho (1 = the peak).

#include <array>
#include <cstddef>

#include "base/arith.hpp"

namespace wheelbase {

// Curve value at normalised slip i / 256, rising from 0 to exactly 1.
extern const std::array<float, 257> FRICTION_CURVE;

// mu(rho): the table, linearly interpolated below the peak; beyond it a
// smoothstep fall over one `falloff` width (at least 0.1) to `slide_grip`.
// Inline: every tire force of every step reads it several times.
inline float friction_curve(float rho, float slide_grip, float falloff) {
    if (rho < 1.0f) {
        const float x = 256.0f * rho;
        // A negative rho is outside the curve's domain; read it as 0.
        std::size_t i = base::sat_cast<std::size_t>(x);
        if (i > 255) i = 255;
        const float f = x - static_cast<float>(i);
        return FRICTION_CURVE[i] + (FRICTION_CURVE[i + 1] - FRICTION_CURVE[i]) * f;
    }
    const float h = base::fmin_nan((rho - 1.0f) / base::fmax_nan(falloff, 0.1f), 1.0f);
    return 1.0f - (3.0f - 2.0f * h) * (h * h) * (1.0f - slide_grip);
}

}  // namespace wheelbase
