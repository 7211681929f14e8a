#include "platform/message_box.hpp"

#include <string>

#include <SDL.h>

#include "platform/env.hpp"

namespace platform {
namespace {

// Windowless runs (CI, servers, offscreen tests) have nowhere to show a box,
// and asking SDL would only probe for a display.
bool display_available() {
    if (auto driver = env_var("SDL_VIDEODRIVER"); driver && (*driver == "offscreen" || *driver == "dummy"))
        return false;
    return env_defined("DISPLAY") || env_defined("WAYLAND_DISPLAY");
}

}  // namespace

void show_message_box(std::string_view title, std::string_view body, bool error) {
    if (!display_available()) return;
    const std::string caption(title);
    const std::string text(body);
    const Uint32 flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);  // failure: nothing to tell anyone
}

}  // namespace platform
