/*
 * Renders the scene as seen from below the water and tells the water materials how to look it up.
 * spawn_reflection_camera creates the image, an inactive camera and the WaterReflection resource;
 * without them update_reflection_camera returns early. When a new picture is due, that system
 * mirrors the chase or menu camera, bends its near plane onto the water and activates the
 * reflection camera for that run. WaterReflection carries the matrix, timer and previous on/off
 * state between runs. The matrix and an on/off flag are then copied into the water materials that
 * differ.
 */
#include "game/water/reflection_camera.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "engine/visibility.hpp"

namespace dunevar::game::water {
namespace {

// +1 or -1 from the sign bit; NaN stays NaN.
float sign_bit(float x) {
    if (std::isnan(x)) return x;
    // The result is never 0, even for a zero input, so it can name a corner of the clip square;
    // -0.0 gives -1.
    return std::signbit(x) ? -1.0f : 1.0f;
}

// glm indexes a matrix as m[column][row], so a row has to be gathered across the four columns.
glm::vec4 row(const glm::mat4& m, int r) { return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]); }

void set_row(glm::mat4& m, int r, const glm::vec4& v) {
    for (int c = 0; c < 4; ++c) m[c][r] = v[c];
}

std::string matrix_text(const glm::mat4& m) {
    std::string s = "[";
    for (int c = 0; c < 4; ++c) {
        s += fmt::format("{}[{}, {}, {}, {}]", c ? ", " : "", m[c][0], m[c][1], m[c][2], m[c][3]);
    }
    return s + "]";
}

}  // namespace

std::string MirrorProjection::debug_text() const {
    return fmt::format("MirrorProjection {{ base: PerspectiveProjection {{ fov: {}, aspect_ratio: {}, near: {}, far: {} }}, clip: {} }}",
                       base.fov, base.aspect_ratio, base.near, base.far, matrix_text(clip));
}

// A rotation cannot hold a reflection, so only the forward and up vectors are mirrored and look_to
// builds a proper rotation from them. A camera at (3, 5, 2) looking along (0, -0.6, -0.8) moves to
// (3, -5, 2) and looks along (0, 0.6, -0.8).
engine::Transform mirror_transform(const engine::Transform& view) {
    const glm::vec3 f = -(view.rotation * glm::vec3(0.0f, 0.0f, 1.0f));
    const glm::vec3 u = view.rotation * glm::vec3(0.0f, 1.0f, 0.0f);
    engine::Transform t;
    t.translation = glm::vec3(view.translation.x, -view.translation.y, view.translation.z);
    t.look_to(glm::vec3(f.x, -f.y, f.z), glm::vec3(u.x, -u.y, u.z));
    return t;
}

glm::mat4 mirror_clip_from_view(const glm::mat4& clip_from_view, const glm::mat4& world_from_view) {
    glm::mat4 p = clip_from_view;
    // The plane y = 0.1 of the world, positive above the water, in view space.
    const glm::vec4 plane_world(0.0f, 1.0f, 0.0f, -0.1f);
    // With world = W * view, dot(plane, W * v) equals dot(transpose(W) * plane, v), so no inverse
    // is needed. A world point at y = 0.5 has the value 0.4 against this plane.
    const glm::vec4 c = glm::transpose(world_from_view) * plane_world;
    // The view-space point of the frustum corner at depth 0, on the side the plane's normal leans
    // towards.
    const glm::vec4 q = glm::inverse(p) * glm::vec4(sign_bit(c.x), sign_bit(c.y), 0.0f, 1.0f);
    // The new third row makes depth 1 - dot(c, v) / (d * w): 1 on the plane and 0 at q, where w is
    // 1 and dot(c, q) is d. As d is a divisor, a value near zero leaves the matrix unchanged, and
    // so does NaN, which fails the comparison.
    const float d = glm::dot(c, q);
    // Points on the plane land on the near plane (depth 1) and everything
    // below it falls outside the depth range.
    if (std::fabs(d) > 1e-5f) set_row(p, 2, row(p, 3) - c / d);
    return p;
}

bool reflections_enabled(Screen screen, std::uint64_t course, bool performance, const NetworkClient* client) {
    if (screen != Screen::Menu && screen != Screen::Race) return false;
    if (course != sea_course || performance) return false;
    // Without a connection there is no lobby to wait for; a connected session without a lobby
    // passes too.
    if (!client || !client->connection) return true;
    const auto& lobby = client->connection->session.lobby;
    return !lobby || lobby->launched;
}

