/*
 * Turns held keys and pads, or a clock-driven script in a screenshot run, into one kart input and
 * hands it to the race step. control_player_car keeps a fixed order each frame: read the input,
 * add a stunt request from the tap state kept in ActiveRace, advance the race locally or through
 * the connected session, then react to what the step reported by restarting music or rebuilding
 * car models. Forced screenshot states are written last, so they replace what the step left.
 * place_race_cars then poses the models from the stepped race.
 */
#include "game/race/player_control.hpp"

#include <cmath>

#include "base/parse.hpp"
#include "game/cars/car_pose.hpp"
#include "game/common/frame_step.hpp"
#include "game/race/race_scene.hpp"
#include "network/client_step.hpp"
#include "network/rooms/roster.hpp"
#include "race/race_step.hpp"
#include "race/vehicle_catalogue.hpp"

namespace dunevar::game {
namespace {

using engine::GamepadAxis;
using engine::GamepadButton;
using engine::KeyCode;

constexpr float trigger_threshold = 0.05f;  // analog triggers below this are ignored
// A stick inside this band leaves the steering from the keys or an earlier pad in place.
constexpr float stick_steer_threshold = 0.12f;
constexpr float stick_tap_threshold = 0.55f;  // a stick pushed this far counts as a tap

}  // namespace

// Devices are merged, not ranked: buttons are or-ed together and throttle and brake keep the
// strongest value. Steering is the exception, since the last pad with its stick past the threshold
// replaces whatever was set before.
kart::KartInput player_input(const engine::ButtonInput<KeyCode>& keys, const engine::Gamepads& pads) {
    kart::KartInput in;
    if (keys.any_pressed({KeyCode::ArrowUp, KeyCode::KeyW})) in.throttle = 1.0f;
    if (keys.any_pressed({KeyCode::ArrowDown, KeyCode::KeyS})) in.brake = 1.0f;
    if (keys.any_pressed({KeyCode::ArrowLeft, KeyCode::KeyA})) in.steer = -1.0f;
    // Added rather than assigned, so left and right held together give -1 + 1 = 0 and cancel out.
    if (keys.any_pressed({KeyCode::ArrowRight, KeyCode::KeyD})) in.steer += 1.0f;
    in.nitro = keys.pressed(KeyCode::Space);
    in.drift = keys.any_pressed({KeyCode::ShiftLeft, KeyCode::ShiftRight});
    in.item = keys.any_pressed({KeyCode::KeyZ, KeyCode::ControlLeft, KeyCode::ControlRight, KeyCode::KeyE});
    // On the keyboard the brake keys also set rear; on a pad the two are separate controls.
    in.rear = keys.any_pressed({KeyCode::ArrowDown, KeyCode::KeyS});

    for (const engine::Gamepad& pad : pads.pads()) {
        const auto& b = pad.buttons;
        if (b.pressed(GamepadButton::South)) {
            in.throttle = 1.0f;
        } else if (const float t = pad.axis(GamepadAxis::RightZ); t > trigger_threshold) {
            // Taking the maximum keeps a half-pulled trigger, say 0.5, from lowering the 1.0
            // already set by a key or another pad.
            in.throttle = std::max(in.throttle, t);
        }
        if (b.pressed(GamepadButton::West)) {
            in.brake = 1.0f;
        } else if (const float t = pad.axis(GamepadAxis::LeftZ); t > trigger_threshold) {
            in.brake = std::max(in.brake, t);
        }
        if (const float x = pad.axis(GamepadAxis::LeftStickX); std::abs(x) > stick_steer_threshold) in.steer = x;
        in.nitro = in.nitro || b.pressed(GamepadButton::East) || b.pressed(GamepadButton::RightTrigger);
        in.drift = in.drift || b.pressed(GamepadButton::LeftTrigger);
        in.item = in.item || b.pressed(GamepadButton::North);
        in.rear = in.rear || b.pressed(GamepadButton::DPadDown);
    }
    // Nitro alone drives on.
    if (in.nitro && in.brake == 0.0f) in.throttle = 1.0f;
    return in;
}

std::array<bool, 3> trick_directions(const engine::ButtonInput<KeyCode>& keys, const engine::Gamepads& pads) {
    std::array<bool, 3> d{keys.any_pressed({KeyCode::ArrowDown, KeyCode::KeyS}),
                          keys.any_pressed({KeyCode::ArrowLeft, KeyCode::KeyA}),
                          keys.any_pressed({KeyCode::ArrowRight, KeyCode::KeyD})};
    for (const engine::Gamepad& pad : pads.pads()) {
        // Left and right also accept the stick, while down comes from keys and the DPad alone. A
        // stick at 0.4 therefore steers in player_input but is no tap here.
        const float x = pad.axis(GamepadAxis::LeftStickX);
        d[0] = d[0] || pad.buttons.pressed(GamepadButton::DPadDown);
        d[1] = d[1] || pad.buttons.pressed(GamepadButton::DPadLeft) || x < -stick_tap_threshold;
        d[2] = d[2] || pad.buttons.pressed(GamepadButton::DPadRight) || x > stick_tap_threshold;
    }
    return d;
}

bool tricks_allowed(const kart::RaceKart& kart, float clock, bool character) {
    // The curled flag shares the flips field with other bits, so it is masked out before the test.
    // It lets a request through while flip is still above zero.
    const bool curled = (kart.flips & kart::curled_flag) != 0;
    return clock > 0.0f && (kart.flying || character) && !kart.finished && (kart.flip <= 0.0f || curled) &&
           kart.spin <= 0.0f && kart.respawning <= 0.0f;
}

std::uint8_t read_trick_request(kart::DoubleTapState& taps, const std::array<bool, 3>& directions, double time,
                                bool allowed, bool character) {
    // This call has to stay ahead of the early return, because the tap state must also be updated
    // on frames that yield no request.
    const std::uint8_t tap = kart::detect_double_tap(taps, directions, time, allowed);
    if (!allowed || !character) return allowed ? tap : kart::no_stunt_request;
    // Double down reaches this point as Backflip and is turned into Curl for a character; left and
    // right results end as no request.
    return tap == static_cast<std::uint8_t>(kart::FlightStunt::Backflip)
               ? static_cast<std::uint8_t>(kart::FlightStunt::Curl)
               : kart::no_stunt_request;
}

ShotHooks read_shot_hooks(const EnvLookup& env) {
    ShotHooks hooks;
    // Presence alone switches a hook on, so a variable set to "0" counts as set.
    hooks.drift = env("DUNEVAR_SHOT_DRIFT").has_value();
    hooks.star = env("DUNEVAR_SHOT_STAR").has_value();
    hooks.mushroom = env("DUNEVAR_SHOT_MUSHROOM").has_value();
    hooks.ball = env("DUNEVAR_SHOT_BALL").has_value();
    if (const std::optional<std::string> text = env("DUNEVAR_SHOT_ROLL_PHASE")) {
        const std::optional<float> p = base::parse_f32(*text);
        // Text that does not parse or lies out of range leaves the phase unset. A phase of 1 is
        // excluded because it would give a flip time of zero, which reads as no flip.
        if (p && *p >= 0.0f && *p < 1.0f) hooks.roll_phase = *p;
    }
    return hooks;
}

kart::KartInput shot_input(float clock, bool drift) {
    kart::KartInput in;
    in.throttle = 1.0f;
    in.nitro = true;
    const bool drifting = drift && clock >= 4.0f && clock < 5.5f;
    in.steer = drifting ? 1.0f : 0.0f;
    in.drift = drifting;
    // Doubling the clock numbers the half seconds and even ones press: 1.2 s gives 2 and presses,
    // 1.7 s gives 3 and releases. The gaps let the script produce repeated presses instead of one
    // long hold.
    in.item = static_cast<std::int64_t>(std::trunc(2.0 * static_cast<double>(clock))) % 2 == 0;
    return in;
}

void apply_shot_hooks(kart::RaceKart& kart, float clock, bool character, const ShotHooks& hooks) {
    // The timer is topped up to a small value on each frame of the window rather than set once to
    // a long one, so the forcing stops at 6 s.
    if (hooks.star && clock >= 1.0f && clock < 6.0f) kart.star = 0.1f;
    if (hooks.mushroom && clock >= 1.0f && clock < 3.0f) {
        kart.mushroom = 0.1f;
        kart.boost = 0.1f;
    }
    if (!character || clock < 0.5f || clock >= 6.0f) return;
    if (hooks.roll_phase) {
        // flip holds the time left, so the phase is inverted: 0.25 leaves three quarters of
        // flip_time. Rewriting it each frame freezes the roll at that angle.
        kart.flip = (1.0f - *hooks.roll_phase) * kart::flip_time;
        kart.backflip = false;
    }
    // Starting the stunt only while the flag is clear avoids restarting the curl on each frame.
    if (hooks.ball && (kart.flips & kart::curled_flag) == 0) kart::start_flight_stunt(kart, kart::FlightStunt::Curl, 0.0f);
}

bool is_character_car(std::string_view id) { return id == "SONIC" || id == "SHADOW"; }

RaceFrame advance_player_race(ActiveRace& active, NetworkClient* client, const kart::KartInput& input, float dt,
                              bool road_lock) {
    RaceFrame frame;
    if (client == nullptr || !client->connected()) {
        race::advance_race(active.race, dt, input, road_lock);
        return frame;
    }
    network::ClientSession& session = client->connection->session;
    // Taken before the network step, which may change last_round; the comparison afterwards is
    // what reveals a new round.
    const std::uint64_t round = session.last_round;
    frame.cars_changed = network::step_client_network(session, active.race, dt, input, road_lock);
    frame.new_round = session.last_round != round;
    return frame;
}

bool apply_configured_cars(race::Race& race, const network::RaceConfig& config,
                           std::span<const world::CarEntry> catalogue) {
    if (config.cars.size() != race.karts.size()) return false;
    // Look up the whole list before touching a kart, so an unknown id halfway through cannot leave
    // the race with a mix of old and new cars.
    std::vector<std::size_t> found;
    found.reserve(config.cars.size());
    for (const network::ConfigCar& car : config.cars) {
        const std::optional<std::size_t> index = rooms::catalogue_index(catalogue, car.id);
        if (!index) return false;
        found.push_back(*index);
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
        race.karts[k].entry = {found[k], race::scale_car_performance(catalogue[found[k]], config.speed)};
    }
    return true;
}

void restart_race_music(const SharedAudio& audio) {
    if (!audio.sequencer) return;
    audio::SharedAudio::Lock seq = audio.sequencer->lock();
    // Without a usable lock the music stays as it is, and the race goes on.
    if (!seq.ok()) return;
    audio::stop_sequence(*seq, 0);
    audio::stop_sequence(*seq, 1);
    audio::stop_sequence(*seq, 3);
    audio::play_sequence(*seq, 2, 0);
    audio::play_sequence(*seq, 1, 11);
}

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
                        engine::Local<std::optional<ShotHooks>> hooks) {
    if (!active || active.get().race.karts.empty()) return;
    // Returning here skips the step altogether, so the race clock stands still too.
    if (track || boxes || (loading && loading->active)) return;
    // Hold the race while a dropped connection may still be rejoined.
    if (client && client.get().reconnecting) return;

    const bool scripted = static_cast<bool>(shot);
    // The hooks live in system-local storage, so the environment is read on the first scripted
    // frame and reused afterwards.
    if (scripted && !*hooks) *hooks = read_shot_hooks(process_env);
    const float dt = race_frame_step(*time, scripted);
    race::Race& race = active->race;
    const std::size_t player = race::focus_kart(race);
    const std::uint64_t car = race.karts[player].entry.car;
    // The index is checked before use; a car outside the catalogue counts as no character.
    const bool character = car < content->cars.size() && is_character_car(content->cars[car].id);

    kart::KartInput input;
    bool road_lock = active->road_lock;
    if (scripted) {
        input = shot_input(race.clock, (*hooks)->drift);
        road_lock = true;
    } else {
        input = player_input(*keys, *pads);
        input.request = read_trick_request(active->taps, trick_directions(*keys, *pads), time->elapsed_secs_f64(),
                                           tricks_allowed(race.karts[player], race.clock, character), character);
    }

    // A client that exists but is not connected becomes null here, which selects the local step.
    NetworkClient* net = client && client.get().connected() ? &*client : nullptr;
    const RaceFrame frame = advance_player_race(*active, net, input, dt, road_lock);
    if (frame.new_round) {
        if (sounds) *sounds = RaceSoundState{};
        if (audio) restart_race_music(*audio);
    }
    if (frame.cars_changed && net && net->online() &&
        apply_configured_cars(race, *net->connection->session.config, content->cars)) {
        // Models are replaced only after the new entries were applied, since spawn_race_car is
        // given the car that each kart's entry now names. If applying fails, the old models stay.
        for (engine::Entity e : cars) commands.entity(e).despawn_recursive();
        const ModelStores stores{*meshes, *materials, *images};
        for (std::size_t k = 0; k < race.karts.size(); ++k)
            spawn_race_car(commands, race, k, content->cars[race.karts[k].entry.car], stores);
    }

    // The focus kart is looked up again because the race has been stepped since the first look-up.
    if (scripted) apply_shot_hooks(race.karts[race::focus_kart(race)], race.clock, character, **hooks);
}

void place_race_cars(engine::World& world) {
    const ActiveRace* active = world.resource<ActiveRace>();
    const engine::Time* time = world.resource<engine::Time>();
    if (!active || !time || !active->race.world) return;
    // Uses the same step rule as control_player_car, so poses advance by the same time as the
    // race, in scripted runs too.
    place_car_models(world, active->race, race_frame_step(*time, world.has_resource<ShotMode>()));
}

}  // namespace dunevar::game
