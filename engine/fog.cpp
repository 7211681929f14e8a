/*
 * Ramps fog linearly over distance, or steps at end when end is not above start.
 */
#include "engine/fog.hpp"

#include <algorithm>

namespace engine {

float linear_fog_amount(float start, float end, float d) {
    if (!(end > start)) return d >= end ? 1.0f : 0.0f;
    return 1.0f - std::clamp((end - d) / (end - start), 0.0f, 1.0f);
}

}  // namespace engine
