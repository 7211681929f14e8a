/*
 * Keeps each camera's target size and projection aspect in step with its window or image, and
 * turns that state into matrices, culling planes and screen positions. update_cameras has to run
 * first: world_to_viewport reads the size it stores, and a perspective matrix takes the aspect it
 * sets. A Frustum is built from a finished clip matrix and then tested against boxes.
 */
#include "engine/camera.hpp"

#include <cmath>

#include "engine/query.hpp"
#include "engine/transform.hpp"
#include "engine/window.hpp"

namespace engine {

glm::mat4 PerspectiveProjection::clip_from_view() const {
    // Infinite reversed depth: z_clip = near, w_clip = -z_view, so depth is
    // near / distance: 1 on the near plane, 0 at infinity.
    const float f = 1.0f / std::tan(fov * 0.5f);
    glm::mat4 m(0.0f);
    // With a 90 degree fov f is 1, so at aspect 2 a point 2 to the side at distance 1 gets x = w,
    // the right edge.
    m[0][0] = f / aspect_ratio;
    m[1][1] = f;
    m[2][3] = -1.0f;
    m[3][2] = near;
    return m;
}

glm::mat4 Projection::clip_from_view() const {
    return std::visit([](const auto& p) { return p.clip_from_view(); }, value);
}

float Projection::far() const {
    return std::visit([](const auto& p) { return p.far; }, value);
}

float Exposure::exposure() const {
    // One more ev100 halves the result: 0 gives about 0.833, 1 about 0.417.
    return static_cast<float>(1.0 / (1.2 * std::exp2(static_cast<double>(ev100))));
}

Frustum Frustum::from(const glm::mat4& m, const glm::vec3& eye, const glm::vec3& forward, float far) {
    // Rows of the clip matrix (glm stores columns).
    glm::vec4 r[4];
    for (int i = 0; i < 4; ++i) r[i] = glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]);
    Frustum f;
    f.planes[0] = r[3] + r[0];  // left:   x >= -w
    f.planes[1] = r[3] - r[0];  // right:  x <= w
    f.planes[2] = r[3] + r[1];  // bottom: y >= -w
    f.planes[3] = r[3] - r[1];  // top:    y <= w
    f.planes[4] = r[3] - r[2];  // near:   depth <= 1
    const glm::vec3 n = -glm::normalize(forward);
    // The infinite matrix yields no usable far plane, as its depth row has no xyz part. Here n
    // points back at the eye, so the plane's value is far minus the distance along forward: 0 at
    // exactly far.
    f.planes[5] = glm::vec4(n, far - glm::dot(n, eye));  // far: within `far` along forward
    for (int i = 0; i < 5; ++i) {
        float len = glm::length(glm::vec3(f.planes[i]));
        if (len > 0.0f) f.planes[i] /= len;
    }
    return f;
}

bool Frustum::intersects_box(const glm::vec3& c, const glm::vec3& e) const {
    for (const glm::vec4& p : planes) {
        const glm::vec3 n(p);
        // The last dot is the box's reach along n. A centre 3 outside with reach 2 gives -1 and is
        // rejected; reach 4 passes. A box near a frustum corner can pass while lying outside.
        if (glm::dot(n, c) + p.w + glm::dot(glm::abs(n), e) < 0.0f) return false;
    }
    return true;
}

void update_cameras(World& world) {
    const Assets<Image>* images = world.resource<Assets<Image>>();
    const Window* primary = nullptr;
    for (const Window& w : Query<const Window, With<PrimaryWindow>>(world)) primary = &w;

    for (auto [camera, projection] : Query<Camera, Opt<Projection>>(world)) {
        // Starts at size 0, so a vanished target clears the size from an earlier frame.
        ComputedCamera computed;
        const RenderTarget& t = camera.get().target;
        if (t.is_window()) {
            if (primary) {
                computed.target_size = primary->resolution.physical_size();
                computed.scale_factor = primary->resolution.scale_factor();
            }
        } else if (const Image* img = images ? images->get(t.image) : nullptr) {
            computed.target_size = glm::uvec2(img->width, img->height);
            computed.scale_factor = t.scale_factor > 0.0f ? t.scale_factor : 1.0f;
        }
        // Compared through get() because -> marks the camera changed even when nothing differs.
        if (camera.get().computed.target_size != computed.target_size ||
            camera.get().computed.scale_factor != computed.scale_factor)
            camera->computed = computed;
        // A zero height would divide by zero below; the projection keeps its last aspect.
        if (!projection || computed.target_size.x == 0 || computed.target_size.y == 0) continue;
        if (const PerspectiveProjection* p = projection.get().perspective()) {
            float aspect = static_cast<float>(computed.target_size.x) /
                           static_cast<float>(computed.target_size.y);
            if (p->aspect_ratio != aspect) projection->perspective()->aspect_ratio = aspect;
        }
    }
}

std::optional<glm::vec2> world_to_viewport(const Camera& camera, const GlobalTransform& camera_transform,
                                           const Projection& projection, const glm::vec3& point) {
    const glm::vec2 size = camera.logical_target_size();
    // Negated so that NaN is refused too.
    if (!(size.x > 0.0f) || !(size.y > 0.0f)) return std::nullopt;
    const glm::mat4 clip_from_world =
        projection.clip_from_view() * glm::inverse(camera_transform.matrix);
    const glm::vec4 clip = clip_from_world * glm::vec4(point, 1.0f);
    if (!(clip.w > 0.0f)) return std::nullopt;
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    if (!std::isfinite(ndc.x) || !std::isfinite(ndc.y) || ndc.z < 0.0f || ndc.z > 1.0f)
        return std::nullopt;
    // Y flips because ndc points up: ndc (0, 0) on 800 x 600 gives (400, 300). Points beyond the
    // sides are still returned, with coordinates outside the target.
    return glm::vec2((ndc.x + 1.0f) * 0.5f * size.x, (1.0f - ndc.y) * 0.5f * size.y);
}

}  // namespace engine
