#pragma once
// One log line, at the first frame, that says which of the imported
// characters the vehicle catalogue holds with a model: the loaders only
// report files that fail, so this is where a player or a modder sees that a
// character file was found and read.

#include <span>
#include <string>

#include "engine/system.hpp"
#include "game/common/game_content.hpp"
#include "world/car_entry.hpp"

namespace dunevar::game::sonic {

inline constexpr std::string_view character_log_target = "dunevar::game::characters";

// "Imported characters: SONIC loaded, SHADOW not loaded, ..." over the
// catalogue's imported characters in catalogue order; empty when it has none.
std::string character_import_summary(std::span<const world::CarEntry> cars);

// Every frame, every screen; logs the summary once.
void log_character_import(engine::Res<GameContent> content, engine::Local<bool> logged);

}  // namespace dunevar::game::sonic
