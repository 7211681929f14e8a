#include "game/race/race_keys.hpp"

#include "engine/log.hpp"
#include "game/common/log_targets.hpp"
#include "network/client_step.hpp"

namespace dunevar::game {
namespace {

constexpr float rescue_seconds = 1.2f;

}  // namespace

void rescue_kart(kart::RaceKart& kart) {
    if (kart.respawning > 0.0f) return;
    kart.respawning = rescue_seconds;
    ++kart.respawns;
    kart.stuck = 0.0f;
}

void handle_race_exit(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::Res<engine::Gamepads> pads,
                      engine::Res<RaceRequest> request, engine::OptResMut<ActiveRace> active,
                      engine::ResMut<engine::NextState<Screen>> next, engine::OptResMut<NetworkClient> client) {
    using engine::GamepadButton;
    using engine::KeyCode;
    // A screenshot run renders the race to its end.
    if (request->target) return;

    const bool online = client && client.get().connected();
    if (keys->just_pressed(KeyCode::Escape) || pads->any_just_pressed(GamepadButton::Select)) next->set(Screen::Menu);

    network::ClientSession* session = online ? &client->connection->session : nullptr;
    if (session && keys->just_pressed(KeyCode::F6)) {
        if (base::Status sent = network::send_return_to_lobby(*session); !sent.ok())
            engine::log_warn(game_log_target, "{}", sent.error().short_form());
    }
    if (!active) return;
    race::Race& race = active->race;

    if (keys->just_pressed(KeyCode::KeyR) || pads->any_just_pressed(GamepadButton::North)) {
        if (session) {
            if (base::Status sent = network::send_rescue(*session); !sent.ok())
                engine::log_warn(game_log_target, "{}", sent.error().short_form());
        } else {
            rescue_kart(race.karts[race::focus_kart(race)]);
        }
    }

    const bool lock_key = keys->just_pressed(KeyCode::F8) || pads->any_just_pressed(GamepadButton::RightThumb);
    if (lock_key && !online && race.world && !race.world->nodes.empty()) active->road_lock = !active->road_lock;

    if ((keys->just_pressed(KeyCode::Enter) || pads->any_just_pressed(GamepadButton::Start)) && race.humans.empty() &&
        race.karts[race::focus_kart(race)].finished) {
        next->set(Screen::Restart);
    }
}

}  // namespace dunevar::game
