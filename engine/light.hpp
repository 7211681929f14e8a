#pragma once
// Lights in physical units. A directional light shines along its entity's
// forward (-Z) axis with an illuminance in lux; the ambient light lights
// every lit surface evenly. The renderer uses one directional light per
// camera: the first whose render layers meet the camera's. It draws no
// shadow maps; the shadow settings and markers are kept for scene code.

#include "engine/color.hpp"

namespace engine {

struct DirectionalLight {
    Color color = Color::white();
    float illuminance = 10000.0f;  // lux
    bool shadows_enabled = false;
    float shadow_depth_bias = 0.02f;
    float shadow_normal_bias = 1.8f;
};

// Resource.
struct AmbientLight {
    Color color = Color::white();
    float brightness = 80.0f;  // scaled by the camera's exposure like direct light
};

// Markers: no shadow cast by, or received on, this mesh.
struct NotShadowCaster {};
struct NotShadowReceiver {};

}  // namespace engine
