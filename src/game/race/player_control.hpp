#pragma once
// The player's controls in a race: keys and pads become the local kart's
// input, double taps become stunt requests, and the race moves on by one
// frame, locally through the race step or online through the client's
// network step. A screenshot run drives the kart by script instead and may
// force a Star, a Mushroom, a frozen roll or the ball form for its pictures.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/input.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "game/common/active_race.hpp"
#include "game/common/game_content.hpp"
#include "game/common/network_client.hpp"
#include "game/common/resources.hpp"
#include "game/common/frame_step.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/common/start_options.hpp"
#include "kart/kart_input.hpp"
#include "wire/lobby_records.hpp"

namespace dunevar::game {

// The frame's input in normal play: every key and every connected pad.
kart::KartInput player_input(const engine::ButtonInput<engine::KeyCode>& keys, const engine::Gamepads& pads);

// Down, left and right as the double-tap detector watches them.
std::array<bool, 3> trick_directions(const engine::ButtonInput<engine::KeyCode>& keys, const engine::Gamepads& pads);

// Stunts may be asked for once the race runs, by a flier or a character car
// that has not finished and is not flipping (a curled ball may), spinning or
// respawning.
bool tricks_allowed(const kart::RaceKart& kart, float clock, bool character);

// The stunt request of this frame; kart::no_stunt_request for none. Feeds
// the detector every frame; while tricks are not allowed it forgets taps.
// A character car only curls (down), everything else is dropped for it.
std::uint8_t read_trick_request(kart::DoubleTapState& taps, const std::array<bool, 3>& directions, double time,
                                bool allowed, bool character);

// The screenshot run's switches, read once from the environment.
struct ShotHooks {
    bool drift = false;                // DUNEVAR_SHOT_DRIFT
    bool star = false;                 // DUNEVAR_SHOT_STAR
    bool mushroom = false;             // DUNEVAR_SHOT_MUSHROOM
    std::optional<float> roll_phase;   // DUNEVAR_SHOT_ROLL_PHASE, within [0, 1)
    bool ball = false;                 // DUNEVAR_SHOT_BALL
};
ShotHooks read_shot_hooks(const EnvLookup& env);

// The scripted input of a screenshot run at race clock `clock`: full
// throttle with nitro, an item press every other half second, and a drift to
// the right from 4 s to 5.5 s when asked for.
kart::KartInput shot_input(float clock, bool drift);

// The screenshot run's forced states on the player's kart after the step.
void apply_shot_hooks(kart::RaceKart& kart, float clock, bool character, const ShotHooks& hooks);

// A car whose model is a character: it runs and rolls instead of driving.
bool is_character_car(std::string_view id);

// What one frame of the race did.
struct RaceFrame {
    bool new_round = false;     // online: the server started another round
    bool cars_changed = false;  // online: the server changed some kart's vehicle
};

// Moves the race on by dt: the local race step, or the network step while
// `client` is connected.
RaceFrame advance_player_race(ActiveRace& active, NetworkClient* client, const kart::KartInput& input, float dt,
                              bool road_lock);

// The server's cars on their karts: each configured car id found in the
// catalogue, with the catalogue car's stats at the configured speed. False,
// and nothing changed, when an id is unknown or the lists differ in length.
bool apply_configured_cars(race::Race& race, const network::RaceConfig& config,
                           std::span<const world::CarEntry> catalogue);

// A new online round starts its music again: the race's two sequences on
// players 2 and 1, with the menu music and the other players stopped.
void restart_race_music(const SharedAudio& audio);

// The first system of the race screen: input, tricks, the race step (local
// or online), the new round's music, the server's car changes and the
// screenshot hooks. The race holds still while the course is still being
// placed, the loading screen is at work, or a dropped connection may still be
// rejoined.
void control_player_car(engine::Res<engine::Time> time, engine::Res<engine::ButtonInput<engine::KeyCode>> keys,
                        engine::Res<engine::Gamepads> pads, engine::OptRes<ShotMode> shot,
                        engine::OptResMut<ActiveRace> active, engine::OptResMut<NetworkClient> client,
                        engine::Res<GameContent> content, engine::OptRes<SharedAudio> audio,
                        engine::OptResMut<RaceSoundState> sounds, engine::OptRes<loading::TrackSpawnJob> track,
                        engine::OptRes<loading::ItemBoxJob> boxes, engine::OptRes<loading::LoadingProgress> loading,
                        engine::Query<engine::Entity, engine::With<Car>> cars,
                        engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                        engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
                        engine::ResMut<engine::Assets<engine::Image>> images, engine::Commands commands,
                        engine::Local<std::optional<ShotHooks>> hooks);

// Right after the player control: every car entity takes its kart's display
// pose for this frame.
void place_race_cars(engine::World& world);

}  // namespace dunevar::game
