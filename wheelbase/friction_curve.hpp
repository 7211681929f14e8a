#pragma once
// The normalised friction curve of every tire: the share of the peak force a
// tire transmits at a normalised combined slip rho (1 = the peak).

#include <array>

namespace wheelbase {

// Curve value at normalised slip i / 256, rising from 0 to exactly 1.
extern const std::array<float, 257> FRICTION_CURVE;

// mu(rho): the table, linearly interpolated below the peak; beyond it a
// smoothstep fall over one `falloff` width (at least 0.1) to `slide_grip`.
float friction_curve(float rho, float slide_grip, float falloff);

}  // namespace wheelbase
