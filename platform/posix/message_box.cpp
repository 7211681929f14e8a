#include "platform/message_box.hpp"

#include <string>

#include <SDL.h>

#include "platform/posix/display.hpp"

namespace platform {

void show_message_box(std::string_view title, std::string_view body, bool error) {
    // Asking SDL without a display would only probe for one.
    if (!posix::display_available()) return;
    const std::string caption(title);
    const std::string text(body);
    const Uint32 flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);  // failure: nothing to tell anyone
}

}  // namespace platform
