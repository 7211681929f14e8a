#include "game/app/system_table.hpp"

#include "engine/schedule.hpp"
#include "engine/state.hpp"
#include "game/effects/boost_trails.hpp"
#include "game/race/chase_camera.hpp"
#include "game/scenery/space_sky.hpp"
#include "game/scenery/day_sky.hpp"
#include "game/diagnostics/diagnostics.hpp"
#include "game/effects/course_scroll.hpp"
#include "game/effects/exhaust_flames.hpp"
#include "game/app/game_app.hpp"
#include "game/common/graphics.hpp"
#include "game/hardware/hardware_report.hpp"
#include "game/items_view/items_view.hpp"
#include "game/items_view/item_sounds.hpp"
#include "game/characters/sprite_kart.hpp"
#include "game/effects/lightning.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/online/lobby.hpp"
#include "game/menu/menu_course.hpp"
#include "game/menu/menu_scene.hpp"
#include "game/diagnostics/metrics.hpp"
#include "game/online/multiplayer_client.hpp"
#include "game/online/network_panel.hpp"
#include "game/effects/particles.hpp"
#include "game/race/player_control.hpp"
#include "game/online/player_tags.hpp"
#include "game/sound/race_audio.hpp"
#include "game/race/race_contacts.hpp"
#include "game/race/race_hud_text.hpp"
#include "game/race/race_keys.hpp"
#include "game/race/race_scene.hpp"
#include "game/online/rooms.hpp"
#include "game/scenery/props.hpp"
#include "game/scenery/sky_billboards.hpp"
#include "game/common/screen.hpp"
#include "game/menu/settings_screen.hpp"
#include "game/shot/shot_mode.hpp"
#include "game/effects/skids.hpp"
#include "game/characters/animated_mesh.hpp"
#include "game/characters/import_log.hpp"
#include "game/characters/spin_ball.hpp"
#include "game/characters/turntable_framing.hpp"
#include "game/effects/star_effect.hpp"
#include "game/updating/updating.hpp"
#include "game/water/reflection_camera.hpp"
#include "game/water/water_material.hpp"
#include "game/effects/wheels.hpp"
#include "game/effects/wing_trails.hpp"
#include "race/race.hpp"

