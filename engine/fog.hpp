#pragma once
// Distance fog, set per camera: fragments of fogged materials fade towards
// the fog colour with their distance from the camera. Linear falloff: none
// at `start`, full at `end`. Seen towards the directional light the fog
// takes on that light's colour, by directional_light_color (alpha = how
// much) and the exponent (how narrow the glow is).

#include "engine/color.hpp"

namespace engine {

struct DistanceFog {
    Color color = Color::white();
    Color directional_light_color = Color::none();
    float directional_light_exponent = 8.0f;
    float start = 0.0f;
    float end = 100.0f;
};

// How much fog covers a fragment at distance d: 0 before start, 1 after end.
float linear_fog_amount(float start, float end, float d);

}  // namespace engine
