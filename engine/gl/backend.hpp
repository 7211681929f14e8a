#pragma once
// The desktop backend in one call: after the app's plugins are added (its
// primary window, if any, spawned by WindowPlugin), opens SDL with the
// window and an OpenGL 3.3 core context, makes the GL renderer the app's
// render backend and installs a runner that feeds SDL's events into the
// input resources before every frame until the app exits.
//
//   App app;
//   app.add_plugin(DefaultPlugins{...});
//   if (auto ok = engine::gl::install_backend(app); !ok) ...;
//   return app.run();

#include "base/result.hpp"
#include "engine/app.hpp"
#include "engine/gl/renderer.hpp"

namespace engine::gl {

base::Result<void> install_backend(App& app, RendererOptions options = {});

// The app's GL renderer, or null when its backend is another one.
GlRenderer* renderer_of(App& app);
// Feeds pending SDL events into the world (the runner does this before
// each frame; tests that step frames by hand call it themselves).
void pump_events(App& app);

}  // namespace engine::gl