namespace dunevar::game {

// The table in its registration order. A system whose code has not joined
// the game yet has its place here as a comment with its schedule and
// ordering; it joins with one line at that place. Orderings against systems
// that are not registered are ignored by the engine, so each system carries
// its full set of constraints from the start.
void register_game_systems(engine::App& app, bool shot_run) {
    using engine::chain;
    using engine::in_state;
    using engine::OnEnter;
    using engine::OnExit;
    using engine::PostUpdate;
    using engine::Update;
    const auto in_menu = engine::in_state(Screen::Menu);

    // Start-up, once, in this order: spawn_reflection_camera,
    // setup_diagnostics_overlay, start_update_check, spawn_metrics_text, then
    // the loading panel that register_loading_screen adds.
    app.add_systems(engine::Startup,
                    chain(ENGINE_SYSTEM(water::spawn_reflection_camera), ENGINE_SYSTEM(setup_diagnostics_overlay),
                          ENGINE_SYSTEM(start_update_check),
                          ENGINE_SYSTEM(spawn_metrics_text).before(loading::setup_loading_panel)));

    // Update: the metrics, odometer, room browser, updater and diagnostics.
    app.add_systems(Update, ENGINE_SYSTEM(update_metrics_text));
    app.add_systems(Update, ENGINE_SYSTEM(accumulate_odometer).after(control_player_car).run_if(in_state(Screen::Race)));
    // The room browser's panel and the lobby's take the menu's keys before
    // the status panel's buttons, which mark Enter and Esc handled; their
    // texts show what the client took in this frame.
    app.add_systems(Update, chain(ENGINE_SYSTEM(update_room_browser_layout),
                                  ENGINE_SYSTEM(handle_room_browser_input).before(handle_lobby_input),
                                  ENGINE_SYSTEM(update_room_browser_text).after(run_multiplayer_client))
                                .before(handle_network_buttons)
                                .run_if(in_menu));
    app.add_systems(Update, ENGINE_SYSTEM(hardware::poll_directx_report).before(update_diagnostics_text));
    app.add_systems(Update, ENGINE_SYSTEM(update_updater_status).before(update_diagnostics_text));
    app.add_systems(Update, ENGINE_SYSTEM(update_diagnostics_text).before(handle_settings_input));
    app.add_systems(Update, ENGINE_SYSTEM(log_scene_cameras));
    app.add_systems(Update, ENGINE_SYSTEM(toggle_performance_mode).before(handle_settings_input));
    app.add_systems(Update, ENGINE_SYSTEM(apply_performance_mode)
                                .after(handle_settings_input)
                                .before(water::update_reflection_camera));
    app.add_systems(OnEnter(Screen::Menu), ENGINE_SYSTEM(setup_menu_scene));
    // After the settings panel has taken its keys, so that the frame that
    // opens the panel is not also a frame of the menu's buttons.
    app.add_systems(Update, ENGINE_SYSTEM(handle_network_buttons)
                                .after(handle_settings_input)
                                .before(handle_menu_input)
                                .run_if(in_menu));

    // The multiplayer client, every frame on every screen, before anything
    // that acts on what the server said.
    app.add_systems(Update, ENGINE_SYSTEM(run_multiplayer_client)
                                .before(handle_network_buttons)
                                .before(setup_menu_course)
                                .before(control_player_car));

    app.add_systems(OnExit(Screen::Race), ENGINE_SYSTEM(leave_room_on_race_exit));

    // The menu chain: handle_menu_input -> describe_menu_course ->
    // setup_menu_course -> move_menu_camera -> center_sky_on_camera.
    app.add_systems(Update, chain(ENGINE_SYSTEM(handle_menu_input), ENGINE_SYSTEM(describe_menu_course),
                                  ENGINE_SYSTEM(setup_menu_course), ENGINE_SYSTEM(move_menu_camera),
                                  ENGINE_SYSTEM(center_sky_on_camera))
                                .run_if(in_state(Screen::Menu)));
    app.add_systems(Update, ENGINE_SYSTEM(handle_settings_input)
                                .before(handle_menu_input)
                                .run_if(in_state(Screen::Menu)));
    app.add_systems(Update, ENGINE_SYSTEM(update_settings_text)
                                .after(handle_settings_input)
                                .run_if(in_state(Screen::Menu)));
    app.add_systems(Update, chain(ENGINE_SYSTEM(handle_lobby_input),
                                  ENGINE_SYSTEM(update_lobby_text).after(run_multiplayer_client))
                                .before(handle_network_buttons)
                                .before(handle_settings_input)
                                .run_if(in_menu));

    // Course preparation (always, before setup_menu_course), then the
    // track-scenery chain (always, after setup_menu_course, before
    // control_player_car); the loading panel's own systems.
    app.add_systems(Update, ENGINE_SYSTEM(loading::step_course_preparation).before(setup_menu_course));
    app.add_systems(Update, chain(ENGINE_SYSTEM(loading::spawn_track_scenery), ENGINE_SYSTEM(loading::spawn_item_boxes))
                                .after(loading::step_course_preparation)
                                .after(setup_menu_course)
                                .before(control_player_car));
    loading::register_loading_screen(app);
    app.add_systems(OnEnter(Screen::Loading), ENGINE_SYSTEM(loading::begin_race_loading));
    app.add_systems(Update, ENGINE_SYSTEM(loading::advance_race_loading)
                                .run_if(in_state(Screen::Loading))
                                .before(loading::update_loading_text));

    // OnEnter(Race): setup_race_scene (after loading::log_graphics_preparation,
    // which register_loading_screen added) -> spawn_player_tags.
    app.add_systems(OnEnter(Screen::Race), chain(ENGINE_SYSTEM(setup_race_scene), ENGINE_SYSTEM(spawn_player_tags))
                                               .after(loading::log_graphics_preparation));

    // After transforms and cameras have moved: the trails, then the online
    // HUD, which follows the karts in the frame they move.
    app.add_systems(PostUpdate, engine::group(ENGINE_SYSTEM(update_wing_trails), ENGINE_SYSTEM(update_boost_trails),
                                              ENGINE_SYSTEM(update_online_hud))
                                    .after(engine::transform_propagate)
                                    .after(engine::camera_update)
                                    .run_if(in_state(Screen::Race)));

    // The race chain: control_player_car -> animate_exhaust_flames ->
    // touch_item_boxes -> move_chase_camera -> center_sky_on_camera ->
    // follow_player_section -> update_race_hud -> handle_race_exit ->
    // update_race_audio. The loading text, which register_loading_screen
    // adds, reads the track build before the race moves on.
    app.add_systems(Update, chain(ENGINE_SYSTEM(control_player_car).after(loading::update_loading_text),
                                  ENGINE_SYSTEM(place_race_cars), ENGINE_SYSTEM(animate_exhaust_flames),
                                  ENGINE_SYSTEM(touch_item_boxes),
                                  ENGINE_SYSTEM(move_chase_camera),
                                  ENGINE_SYSTEM(center_sky_on_camera), ENGINE_SYSTEM(follow_player_section),
                                  ENGINE_SYSTEM(update_race_hud), ENGINE_SYSTEM(handle_race_exit),
                                  ENGINE_SYSTEM(update_race_audio))
                                .run_if(in_state(Screen::Race)));

    // The water chain (always, after setup_menu_course), with the day sky's
    // layers at its tail: convert_water_surfaces -> scroll_water ->
    // rotate_sky_layers.
    app.add_systems(Update, chain(ENGINE_SYSTEM(water::convert_water_surfaces), ENGINE_SYSTEM(water::scroll_water),
                                  ENGINE_SYSTEM(daysky::rotate_sky_layers))
                                .after(setup_menu_course));
    app.add_systems(Update, ENGINE_SYSTEM(water::update_reflection_camera)
                                .after(water::convert_water_surfaces)
                                .after(apply_performance_mode)
                                .after(move_chase_camera)
                                .after(move_menu_camera));

    // The scenery group (always, unordered among themselves, each after
    // setup_menu_course): whatever sky and scenery exist, behind the menu or
    // in the race.
    app.add_systems(Update, engine::group(ENGINE_SYSTEM(scroll_course_textures),
                                          ENGINE_SYSTEM(scenery::update_scenery_props),
                                          ENGINE_SYSTEM(scenery::twinkle_scenery),
                                          ENGINE_SYSTEM(kart_sprite::update_sprite_karts),
                                          ENGINE_SYSTEM(cosmos::update_cosmos))
                                .after(setup_menu_course));

    // The shadow chain: place_car_shadows -> emit_particles -> update_particles.
    app.add_systems(Update, chain(ENGINE_SYSTEM(place_car_shadows), ENGINE_SYSTEM(emit_particles),
                                  ENGINE_SYSTEM(update_particles))
                                .after(place_race_cars)
                                .run_if(in_state(Screen::Race)));

    // The wheel chain: animate_wheels -> create_star_materials -> update_star_waves.
    app.add_systems(Update, chain(ENGINE_SYSTEM(animate_wheels), ENGINE_SYSTEM(star::create_star_materials),
                                  ENGINE_SYSTEM(star::update_star_waves))
                                .after(place_race_cars)
                                .run_if(in_state(Screen::Race)));

    // The character group (always, each after control_player_car and after
    // setup_menu_course): animate_character_meshes, log_character_import,
    // frame_character_camera; and the ball beside the body meshes.
    app.add_systems(Update, engine::group(ENGINE_SYSTEM(sonic::animate_character_meshes),
                                          ENGINE_SYSTEM(sonic::update_character_ball),
                                          ENGINE_SYSTEM(sonic::frame_character_camera),
                                          ENGINE_SYSTEM(sonic::log_character_import))
                                .after(control_player_car)
                                .after(setup_menu_course));

    // The lightning chain: update_lightning -> play_item_sounds ->
    // update_items_view -> update_item_slot_icon -> update_skid_marks.
    app.add_systems(Update, chain(ENGINE_SYSTEM(update_lightning), ENGINE_SYSTEM(items_view::play_item_sounds),
                                  ENGINE_SYSTEM(update_items_view),
                                  ENGINE_SYSTEM(update_item_slot_icon), ENGINE_SYSTEM(update_skid_marks))
                                .after(control_player_car)
                                .run_if(in_state(Screen::Race)));

    app.add_systems(OnEnter(Screen::Restart), ENGINE_SYSTEM(restart_race));

    if (shot_run) {
        app.add_systems(Update, ENGINE_SYSTEM(drive_shot_mode).before(handle_menu_input),
                        ENGINE_SYSTEM(watch_shot_captures));
    }
}

}  // namespace dunevar::game
