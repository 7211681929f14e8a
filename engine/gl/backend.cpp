#include "engine/gl/backend.hpp"

namespace engine::gl {

namespace {

// The platform outlives the renderer: the renderer keeps a reference, and
// the runner another for pumping events.
struct Runner {
    std::shared_ptr<SdlPlatform> platform;
    int operator()(App& app) const {
        for (;;) {
            platform->pump(app.world());
            app.update();
            if (std::optional<int> code = app.exit_code()) return *code;
        }
    }
};

// Kept by the world so pump_events can reach the platform.
struct PlatformRef {
    std::shared_ptr<SdlPlatform> platform;
};

}  // namespace

base::Result<void> install_backend(App& app, RendererOptions options) {
    base::Result<std::shared_ptr<SdlPlatform>> platform = SdlPlatform::create(app.world());
    if (!platform) return std::move(platform).take_error().wrap("starting the graphics");
    base::Result<std::unique_ptr<GlRenderer>> renderer = GlRenderer::create(*platform, options);
    if (!renderer) return std::move(renderer).take_error().wrap("starting the graphics");
    app.insert_resource((*renderer)->adapter_info());
    app.set_render_backend(std::move(*renderer));
    app.insert_resource(PlatformRef{*platform});
    app.set_runner(Runner{*platform});
    return {};
}

GlRenderer* renderer_of(App& app) { return dynamic_cast<GlRenderer*>(app.render_backend()); }

void pump_events(App& app) {
    if (const PlatformRef* p = app.world().resource<PlatformRef>()) p->platform->pump(app.world());
}

}  // namespace engine::gl
