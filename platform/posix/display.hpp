#pragma once

namespace platform::posix {

// Whether a window could be shown: a display is named and SDL is not told to
// run windowless (CI, servers, offscreen tests), so nothing pops up there.
bool display_available();

}  // namespace platform::posix
