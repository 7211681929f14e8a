#pragma once
// The race screen's sound director: countdown beeps, course music and its
// swap for the Star music, the final-lap and finish jingles, the engines of
// the player and of the nearest rival, the tyre and surface sound, one-shot
// effects and the voices of the character cars. Everything it remembers
// between frames lives in RaceSoundState.

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/sequencer.hpp"
#include "audio/shared_audio.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "game/common/active_race.hpp"
#include "game/common/frame_step.hpp"
#include "game/common/game_content.hpp"
#include "game/common/race_request.hpp"
#include "game/common/resources.hpp"
#include "game/common/settings.hpp"
#include "game/loading/loading_screen.hpp"
#include "race/race.hpp"
#include "world/car_entry.hpp"

namespace dunevar::game {

// Sequencer players of the game.
inline constexpr std::size_t music_player = 0;
inline constexpr std::size_t jingle_player = 1;
inline constexpr std::size_t effects_player = 2;
inline constexpr std::size_t star_player = 3;

// The course music sequence of a course index; indices past the cartridge
// courses use the one of course 7.
std::size_t course_music(std::uint64_t course);

// Runs f(sequencer) under the lock; skipped when the lock is poisoned.
template <typename F>
void with_sequencer(const audio::SharedAudio& audio, F&& f) {
    auto lock = audio.lock();
    if (lock.ok()) f(*lock);
}

// The imported character's own clip `clip` (SONIC's or SHADOW's, loaded on
// first use) added to the one-shot voices at `gain`; false, playing nothing,
// for any other car or a clip the character does not have. `car` must be a
// catalogue index.
bool play_character_voice(audio::Sequencer& seq, std::span<const world::CarEntry> cars, std::size_t car,
                          std::uint32_t clip, float gain);

// A character car's footstep, under its own lock; nothing without audio or
// with a poisoned lock.
void play_character_voice_once(const SharedAudio& audio, std::span<const world::CarEntry> cars, std::size_t car);

// One frame of the director.
struct RaceAudioFrame {
    const audio::SharedAudio& audio;
    const race::Race& race;
    std::span<const world::CarEntry> cars;
    std::uint64_t course = 0;   // RaceRequest's course index
    float music = 0.8f;         // music volume 0..1
    bool finish_music = true;   // the victory music after the finish
    float dt = 0.0f;            // the race frame step, at most 0.05 s
};
void direct_race_audio(const RaceAudioFrame& frame, RaceSoundState& state);

// Race screen, every frame, last of the race chain. Nothing without audio
// or a race, nor while the loading screen is active.
void update_race_audio(engine::OptRes<engine::Time> time, engine::OptRes<ActiveRace> active,
                       engine::Res<RaceRequest> request, engine::Res<SharedAudio> audio,
                       engine::Res<GameContent> content, engine::Res<GameSettings> settings,
                       engine::ResMut<RaceSoundState> state, engine::OptRes<ShotMode> shot_mode,
                       engine::OptRes<loading::LoadingProgress> loading);

}  // namespace dunevar::game
