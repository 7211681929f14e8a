// The order the assembled game runs its systems in: every ordering of the
// game's system table (chains, before and after) holds in the engine's
// resolved order, and holds by a constraint, not by the luck of the
// registration order.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/schedule.hpp"
#include "game/game_test_app.hpp"

namespace {

using namespace dunevar::game;

// The table's names of six systems that the code calls otherwise.
const std::map<std::string, std::string>& code_names() {
    // The map is built on the first call and lives until the program ends, so callers may keep the
    // reference and its iterators. registered_name looks a name up once and never looks up the
    // result: "advance_course_preparation" becomes "advance_race_loading" and stops there. A name
    // without an entry is used as it stands.
    static const std::map<std::string, std::string> names{
        {"log_room_browser_layout", "update_room_browser_layout"},
        {"animate_water_surfaces", "convert_water_surfaces"},
        {"step_race_loading", "step_course_preparation"},
        {"place_loading_props", "spawn_item_boxes"},
        {"advance_course_preparation", "advance_race_loading"},
        {"update_player_tags", "spawn_player_tags"},
    };
    return names;
}

// "a" runs before "b", both by the table's names.
struct Pair {
    // Both fields point at string literals, so a Pair owns nothing and can be copied freely.
    const char* first;
    const char* then;
};

// Each chain's neighbours and each row's before and after entries.
const std::vector<Pair>& update_pairs() {
    // The order of the rows has no meaning, as expect_pairs checks each pair by itself. Some pairs
    // also follow from others: control_player_car before emit_particles results from the two pairs
    // through place_car_shadows. They are listed all the same, so a failure names the very
    // ordering that was lost.
    static const std::vector<Pair> pairs{
        {"control_player_car", "accumulate_odometer"},
        {"log_room_browser_layout", "handle_room_browser_input"},
        {"handle_room_browser_input", "handle_lobby_input"},
        {"run_multiplayer_client", "update_room_browser_text"},
        {"poll_directx_report", "update_diagnostics_text"},
        {"update_updater_status", "update_diagnostics_text"},
        {"update_diagnostics_text", "handle_settings_input"},
        {"toggle_performance_mode", "handle_settings_input"},
        {"handle_settings_input", "apply_performance_mode"},
        {"apply_performance_mode", "update_reflection_camera"},
        {"handle_settings_input", "handle_network_buttons"},
        {"handle_network_buttons", "handle_menu_input"},
        {"run_multiplayer_client", "handle_network_buttons"},
        {"run_multiplayer_client", "setup_menu_course"},
        {"run_multiplayer_client", "control_player_car"},
        {"handle_menu_input", "describe_menu_course"},
        {"describe_menu_course", "setup_menu_course"},
        {"setup_menu_course", "move_menu_camera"},
        {"move_menu_camera", "center_sky_on_camera"},
        {"handle_settings_input", "handle_menu_input"},
        {"handle_settings_input", "update_settings_text"},
        {"handle_lobby_input", "handle_network_buttons"},
        {"handle_lobby_input", "handle_settings_input"},
        {"run_multiplayer_client", "update_lobby_text"},
        {"step_race_loading", "setup_menu_course"},
        {"spawn_track_scenery", "place_loading_props"},
        {"setup_menu_course", "spawn_track_scenery"},
        {"setup_menu_course", "place_loading_props"},
        {"spawn_track_scenery", "control_player_car"},
        {"place_loading_props", "control_player_car"},
        {"spawn_track_scenery", "update_loading_text"},
        {"place_loading_props", "update_loading_text"},
        {"update_loading_text", "control_player_car"},
        {"control_player_car", "animate_exhaust_flames"},
        {"animate_exhaust_flames", "touch_item_boxes"},
        {"touch_item_boxes", "move_chase_camera"},
        {"move_chase_camera", "center_sky_on_camera"},
        {"center_sky_on_camera", "follow_player_section"},
        {"follow_player_section", "update_race_hud"},
        {"update_race_hud", "handle_race_exit"},
        {"handle_race_exit", "update_race_audio"},
        {"animate_water_surfaces", "scroll_water"},
        {"scroll_water", "rotate_sky_layers"},
        {"setup_menu_course", "animate_water_surfaces"},
        {"setup_menu_course", "scroll_water"},
        {"setup_menu_course", "rotate_sky_layers"},
        {"move_chase_camera", "update_reflection_camera"},
        {"move_menu_camera", "update_reflection_camera"},
        {"animate_water_surfaces", "update_reflection_camera"},
        {"setup_menu_course", "scroll_course_textures"},
        {"setup_menu_course", "update_scenery_props"},
        {"setup_menu_course", "twinkle_scenery"},
        {"setup_menu_course", "update_sprite_karts"},
        {"setup_menu_course", "update_cosmos"},
        {"place_car_shadows", "emit_particles"},
        {"emit_particles", "update_particles"},
        {"control_player_car", "place_car_shadows"},
        {"control_player_car", "emit_particles"},
        {"control_player_car", "update_particles"},
        {"animate_wheels", "create_star_materials"},
        {"create_star_materials", "update_star_waves"},
        {"control_player_car", "animate_wheels"},
        {"control_player_car", "create_star_materials"},
        {"control_player_car", "update_star_waves"},
        {"control_player_car", "animate_character_meshes"},
        {"control_player_car", "log_character_import"},
        {"control_player_car", "frame_character_camera"},
        {"setup_menu_course", "animate_character_meshes"},
        {"setup_menu_course", "log_character_import"},
        {"setup_menu_course", "frame_character_camera"},
        {"update_lightning", "play_item_sounds"},
        {"play_item_sounds", "update_items_view"},
        {"update_items_view", "update_item_slot_icon"},
        {"update_item_slot_icon", "update_skid_marks"},
        {"control_player_car", "update_lightning"},
        {"control_player_car", "play_item_sounds"},
        {"control_player_car", "update_items_view"},
        {"control_player_car", "update_item_slot_icon"},
        {"control_player_car", "update_skid_marks"},
        {"drive_shot_mode", "handle_menu_input"},
    };
    return pairs;
}

// Systems of the table without an ordering of their own; they must be there all the same.
const char* const unordered_update_systems[] = {"update_metrics_text", "log_scene_cameras",
                                                "advance_course_preparation"};

const std::vector<Pair>& startup_pairs() {
    // Four pairs spell out one chain of five systems: the second name of a pair is the first of
    // the next. A system put into the middle replaces one pair by two.
    static const std::vector<Pair> pairs{
        {"spawn_reflection_camera", "setup_diagnostics_overlay"},
        {"setup_diagnostics_overlay", "start_update_check"},
        {"start_update_check", "spawn_metrics_text"},
        {"spawn_metrics_text", "setup_loading_panel"},
    };
    return pairs;
}

const std::vector<Pair>& enter_race_pairs() {
    // The last name is looked up as "spawn_player_tags", through code_names.
    static const std::vector<Pair> pairs{
        {"log_graphics_preparation", "setup_race_scene"},
        {"setup_race_scene", "update_player_tags"},
    };
    return pairs;
}

// The engine's transform propagation and camera update come first.
const std::vector<Pair>& post_update_pairs() {
    // Three systems, each behind both engine systems, make six pairs. Nothing is asked about the
    // order among the three, nor between the two engine systems.
    static const std::vector<Pair> pairs{
        {"engine::propagate_transforms", "update_wing_trails"},
        {"engine::propagate_transforms", "update_boost_trails"},
        {"engine::propagate_transforms", "update_online_hud"},
        {"engine::update_cameras", "update_wing_trails"},
        {"engine::update_cameras", "update_boost_trails"},
        {"engine::update_cameras", "update_online_hud"},
    };
    return pairs;
}

std::string unqualified(const std::string& name) {
    const std::size_t at = name.rfind("::");
    // The last "::" counts, so nested namespaces go as well: in "water::scroll_water" it is at 5
    // and the text from 7 on remains. The npos case needs its own branch, because npos + 2 wraps
    // round to 1 and would cut the first letter off a plain name.
    return at == std::string::npos ? name : name.substr(at + 2);
}

// The registered name of a system of the table ("water::scroll_water" for
// "scroll_water"); engine systems are named in full already.
std::string registered_name(const std::vector<std::string>& order, const std::string& table_name) {
    // An engine name is returned without a look into the order, so an absent one is not reported
    // as unregistered. As the first of a pair it fails later, because first_at then gives
    // order.size(), which no last_at exceeds.
    if (table_name.starts_with("engine::")) return table_name;
    const auto renamed = code_names().find(table_name);
    const std::string wanted = renamed == code_names().end() ? table_name : renamed->second;
    // The whole last part of the name must match, not just its ending. If two namespaces hold a
    // function of the same name, the one that comes earlier in the order is taken.
    const auto it = std::find_if(order.begin(), order.end(),
                                 [&](const std::string& name) { return unqualified(name) == wanted; });
    // An empty string means that the system is not registered; the callers turn it into a test
    // failure.
    return it == order.end() ? std::string() : *it;
}

void expect_pairs(engine::Schedule& schedule, const std::vector<Pair>& pairs) {
    // Both lambdas search this one list, so their positions can be compared with each other.
    const std::vector<std::string> order = schedule.order_names();
    // Where a system runs twice (center_sky_on_camera), the earliest copy
    // must come after and the latest before, for some pair of copies.
    const auto first_at = [&](const std::string& name) {
        // A name that is not in the list gives order.size(), one past the last position.
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin());
    };
    const auto last_at = [&](const std::string& name) {
        const auto it = std::find(order.rbegin(), order.rend(), name);
        // The reverse position is turned into a forward one: with five names and the match at
        // index 3, rend() - it is 4, less 1 is 3. A missing name gives order.size() here too,
        // which would let the comparison below pass, so absent names have to be stopped before it.
        return it == order.rend() ? order.size() : static_cast<std::size_t>(order.rend() - it - 1);
    };
    for (const Pair& p : pairs) {
        const std::string first = registered_name(order, p.first);
        const std::string then = registered_name(order, p.then);
        // The trace is set ahead of the assertions so that each of their messages carries the
        // pair.
        SCOPED_TRACE(std::string(p.first) + " before " + p.then);
        // A failed ASSERT leaves only this function: the remaining pairs of the list are skipped,
        // while the calling test goes on with its next schedule.
        ASSERT_FALSE(first.empty()) << p.first << " is not registered";
        ASSERT_FALSE(then.empty()) << p.then << " is not registered";
        // With copies of center_sky_on_camera at 4 and 9 and move_chase_camera at 7, 7 < 9 holds;
        // measured against the copy at 4 it would fail.
        EXPECT_LT(first_at(first), last_at(then)) << "in the resolved order";
        // The position alone could come from the registration order, so the schedule is also asked
        // for the constraint itself.
        EXPECT_TRUE(schedule.runs_before(first, then)) << "by a constraint";
    }
}

