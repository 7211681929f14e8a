#pragma once
// The texts of the race HUD, rebuilt every frame from the race and written
// to a node only when they changed, so an unchanged text causes no
// re-layout.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/system.hpp"
#include "engine/text.hpp"
#include "game/common/active_race.hpp"
#include "game/common/game_content.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/race/race_hud.hpp"
#include "race/race.hpp"
#include "world/car_entry.hpp"

namespace dunevar::game {

// What the HUD texts are made from.
struct HudScene {
    const race::Race& race;
    std::span<const world::CarEntry> cars;  // the catalogue
    std::string_view course_label;
    bool road_lock = false;
    bool settling = false;  // the course or its item boxes are still appearing, or loading runs
};

// Whole minutes, a colon and the seconds with two decimals padded to five
// characters: 65.3 s reads "1:05.30". Negative times read as 0.
std::string race_time_text(float seconds);

// "st", "nd", "rd" or "th" for a place number (11, 12 and 13 take "th").
std::string_view ordinal_suffix(std::uint64_t n);

// The text of one HUD node. The race needs at least one kart whose car is a
// catalogue index; otherwise every text is empty.
std::string race_hud_text(HudKind kind, const HudScene& scene);

// Race screen, every frame: the text of every Hud node. The centre message
// stays blank while a track or item-box spawn job exists or the loading
// screen is active.
void update_race_hud(engine::OptRes<ActiveRace> active, engine::Res<GameContent> content,
                     engine::OptRes<loading::TrackSpawnJob> track_job, engine::OptRes<loading::ItemBoxJob> box_job,
                     engine::OptRes<loading::LoadingProgress> progress, engine::Query<const Hud, engine::Text> texts);

}  // namespace dunevar::game
