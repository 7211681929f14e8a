#include "game/system_table.hpp"

#include "engine/schedule.hpp"
#include "engine/state.hpp"
#include "game/game_app.hpp"
#include "game/graphics.hpp"
#include "game/items_view/item_sounds.hpp"
#include "game/multiplayer_client.hpp"
#include "game/race_audio.hpp"
#include "game/race_hud_text.hpp"
#include "game/screen.hpp"
#include "game/shot_mode.hpp"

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
    // update_lobby_text (Menu); step_race_loading; the track-scenery chain.
    // OnEnter(Loading): begin_race_loading; advance_course_preparation (Loading).
    // OnEnter(Race): setup_race_scene -> update_player_tags; the post-update
    // trails and online HUD.
    // The race chain (Race): control_player_car -> animate_exhaust_flames ->
    // touch_item_boxes -> move_chase_camera -> center_sky_on_camera ->
    // follow_player_section -> update_race_hud -> handle_race_exit ->
    // update_race_audio; the systems of it that are here:
    app.add_systems(Update, engine::chain(ENGINE_SYSTEM(update_race_hud), ENGINE_SYSTEM(update_race_audio))
                                .run_if(engine::in_state(Screen::Race)));
    // The water chain, update_reflection_camera, the scenery group, the
    // shadow, wheel and character chains.
    // The lightning chain (Race, after control_player_car): update_lightning ->
    // play_item_sounds -> update_items_view -> update_item_slot_icon ->
    // update_skid_marks; the systems of it that are here:
    app.add_systems(Update, ENGINE_SYSTEM(items_view::play_item_sounds).run_if(engine::in_state(Screen::Race)));

    app.add_systems(OnEnter(Screen::Restart), ENGINE_SYSTEM(restart_race));

    if (shot_run) {
        // drive_shot_mode runs before handle_menu_input once the menu has it.
        app.add_systems(Update, ENGINE_SYSTEM(drive_shot_mode), ENGINE_SYSTEM(watch_shot_captures));
    }
}

}  // namespace dunevar::game
