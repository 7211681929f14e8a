#pragma once
// The sounds of the race's item events: the roulette of the local kart,
// items used and karts hit near it, item boxes broken within earshot, and
// the drivers' voices that go with them.

#include <span>
#include <vector>

#include "audio/shared_audio.hpp"
#include "engine/system.hpp"
#include "game/common/active_race.hpp"
#include "game/common/game_content.hpp"
#include "game/common/resources.hpp"
#include "race/race.hpp"
#include "world/car_entry.hpp"

namespace dunevar::game::items_view {

// Events farther than this (course units) from the local kart are not heard.
inline constexpr float hearing_distance = 350.0f;

// Plays the events in order, one lock of the sequencer for each group of
// sounds. Without audio (null) the events pass silently. Events naming a
// kart the race does not have make no sound.
void play_item_events(const audio::SharedAudio* audio, const race::Race& race, std::span<const world::CarEntry> cars,
                      std::span<const race::ItemEvent> events);

// Race screen, every frame: takes the race's whole item-event queue and
// plays it.
void play_item_sounds(engine::OptResMut<ActiveRace> active, engine::Res<GameContent> content,
                      engine::OptRes<SharedAudio> audio);

}  // namespace dunevar::game::items_view
