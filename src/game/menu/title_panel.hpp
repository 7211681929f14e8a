#pragma once
// The main menu's title panel: a left column with the game's title, the
// subtitle with the build and the course description, and a right column
// with the selected car's preview picture, its name and the settings
// button. The menu systems write the description and the car name through
// their markers; the settings panel hides the preview while it is open.

#include <optional>

#include "engine/asset.hpp"
#include "engine/commands.hpp"
#include "engine/image.hpp"
#include "game/common/components.hpp"

namespace dunevar::game {

// Spawns the two columns under the menu root. `preview` is the menu
// turntable camera's 560 x 360 target; without one the picture is left out
// and the name and button stand alone in the right column.
void spawn_title_panel(engine::ChildBuilder& root, std::optional<engine::Handle<engine::Image>> preview);

}  // namespace dunevar::game
