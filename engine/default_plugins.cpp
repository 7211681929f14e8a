/*
 * Installs the process logger and adds the standard plugins in a fixed order, logging first,
 * handing copies of the settings held in DefaultPlugins to those that take them.
 */
#include "engine/default_plugins.hpp"

#include "engine/input.hpp"
#include "engine/render.hpp"
#include "engine/transform.hpp"
#include "engine/ui.hpp"
#include "engine/visibility.hpp"

namespace engine {

void LogPlugin::build(App&) {
    std::vector<std::unique_ptr<LogLayer>> extra;
    // Calling an empty std::function throws, so an unset maker is skipped.
    if (extra_layer_) extra.push_back(extra_layer_());
    install_logger(settings_, std::move(extra));
}

void DefaultPlugins::build(App& app) {
    app.add_plugin(LogPlugin(log, log_layer));
    app.add_plugin(TimePlugin(time));
    app.add_plugin(TaskPoolPlugin(tasks));
    app.add_plugin(TransformPlugin());
    app.add_plugin(VisibilityPlugin());
    app.add_plugin(InputPlugin());
    app.add_plugin(WindowPlugin(window));
    app.add_plugin(RenderPlugin());
    app.add_plugin(UiPlugin());
}

}  // namespace engine
