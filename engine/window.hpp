#pragma once
// Windows as entities. The primary window carries Window and PrimaryWindow;
// scene code changes its title or size by writing the component, and the
// platform layer applies the change to the real window and writes back what
// the system did (a user's resize, the focus, the cursor).
//
// Sizes: the physical size is in pixels; the logical size is the physical
// size divided by the scale factor, which is the system's unless an
// override is set.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "engine/app.hpp"
#include "engine/entity.hpp"

namespace engine {

class WindowResolution {
public:
    WindowResolution() = default;
    // Asked for in logical pixels; the physical size follows once the
    // system's scale factor is known.
    WindowResolution(float logical_width, float logical_height)
        : logical_request_(glm::vec2(logical_width, logical_height)) {
        // No override exists yet, so the system's factor applies (reading the empty optional
        // here is a GCC 12 uninitialized-use false positive in the sanitized build).
        physical_ = to_physical(*logical_request_, system_scale_);
    }

    std::uint32_t physical_width() const { return physical_.x; }
    std::uint32_t physical_height() const { return physical_.y; }
    glm::uvec2 physical_size() const { return physical_; }
    float width() const { return static_cast<float>(physical_.x) / scale_factor(); }
    float height() const { return static_cast<float>(physical_.y) / scale_factor(); }

    float scale_factor() const { return override_.value_or(system_scale_); }
    float system_scale_factor() const { return system_scale_; }
    std::optional<float> scale_factor_override() const { return override_; }

    // Logical size: physical = round(logical x scale factor).
    void set(float width, float height) {
        logical_request_ = glm::vec2(width, height);
        physical_ = to_physical(*logical_request_, scale_factor());
    }
    void set_physical(std::uint32_t width, std::uint32_t height) {
        physical_ = glm::uvec2(width, height);
        logical_request_.reset();
    }
    // The physical size stays; the logical size follows the new factor.
    void set_scale_factor_override(std::optional<float> f) { override_ = f; }
    // Used by the platform layer. A size asked for in logical pixels that
    // the system has not applied yet is rescaled to the real factor.
    void set_system_scale_factor(float f) {
        system_scale_ = f;
        if (logical_request_) physical_ = to_physical(*logical_request_, scale_factor());
    }
    // The platform layer's record of the size the system gave the window.
    void set_physical_from_system(std::uint32_t width, std::uint32_t height) {
        physical_ = glm::uvec2(width, height);
        logical_request_.reset();
    }

    friend bool operator==(const WindowResolution&, const WindowResolution&) = default;

private:
    static glm::uvec2 to_physical(glm::vec2 logical, float s) {
        return glm::uvec2(static_cast<std::uint32_t>(std::lround(std::max(logical.x * s, 1.0f))),
                          static_cast<std::uint32_t>(std::lround(std::max(logical.y * s, 1.0f))));
    }

    glm::uvec2 physical_{1280, 720};
    float system_scale_ = 1.0f;
    std::optional<float> override_;
    std::optional<glm::vec2> logical_request_;
};

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync };

struct Window {
    std::string title = "app";
    WindowResolution resolution;
    bool resizable = true;
    PresentMode present_mode = PresentMode::AutoVsync;
    // Written by the platform layer.
    bool focused = false;
    std::optional<glm::vec2> cursor_position;  // logical pixels from the top left

    friend bool operator==(const Window&, const Window&) = default;
};

struct PrimaryWindow {};

// Events.
struct WindowCloseRequested {
    Entity window;
};
struct WindowResized {
    Entity window;
    float width;  // logical
    float height;
};

enum class ExitCondition : std::uint8_t {
    OnPrimaryClosed,  // closing the primary window ends the app
    DontExit,         // keep running without windows
};

struct WindowSettings {
    // Nothing: no window at all; the app keeps running and renders into
    // images only.
    std::optional<Window> primary_window = Window{};
    ExitCondition exit_condition = ExitCondition::OnPrimaryClosed;
};

// Spawns the primary window entity and ends the app when it is asked to
// close (per the exit condition).
class WindowPlugin final : public Plugin {
public:
    explicit WindowPlugin(WindowSettings settings = {}) : settings_(std::move(settings)) {}
    void build(App& app) override;

private:
    WindowSettings settings_;
};

}  // namespace engine
