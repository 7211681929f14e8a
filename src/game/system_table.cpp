#include "game/system_table.hpp"

#include "engine/schedule.hpp"
#include "engine/state.hpp"
#include "game/game_app.hpp"
#include "game/graphics.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/multiplayer_client.hpp"
#include "game/screen.hpp"
#include "game/shot_mode.hpp"
#include "game/scenery/props.hpp"
#include "race/race.hpp"

namespace dunevar::game {

// The table in its registration order. A system whose code has not joined
// the game yet has its place here as a comment with its schedule and
// ordering; it joins with one line at that place. Orderings against systems
// that are not registered are ignored by the engine, so each system carries
// its full set of constraints from the start.
void register_game_systems(engine::App& app, bool shot_run) {
    using engine::OnEnter;
    using engine::Update;

    // Start-up, once, in this order: spawn_reflection_camera,
    // setup_diagnostics_overlay, start_update_check, spawn_metrics_text.

    // Update: update_metrics_text (always); accumulate_odometer (Race, after
    // control_player_car); log_room_browser_layout, handle_room_browser_input,
    // update_room_browser_text (Menu); poll_directx_report,
    // update_updater_status, update_diagnostics_text (always).
    app.add_systems(Update, ENGINE_SYSTEM(log_scene_cameras));
    // toggle_performance_mode (always, before handle_settings_input).
    app.add_systems(Update, ENGINE_SYSTEM(apply_performance_mode));
    // OnEnter(Menu): setup_menu_scene.
    // handle_network_buttons (Menu, after handle_settings_input, before handle_menu_input).

    // The multiplayer client, every frame on every screen.
    app.add_systems(Update, ENGINE_SYSTEM(run_multiplayer_client));

    // OnExit(Race): leave_room_on_race_exit.
    // The menu chain (Menu): handle_menu_input -> describe_menu_course ->
    // setup_menu_course -> move_menu_camera -> center_sky_on_camera.
    // handle_settings_input, update_settings_text, handle_lobby_input,
    // update_lobby_text (Menu).

    // Course preparation (always, before setup_menu_course), then the
    // track-scenery chain (always, after setup_menu_course, before
    // control_player_car); the loading panel's own systems.
    app.add_systems(Update, ENGINE_SYSTEM(loading::step_course_preparation));
    app.add_systems(Update, engine::chain(ENGINE_SYSTEM(loading::spawn_track_scenery),
                                          ENGINE_SYSTEM(loading::spawn_item_boxes))
                                .after(loading::step_course_preparation));
    loading::register_loading_screen(app);
    app.add_systems(OnEnter(Screen::Loading), ENGINE_SYSTEM(loading::begin_race_loading));
    app.add_systems(Update, ENGINE_SYSTEM(loading::advance_race_loading)
                                .run_if(engine::in_state(Screen::Loading))
                                .before(loading::update_loading_text));

    // OnEnter(Race): setup_race_scene (after loading::log_graphics_preparation,
    // which register_loading_screen added) -> update_player_tags; the post-update
    // trails and online HUD; the race chain from control_player_car; the
    // water chain, update_reflection_camera.

    // The scenery group (always, each after setup_menu_course):
    // scroll_course_textures, twinkle_scenery, update_sprite_karts,
    // update_cosmos.
    app.add_systems(Update, ENGINE_SYSTEM(scenery::update_scenery_props));

    // The shadow, wheel, character and lightning chains.

    app.add_systems(OnEnter(Screen::Restart), ENGINE_SYSTEM(restart_race));

    if (shot_run) {
        // drive_shot_mode runs before handle_menu_input once the menu has it.
        app.add_systems(Update, ENGINE_SYSTEM(drive_shot_mode), ENGINE_SYSTEM(watch_shot_captures));
    }
}

}  // namespace dunevar::game