std::unique_ptr<engine::App> screenshot_game() {
    GameSetup setup;
    setup.args = {"dunevar"};
    setup.content = game_test::small_content();
    setup.options.shot = game_test::shot_options("order", {1}, false, true);
    return game_test::make_game_app(std::move(setup));
}

TEST(SystemOrder, EveryOrderingOfTheTableHoldsByAConstraint) {
    // The app is never updated here: the test reads the schedules without running a frame. It must
    // outlive the blocks below, which work on references into it.
    auto app = screenshot_game();
    {
        SCOPED_TRACE("update");
        engine::Schedule& update = app->schedule(engine::Update);
        expect_pairs(update, update_pairs());
        const std::vector<std::string> order = update.order_names();
        // For these names only the registration is checked, through the same renaming as for the
        // pairs.
        for (const char* name : unordered_update_systems)
            EXPECT_FALSE(registered_name(order, name).empty()) << name << " is not registered";
    }
    {
        SCOPED_TRACE("start-up");
        expect_pairs(app->schedule(engine::Startup), startup_pairs());
    }
    {
        SCOPED_TRACE("enter Race");
        // Entering a screen has a schedule of its own, picked by the screen's value. It is
        // inspected without the game ever entering the race.
        expect_pairs(app->schedule(engine::OnEnter(Screen::Race)), enter_race_pairs());
    }
    {
        SCOPED_TRACE("post-update");
        expect_pairs(app->schedule(engine::PostUpdate), post_update_pairs());
    }
}

}  // namespace
