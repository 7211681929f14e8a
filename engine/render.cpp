/*
 * Registers the resources, default components and systems that rendering builds on, and supplies a
 * backend that extracts each frame without drawing it. RenderPlugin::build does the setup;
 * NullRenderer::render then turns the world into a Frame and reports through the RenderStats and
 * Screenshots resources. It tolerates a world that lacks either of them.
 */
#include "engine/render.hpp"

#include "engine/bloom.hpp"
#include "engine/fog.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"

namespace engine {

void RenderPlugin::build(App& app) {
    World& world = app.world();
    app.init_resource<Assets<Mesh>>();
    app.init_resource<Assets<Image>>();
    app.init_resource<Assets<StandardMaterial>>();
    app.init_resource<ClearColor>();
    app.init_resource<AmbientLight>();
    app.init_resource<RenderStats>();
    app.init_resource<Screenshots>();
    app.init_resource<FrameExtractHooks>();
    app.add_event<ScreenshotSaved>();
    // The null stands where MaterialPlugin passes the extension's info; this material has no
    // extension.
    register_material_kind<StandardMaterial>(world, nullptr);

    // What a camera, a mesh or a light needs besides itself.
    world.on_add<Camera3d>(insert_default<Camera>);
    world.on_add<Camera3d>(insert_default<Projection>);
    world.on_add<Camera3d>(insert_default<Transform>);
    world.on_add<Mesh3d>(insert_default<Transform>);
    world.on_add<Mesh3d>(insert_default<Visibility>);
    world.on_add<DirectionalLight>(insert_default<Transform>);

    app.add_systems(PostUpdate, system(update_cameras).in_set(camera_update).named("engine::update_cameras"));
    app.add_systems(Last, system(flush_assets<Mesh>).named("engine::flush_assets"),
                    system(flush_assets<Image>).named("engine::flush_assets"),
                    system(flush_assets<StandardMaterial>).named("engine::flush_assets"));
}

void NullRenderer::render(World& world) {
    const Frame& frame = extractor_.extract(world);
    if (Mut<RenderStats> stats = world.resource_mut<RenderStats>()) {
        ++stats->frames;
        // The frame count accumulates, while these two are overwritten with the latest frame's
        // sizes.
        stats->views = frame.views.size();
        stats->draws = frame.draws.size();
    }
    Mut<Screenshots> shots = world.resource_mut<Screenshots>();
    Mut<Events<ScreenshotSaved>> saved = world.resource_mut<Events<ScreenshotSaved>>();
    if (shots && !shots.get().pending.empty()) {
        for (ScreenshotRequest& r : shots->pending)
            if (saved) saved->send({r.path, "no GPU renderer to take screenshots with"});
        // Requests are dropped even when there is no event queue to report to, so none is answered
        // again next frame.
        shots->pending.clear();
    }
}

}  // namespace engine
