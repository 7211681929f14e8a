#pragma once
// Cameras. A 3-D camera is an entity with Camera3d (which brings a Camera,
// a Projection, a Transform and the defaults of the optional settings it
// lacks); its GlobalTransform places it, looking down its -Z axis. Cameras
// draw in ascending order, each into its target (the primary window or an
// image), seeing the entities that share a render layer with it (its own
// RenderLayers, layer 0 when it has none).
//
// Depth is reversed: the near plane maps to depth 1 and infinity to 0, with
// clip-space depth in [0, 1]. A perspective projection has no far plane in
// its matrix; its far distance bounds culling only.
//
// Optional settings on the camera entity: Msaa (4 samples when absent),
// Exposure, Tonemapping, ColorGrading, DistanceFog, Bloom.

#include <cstdint>
#include <optional>
#include <variant>

#include <glm/glm.hpp>

#include "engine/app.hpp"
#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/image.hpp"
#include "engine/schedule.hpp"
#include "engine/system.hpp"

namespace engine {

struct GlobalTransform;

// Where a camera draws.
struct RenderTarget {
    enum class Kind : std::uint8_t { Window, Image };
    Kind kind = Kind::Window;
    Handle<Image> image;
    float scale_factor = 1.0f;  // image targets: physical pixels per logical one

    static RenderTarget window() { return {}; }
    static RenderTarget to_image(Handle<Image> image, float scale_factor = 1.0f) {
        return {Kind::Image, std::move(image), scale_factor};
    }
    bool is_window() const { return kind == Kind::Window; }
    friend bool operator==(const RenderTarget& a, const RenderTarget& b) {
        return a.kind == b.kind && a.image == b.image && a.scale_factor == b.scale_factor;
    }
};

// The colour a camera clears to when its settings say Default.
struct ClearColor {
    Color color = Color::srgb(43.0f / 255.0f, 44.0f / 255.0f, 47.0f / 255.0f);
};

struct ClearColorConfig {
    enum class Kind : std::uint8_t {
        Default,  // the ClearColor resource
        Custom,   // color
        None,     // keep what earlier cameras drew; this camera draws over it
    };
    Kind kind = Kind::Default;
    Color color;

    static ClearColorConfig custom(Color c) { return {Kind::Custom, c}; }
    static ClearColorConfig none() { return {Kind::None, {}}; }
};

// Filled by the camera update from the target.
struct ComputedCamera {
    glm::uvec2 target_size{0};  // physical pixels; 0 when the target is missing
    float scale_factor = 1.0f;
};

struct Camera {
    int order = 0;
    bool is_active = true;
    RenderTarget target;
    ClearColorConfig clear_color;
    // Scene code's HDR switch. Every camera renders through a half-float
    // target here, so a camera without it still blooms and tonemaps.
    bool hdr = false;
    ComputedCamera computed;

    // The physical size of the target divided by its scale factor.
    glm::vec2 logical_target_size() const {
        return glm::vec2(computed.target_size) / computed.scale_factor;
    }
};

// Marks a 3-D camera; adding it brings the components a camera needs.
struct Camera3d {};

// The camera that interface nodes are drawn with when none is named.
struct IsDefaultUiCamera {};

struct PerspectiveProjection {
    float fov = 0.785398163f;  // vertical field of view, radians
    float aspect_ratio = 1.0f;  // width / height; follows the target
    float near = 0.1f;
    float far = 1000.0f;  // for culling and fog; the matrix reaches infinity

    glm::mat4 clip_from_view() const;
};

// A projection given by its matrix, with its own far distance for culling
// (for example an oblique near plane). The camera update leaves it alone.
struct CustomProjection {
    glm::mat4 clip{1.0f};
    float far = 1000.0f;

    glm::mat4 clip_from_view() const { return clip; }
};

struct Projection {
    std::variant<PerspectiveProjection, CustomProjection> value = PerspectiveProjection{};

    Projection() = default;
    Projection(PerspectiveProjection p) : value(p) {}
    Projection(CustomProjection p) : value(p) {}

    glm::mat4 clip_from_view() const;
    float far() const;
    PerspectiveProjection* perspective() { return std::get_if<PerspectiveProjection>(&value); }
    const PerspectiveProjection* perspective() const {
        return std::get_if<PerspectiveProjection>(&value);
    }
};

struct Msaa {
    std::uint32_t samples = 4;  // 1 (off) or 4
    friend bool operator==(const Msaa&, const Msaa&) = default;
};

// The camera's exposure for lit surfaces in physical units: lit colour is
// scaled by 1 / (1.2 * 2^ev100). The default suits daylight in lux.
struct Exposure {
    float ev100 = 9.7f;
    float exposure() const;
};

enum class Tonemapping : std::uint8_t { None, Reinhard, ReinhardLuminance, AcesFitted };

// Applied after tonemapping: saturation around Rec. 709 luminance.
struct ColorGrading {
    float exposure = 0.0f;  // EV added before tonemapping
    float post_saturation = 1.0f;
};

// Six planes, inside where dot(n, p) + d >= 0.
struct Frustum {
    glm::vec4 planes[6];

    // Side and near planes from the clip matrix (reversed depth), the far
    // plane at `far` along `forward` from `eye`.
    static Frustum from(const glm::mat4& clip_from_world, const glm::vec3& eye,
                        const glm::vec3& forward, float far);
    bool intersects_box(const glm::vec3& center, const glm::vec3& half_extents) const;
};

inline const SystemSet camera_update{"camera_update"};

// Fills Camera::computed from each camera's target and fits perspective
// aspect ratios to it (PostUpdate, set camera_update).
void update_cameras(World& world);

// The point's position in the camera's target in logical pixels from the
// top-left corner; nothing when it lies behind the camera or the target has
// no size.
std::optional<glm::vec2> world_to_viewport(const Camera& camera, const GlobalTransform& camera_transform,
                                           const Projection& projection, const glm::vec3& point);

}  // namespace engine
