/*
 * Builds the game from its content and start options and runs it to an exit code. Content,
 * options, settings and mileage are gathered into one set-up, and audio is opened unless a shot
 * was asked for. The engine plugins and the graphics backend go in next, and only then the game's
 * resources, systems and first screen. A graphics failure is printed and ends with code 1, while
 * an audio failure only leaves the game silent.
 */
#include "game/app/game_app.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "audio/output.hpp"
#include "audio/sequencer.hpp"
#include "base/build_info.hpp"
#include "engine/camera.hpp"
#include "engine/color.hpp"
#include "engine/default_plugins.hpp"
#include "engine/gl/backend.hpp"
#include "engine/image.hpp"
#include "engine/render.hpp"
#include "game/app/system_table.hpp"
#include "game/common/network_client.hpp"
#include "game/diagnostics/launch_log.hpp"
#include "game/loading/course_preparation.hpp"
#include "game/online/rooms.hpp"
#include "game/shot/shot_mode.hpp"
#include "game/sound/race_audio.hpp"
#include "game/star/star_material.hpp"
#include "game/updating/updating.hpp"
#include "game/water/water_material.hpp"
#include "games/cruisn/cars.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"
#include "race/vehicle_catalogue.hpp"

namespace dunevar::game {
namespace {

constexpr float output_rate = 48000.0f;

// The two members part ways in run_game: the shared handle is copied into the set-up for the app,
// while the output stays with the caller, which must hold it for as long as sound should play.
struct OpenedAudio {
    SharedAudio shared;
    std::optional<audio::AudioOutput> output;  // plays while it lives
};

// The sequencer and the output stream; no audio without sound data, and a
// failing output is reported and leaves the game silent.
OpenedAudio open_game_audio(const world::CourseSource& courses, const GameSettings& settings) {
    OpenedAudio opened;
    audio::SoundDataRef data = courses.sound_data();
    if (!data) return opened;
    audio::SharedAudio shared(audio::new_sequencer(std::move(data), output_rate));
    {
        // The lock ends with this block, so it is not held while the output is opened on the same
        // sequencer.
        auto seq = shared.lock();
        seq->players[music_player].volume = settings.music;
        seq->players[jingle_player].volume = settings.music;
        // The effects level is fixed and does not follow the music setting.
        seq->players[effects_player].volume = 0.9f;
        audio::play_sequence(*seq, effects_player, 0);
    }
    auto output = audio::open_audio_output(shared, 1.0f);
    if (!output.ok()) {
        std::fputs(fmt::format("dunevar: no audio: {}\n", output.error().short_form()).c_str(), stderr);
        return opened;
    }
    opened.output.emplace(std::move(output).value());
    // The handle is passed on only after the output has opened, so a failed output gives the
    // caller the same empty result as missing sound data.
    opened.shared.sequencer = std::move(shared);
    return opened;
}

// Keeps a resource that was put into the app before assembly and adds the default only where none
// exists. The default is built either way, because the argument is evaluated before the check.
template <typename T>
void insert_if_absent(engine::App& app, T value) {
    if (!app.world().has_resource<T>()) app.insert_resource(std::move(value));
}

// Codes outside 0 to 255 become 1. A plain cast would turn 256 into 0 and report success; here 3
// stays 3, while 256 and -1 both give 1.
std::uint8_t exit_status(int code) {
    if (code == 0) return 0;
    return code > 0 && code <= 255 ? static_cast<std::uint8_t>(code) : 1;
}

}  // namespace

GameContent build_game_content(std::shared_ptr<const world::CourseSource> courses,
                               std::shared_ptr<const cruisn::CarSource> cars) {
    GameContent content;
    content.track_names = courses->course_names();
    content.cars = race::build_vehicle_catalogue(*cars, *courses);
    content.item_box = courses->item_box_model();
    // The pointers are moved only now, because the lines above still read through them.
    content.source = std::move(courses);
    content.car_source = std::move(cars);
    return content;
}

// An absent course or car option, or a course that does not resolve against the number of tracks,
// leaves the request's default in place. The content must be complete by now, since the car is
// looked up in its catalogue.
RaceRequest initial_race_request(const StartOptions& options, const GameContent& content) {
    RaceRequest request;
    if (options.course) {
        if (const auto course = course_option(*options.course, content.track_names.size())) request.course = *course;
    }
    request.sky = sky_option(options.sky, options.classic_sky);
    if (options.car) request.car = car_option(*options.car, content.cars);
    return request;
}

engine::WindowSettings game_window_settings(const StartOptions& options, const GameSettings& settings) {
    engine::WindowSettings ws;
    if (options.shot && !options.shot->window) {
        // A shot without a window draws into an image, so no primary window is made, and the exit
        // condition must not end the app for having none.
        ws.primary_window.reset();
        ws.exit_condition = engine::ExitCondition::DontExit;
        return ws;
    }
    engine::Window window;
    window.title = fmt::format("DUNEVAR {} — Mario Kart 64 + Cruis'n Exotica tracks and cars", base::version_text);
    if (settings.performance) {
        // The scale is fixed at 1 and the size given in physical pixels, so a high-density display
        // does not raise the cost: the window starts at 1280 x 720 = 921,600 pixels.
        window.resolution.set_scale_factor_override(1.0f);
        window.resolution.set_physical(1280, 720);
    } else {
        window.resolution.set(1600.0f, 900.0f);
    }
    ws.primary_window = std::move(window);
    return ws;
}

engine::LogSettings game_log_settings(bool diagnostics) {
    engine::LogSettings log;
    if (diagnostics) log.filter = "engine::render=debug";
    return log;
}

// A restart goes back through the Loading screen; the running race is not reset in place.
void restart_race(engine::ResMut<engine::NextState<Screen>> next) { next->set(Screen::Loading); }

void assemble_game(engine::App& app, GameSetup setup) {
    const std::optional<ShotOptions>& shot = setup.options.shot;
    // Made before the content is moved into the app below, because the request is worked out from
    // its tracks and cars.
    RaceRequest request = initial_race_request(setup.options, setup.content);
    if (setup.options.settings_panel) setup.settings.panel_open = true;

    app.insert_resource(engine::ClearColor{engine::Color::srgb(0.03f, 0.03f, 0.06f)});
    app.insert_resource(std::move(setup.content));
    app.insert_resource(std::move(setup.audio));
    app.insert_resource(setup.settings);
    app.insert_resource(setup.odometer);
    app.insert_resource(GameArguments{setup.args});
    insert_if_absent(app, default_update_launcher());
    insert_if_absent(app, CourseChunkTable{});
    insert_if_absent(app, RaceSoundState{});
    insert_if_absent(app, loading::CoursePreparation{});
    insert_if_absent(app, init_network_client(setup.args));
    insert_if_absent(app, RoomBrowserState{});
    app.init_state(Screen::Menu);
    app.add_plugin(engine::MaterialPlugin<star::StarExt>());
    app.add_plugin(engine::MaterialPlugin<water::WaterExt>());
    register_game_systems(app, shot.has_value());

    if (shot) {
        auto images = app.world().resource_mut<engine::Assets<engine::Image>>();
        ShotProgress progress;
        progress.prefix = shot->prefix;
        progress.frames = shot->frames;
        progress.target = images->add(engine::Image::new_render_target(shot_width, shot_height));
        progress.windowed = shot->window;
        progress.resize = shot->resize;
        progress.menu_cycle = shot->menu_cycle;
        // Without a window the race draws into the shot's image; with one, the request keeps its
        // own target. This must read the handle before the next line moves the progress away.
        if (!shot->window) request.target = engine::RenderTarget::to_image(progress.target, 1.0f);
        app.insert_resource(std::move(progress));
        // A shot of the menu keeps the Menu start set above. Other shots name Loading instead and
        // run on a fixed 60 Hz step, so game time does not depend on how fast frames are drawn.
        if (!shot->menu) {
            app.insert_resource(ShotMode{});
            if (auto time = app.world().resource_mut<engine::TimeSettings>())
                time->fixed_step = engine::fixed_step_60hz;
            app.init_state(Screen::Loading);
        }
    }
    // Inserted last, because the shot branch may still change the request's target.
    app.insert_resource(std::move(request));
}

base::Status open_game_app(engine::App& app, GameSetup setup, bool diagnostics) {
    platform::append_startup_log("Initializing graphics backend");
    engine::DefaultPlugins plugins;
    plugins.window = game_window_settings(setup.options, setup.settings);
    plugins.log = game_log_settings(diagnostics);
    plugins.log_layer = [] { return create_launch_log_layer(); };
    app.add_plugin(plugins);
    // A failure returns here, before any of the game's own resources or systems are added.
    TRY_STATUS(engine::gl::install_backend(app));
    platform::append_startup_log("Graphics device initialized; entering game");

    // An unresolved folder does not stop the start; the log line then shows "(none)" in place of a
    // path.
    const auto folder = platform::resolve_settings_folder();
    engine::log_info(game_log_target, "DUNEVAR build {}; launch log: {}", base::version_text,
                     folder.ok() ? platform::path_text(folder.value() / launch_log_name) : std::string("(none)"));
    assemble_game(app, std::move(setup));
    return base::ok();
}

std::uint8_t run_game(const platform::Arguments& args, std::shared_ptr<const world::CourseSource> courses,
                      std::shared_ptr<const cruisn::CarSource> cars) {
    platform::append_startup_log("Loading car models and selection settings");
    GameSetup setup;
    setup.args = args;
    // The courses pointer is copied and not moved, because opening the audio below still needs it.
    setup.content = build_game_content(courses, std::move(cars));
    setup.options = read_start_options(process_env);
    setup.settings = load_settings();
    setup.odometer = load_total_miles();
    const bool diagnostics = diagnostics_requested(args);
    // Set after the settings are loaded, so diagnostics overrides the stored choice, and before
    // the app opens, because the window size depends on it.
    if (diagnostics) setup.settings.performance = true;

    // Declared before the app, so it is destroyed after it: the output stream lives through the
    // whole run and closes when this function returns.
    OpenedAudio audio = setup.options.shot ? OpenedAudio{} : open_game_audio(*courses, setup.settings);
    setup.audio = audio.shared;

    engine::App app;
    if (auto opened = open_game_app(app, std::move(setup), diagnostics); !opened.ok()) {
        std::fputs(fmt::format("dunevar: graphics: {}\n", opened.error().short_form()).c_str(), stderr);
        return 1;
    }
    return exit_status(app.run());
}

}  // namespace dunevar::game