void spawn_reflection_camera(engine::Commands commands, engine::ResMut<engine::Assets<engine::Image>> images) {
    engine::Handle<engine::Image> image = images->add(
        engine::Image::new_render_target(reflection_size, reflection_size, engine::TextureFormat::Rgba16Float));
    engine::Camera camera;
    camera.order = -10;
    camera.is_active = false;
    camera.target = engine::RenderTarget::to_image(image, 1.0f);
    commands.spawn(engine::Camera3d{}, camera, engine::Projection{}, engine::RenderLayers::layer(0),
                   engine::Tonemapping::None, engine::Msaa{1}, engine::Transform{}, ReflectionCam{});
    // The timer starts beyond reflection_interval and enabled starts false, so the first run with
    // reflections on can render straight away.
    commands.insert_resource(WaterReflection{glm::mat4(1.0f), image, 1.0f, false});
}

void update_reflection_camera(engine::OptRes<engine::Time> time, engine::OptRes<RaceRequest> request,
                              engine::OptRes<engine::State<Screen>> screen, engine::OptRes<GameSettings> settings,
                              engine::OptRes<NetworkClient> client, engine::OptResMut<WaterReflection> reflection,
                              ReflectionCameras cameras, ChaseViews chase, MenuViews menu,
                              engine::ResMut<engine::Assets<WaterMaterial>> water, engine::Commands commands) {
    if (!reflection) return;
    // A missing screen or race request counts as off, while missing settings count as performance
    // mode off.
    const bool enabled = screen && request &&
                         reflections_enabled(screen->get(), request->course, settings && settings->performance,
                                             client ? &*client : nullptr);
    auto found = cameras.single();
    if (!found) return;
    auto [entity, transform, projection, camera] = *found;

    reflection->timer += time ? time->delta_secs() : 0.0f;
    // Cleared on each run and set again only below, so the camera is active just for the runs that
    // re-render.
    camera->is_active = false;
    float r = 1.0f;
    if (!enabled) {
        r = 0.0f;
    } else if (!(reflection->enabled && reflection->timer < reflection_interval)) {
        // Reached when reflections have just come on or the interval has passed. With 0.016 s
        // frames the timer reads 0.016, 0.032 and 0.048, which wait, then 0.064, which renders.
        const engine::Transform* view_transform = nullptr;
        const engine::Projection* view_projection = nullptr;
        // The chase camera takes precedence; the menu camera is used only when there is none.
        if (auto c = chase.begin(); c != chase.end()) {
            auto [t, p] = *c;
            view_transform = &t;
            view_projection = &p;
        } else if (auto m = menu.begin(); m != menu.end()) {
            auto [t, p] = *m;
            view_transform = &t;
            view_projection = &p;
        }
        const engine::PerspectiveProjection* perspective = view_projection ? view_projection->perspective() : nullptr;
        // Without a perspective view camera the image stays as it was.
        if (perspective) {
            const engine::Transform mirrored = mirror_transform(*view_transform);
            const glm::mat4 world_from_view = mirrored.compute_matrix();
            const glm::mat4 clip = mirror_clip_from_view(perspective->clip_from_view(), world_from_view);
            // World to mirrored view to clip, the same chain the camera renders with, so the
            // shader's lookup matches the picture.
            reflection->matrix = clip * glm::inverse(world_from_view);
            MirrorProjection mirror{*perspective, clip};
            *transform = mirrored;
            *projection = mirror.projection();
            commands.entity(entity).insert(mirror);
            camera->is_active = true;
            // Reset only when a render is set up; without a perspective view the timer keeps
            // growing.
            reflection->timer = 0.0f;
        }
    }
    // Stored after the decision above, which needs the previous run's value.
    reflection->enabled = enabled;

    const glm::vec4 flag(r, 0.0f, 0.0f, 0.0f);
    const glm::mat4 matrix = reflection->matrix;
    // Ids are collected first so that no material is modified during the iteration. Comparing with
    // each material's own values also catches materials added since the last run.
    std::vector<engine::AssetId<WaterMaterial>> stale;
    water->for_each([&](engine::AssetId<WaterMaterial> id, const WaterMaterial& m) {
        if (m.extension.params.reflection_matrix != matrix || m.extension.params.reflection != flag) stale.push_back(id);
    });
    for (engine::AssetId<WaterMaterial> id : stale) {
        WaterMaterial* m = water->get_mut(id);
        m->extension.params.reflection_matrix = matrix;
        m->extension.params.reflection = flag;
    }
}

}  // namespace dunevar::game::water
