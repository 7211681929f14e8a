#pragma once
// The SDL side of the desktop backend: SDL's video and game-controller
// subsystems, the primary window and the OpenGL 3.3 core context, and the
// translation of SDL's events into the engine's input resources and window
// events. Without a primary window the context lives on a hidden window, so
// windowless runs (SDL's offscreen driver) render into images all the same.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "base/result.hpp"
#include "engine/entity.hpp"
#include "engine/input.hpp"
#include "engine/window.hpp"
#include "engine/world.hpp"

struct SDL_Window;
struct _SDL_GameController;
union SDL_Event;

namespace engine::gl {

class SdlPlatform {
public:
    // Opens SDL and the context; gives the primary window (when the world
    // has one) the system's scale factor and shows it.
    static base::Result<std::shared_ptr<SdlPlatform>> create(World& world);
    ~SdlPlatform();
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    // Starts an input frame and applies every pending SDL event: keys,
    // mouse, gamepads, window size, focus and close requests.
    void pump(World& world);
    // Pushes changes of the primary Window component (size, title, vsync)
    // to the real window.
    void apply_window(World& world);

    bool has_window() const { return visible_; }
    Entity primary() const { return primary_; }
    // The window's size in pixels as GL draws it.
    glm::uvec2 drawable_size() const;
    void make_current();
    void swap();

private:
    SdlPlatform() = default;
    void handle(World& world, const SDL_Event& e);
    void refresh_size(World& world);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;  // SDL_GLContext
    bool visible_ = false;     // a real primary window, not the hidden one
    Entity primary_;
    float pixels_per_point_ = 1.0f;
    glm::uvec2 applied_size_{0};
    std::string applied_title_;
    int applied_interval_ = -2;
    std::vector<_SDL_GameController*> controllers_;
};

// The engine's key for an SDL scancode; nothing for keys it does not name.
std::optional<KeyCode> key_from_scancode(int scancode);

}  // namespace engine::gl
