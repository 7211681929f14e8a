#include "game/system_table.hpp"

#include "engine/schedule.hpp"
#include "engine/state.hpp"
#include "game/game_app.hpp"
#include "engine/camera.hpp"
#include "engine/transform.hpp"
#include "game/graphics.hpp"
#include "game/lobby.hpp"
#include "game/multiplayer_client.hpp"
#include "game/network_panel.hpp"
#include "game/player_tags.hpp"
#include "game/rooms.hpp"
#include "game/screen.hpp"
#include "game/shot_mode.hpp"
#include "race/race.hpp"

namespace dunevar::game {

// The table in its registration order. A system whose code has not joined
// the game yet has its place here as a comment with its schedule and
// ordering; it joins with one line at that place. Orderings against systems
// that are not registered are ignored by the engine, so each system carries
// its full set of constraints from the start.
void register_game_systems(engine::App& app, bool shot_run) {
    using engine::OnEnter;
    using engine::OnExit;
    using engine::PostUpdate;
    using engine::Update;
    const auto in_menu = engine::in_state(Screen::Menu);

    // Start-up, once, in this order: spawn_reflection_camera,
    // setup_diagnostics_overlay, start_update_check, spawn_metrics_text.

    // Update: update_metrics_text (always); accumulate_odometer (Race, after
    // control_player_car).
    // The room browser's panel and the lobby's take the menu's keys before
    // the status panel's buttons, which mark Enter and Esc handled.
    app.add_systems(Update, engine::chain(ENGINE_SYSTEM(update_room_browser_layout),
                                          ENGINE_SYSTEM(handle_room_browser_input),
                                          ENGINE_SYSTEM(update_room_browser_text))
                                .before(handle_network_buttons)
                                .run_if(in_menu));
    // poll_directx_report, update_updater_status, update_diagnostics_text (always).
    app.add_systems(Update, ENGINE_SYSTEM(log_scene_cameras));
    // toggle_performance_mode (always, before handle_settings_input).
    app.add_systems(Update, ENGINE_SYSTEM(apply_performance_mode));
    // OnEnter(Menu): setup_menu_scene, which spawns the multiplayer panels
    // itself once it exists; until then they come on their own.
    app.add_systems(OnEnter(Screen::Menu), ENGINE_SYSTEM(spawn_menu_network_panels));
    // handle_network_buttons (Menu, after handle_settings_input, before handle_menu_input).
    app.add_systems(Update, ENGINE_SYSTEM(handle_network_buttons).run_if(in_menu));

    // The multiplayer client, every frame on every screen.
    app.add_systems(Update, ENGINE_SYSTEM(run_multiplayer_client));

    app.add_systems(OnExit(Screen::Race), ENGINE_SYSTEM(leave_room_on_race_exit));
    // The menu chain (Menu): handle_menu_input -> describe_menu_course ->
    // setup_menu_course -> move_menu_camera -> center_sky_on_camera.
    // handle_settings_input, update_settings_text (Menu).
    app.add_systems(Update, engine::chain(ENGINE_SYSTEM(handle_lobby_input), ENGINE_SYSTEM(update_lobby_text))
                                .before(handle_network_buttons)
                                .run_if(in_menu));
    // step_race_loading; the track-scenery chain.
    // OnEnter(Loading): begin_race_loading; advance_course_preparation (Loading).
    // OnEnter(Race): setup_race_scene -> spawn_player_tags.
    app.add_systems(OnEnter(Screen::Race), ENGINE_SYSTEM(spawn_player_tags));
    // The post-update trails; the online HUD follows the karts in the frame they move.
    app.add_systems(PostUpdate, ENGINE_SYSTEM(update_online_hud)
                                    .after(engine::transform_propagate)
                                    .after(engine::camera_update)
                                    .run_if(engine::in_state(Screen::Race)));
    // The race chain from control_player_car; the
    // water chain, update_reflection_camera, the scenery group, the shadow,
    // wheel, character and lightning chains.

    app.add_systems(OnEnter(Screen::Restart), ENGINE_SYSTEM(restart_race));

    if (shot_run) {
        // drive_shot_mode runs before handle_menu_input once the menu has it.
        app.add_systems(Update, ENGINE_SYSTEM(drive_shot_mode), ENGINE_SYSTEM(watch_shot_captures));
    }
}

}  // namespace dunevar::game
