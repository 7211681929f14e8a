#pragma once
// The engine's standard set: logging, time, the task pool, transforms,
// visibility, input, windows, the renderer's GPU-free side and the
// interface. A backend
// (the GL one of engine/gl, or NullRenderer) draws the frames.

#include <functional>
#include <memory>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/task_pool.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"

namespace engine {

// Installs the process logger; a failing file sink or bad directives are
// reported through the log and do not stop the app.
class LogPlugin final : public Plugin {
public:
    LogPlugin(LogSettings settings, std::function<std::unique_ptr<LogLayer>()> extra_layer = {})
        : settings_(std::move(settings)), extra_layer_(std::move(extra_layer)) {}
    void build(App& app) override;

private:
    LogSettings settings_;
    std::function<std::unique_ptr<LogLayer>()> extra_layer_;
};

struct DefaultPlugins final : Plugin {
    LogSettings log;
    // An extra log layer made at set-up (for example a launch log); may
    // return null.
    std::function<std::unique_ptr<LogLayer>()> log_layer;
    TimeSettings time;
    TaskPoolSettings tasks;
    WindowSettings window;

    void build(App& app) override;
};

}  // namespace engine
