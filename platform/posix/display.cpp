/*
 * Judges from environment variables alone, without contacting a display server, whether a window
 * could be shown.
 */
#include "platform/posix/display.hpp"

#include "platform/env.hpp"

namespace platform::posix {

bool display_available() {
    if (auto driver = env_var("SDL_VIDEODRIVER"); driver && (*driver == "offscreen" || *driver == "dummy"))
        return false;
    return env_defined("DISPLAY") || env_defined("WAYLAND_DISPLAY");
}

}  // namespace platform::posix
