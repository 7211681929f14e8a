#pragma once
// The log target of the game's messages that belong to no one feature; each
// feature with messages of its own names its target beside its systems.

#include <string_view>

namespace dunevar::game {

inline constexpr std::string_view game_log_target = "dunevar::game";

}  // namespace dunevar::game
