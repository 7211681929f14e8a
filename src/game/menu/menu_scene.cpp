/*
 * Builds the menu and runs its input, text and camera around two shared resources. Key presses
 * change the RaceRequest, from which the description and the course behind the menu are derived
 * each frame. MenuView, inserted fresh at set-up, carries the built course to the camera. The
 * order within a frame matters: describe_menu_course, then setup_menu_course, then
 * move_menu_camera, so the camera sees a course in the frame that built it. Starting a race only
 * requests the Loading screen; the request already holds the choice.
 */
#include "game/menu/menu_scene.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "audio/sequencer.hpp"
#include "base/text.hpp"
#include "engine/bloom.hpp"
#include "engine/fog.hpp"
#include "engine/light.hpp"
#include "engine/rotation.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "game/common/graphics.hpp"
#include "game/menu/settings_screen.hpp"
#include "game/menu/title_panel.hpp"
#include "game/online/network_panel.hpp"
#include "game/race/chase_camera.hpp"
#include "kart/race_kart.hpp"

namespace dunevar::game {
namespace {

using engine::GamepadButton;
using engine::KeyCode;

constexpr std::uint32_t sound_select = 0x49008000;
constexpr std::uint32_t sound_start = 0x49008016;
// The largest 32-bit value: a lap count equal to it is described as an endless race.
constexpr std::uint32_t endless = 4294967295u;

// Reacts to the press and not to holding, so one press moves the selection by one step. Any
// connected pad counts.
bool pressed(const engine::ButtonInput<KeyCode>& keys, const engine::Gamepads& pads, KeyCode key,
             GamepadButton button) {
    return keys.just_pressed(key) || pads.any_just_pressed(button);
}

// Without audio, without a sequencer or with a failed lock the sound is left out and the menu goes
// on. The lock is held until the function returns.
void play_menu_sound(const engine::OptRes<SharedAudio>& audio, std::uint32_t id) {
    if (!audio || !audio->sequencer) return;
    audio::SharedAudio::Lock seq = audio->sequencer->lock();
    if (seq.ok()) audio::play_sound(*seq, 2, id);
}

// The character goes through unsigned char because toupper is undefined for negative values, which
// bytes above 127 are where char is signed. The same holds for lower.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The default case hands back a view of the caller's own string, so that string must outlive the
// use of the result.
std::string_view menu_game_label(std::uint64_t course, std::string_view game_name) {
    switch (course) {
        case 22: return "custom sky track";
        case 23: return "custom Pacific coast";
        case 24: return "custom loop laboratory (guided)";
        default: return game_name;
    }
}

}  // namespace

// Any value above 1 reads as the fastest class; the menu itself only cycles through 0 to 2.
std::string_view class_name(std::uint8_t engine_class) {
    switch (engine_class) {
        case 0: return "50cc";
        case 1: return "100cc";
        default: return "150cc";
    }
}

// 0 and any value above 3 read as automatic.
std::string_view sky_name(std::uint8_t sky) {
    switch (sky) {
        case 1: return "DAY";
        case 2: return "COSMIC";
        case 3: return "MK64";
        default: return "AUTO";
    }
}

MenuKeys apply_menu_keys(const engine::ButtonInput<KeyCode>& keys, const engine::Gamepads& pads, RaceRequest& request,
                         std::size_t course_count, std::size_t car_count) {
    const RaceRequest before = request;
    const std::uint64_t n = course_count, m = car_count;
    // An empty list would make the remainder divide by zero, so its keys are ignored.
    if (n > 0) {
        // Adding n before subtracting keeps the unsigned value from wrapping below zero: with 20
        // courses, course 0 goes to (0 + 20 - 1) % 20 = 19.
        if (pressed(keys, pads, KeyCode::ArrowLeft, GamepadButton::DPadLeft)) request.course = (request.course + n - 1) % n;
        if (pressed(keys, pads, KeyCode::ArrowRight, GamepadButton::DPadRight)) request.course = (request.course + 1) % n;
    }
    if (m > 0) {
        if (pressed(keys, pads, KeyCode::ArrowUp, GamepadButton::DPadUp)) request.car = (request.car + m - 1) % m;
        if (pressed(keys, pads, KeyCode::ArrowDown, GamepadButton::DPadDown)) request.car = (request.car + 1) % m;
    }
    if (pressed(keys, pads, KeyCode::KeyC, GamepadButton::North))
        request.engine_class = static_cast<std::uint8_t>((request.engine_class + 1) % 3);
    if (pressed(keys, pads, KeyCode::KeyK, GamepadButton::West)) request.sky = static_cast<std::uint8_t>((request.sky + 1) % 4);

    MenuKeys out;
    // The values are compared, not the keys: Left and Right in one frame cancel out, and with a
    // single course either key leads back to 0. Neither counts as a change.
    out.changed = request.course != before.course || request.car != before.car ||
                  request.engine_class != before.engine_class || request.sky != before.sky;
    out.start = pressed(keys, pads, KeyCode::Enter, GamepadButton::Start) ||
                pressed(keys, pads, KeyCode::Space, GamepadButton::South);
    // A run that renders to its own target cannot be ended with Esc from here.
    out.quit = keys.just_pressed(KeyCode::Escape) && !request.target;
    return out;
}

std::string menu_race_description(std::uint64_t course, std::uint32_t default_laps, const LapRule& laps,
                                  std::uint8_t engine_class) {
    // Zero default laps marks an arena, and this comes before the lap rule, so a chosen lap count
    // does not turn it into a race.
    if (default_laps == 0) return "battle arena, free drive";
    const std::string_view cls = class_name(engine_class);
    std::uint32_t k = default_laps;
    // A fixed count replaces the course's default; under another rule the default stays, though an
    // infinite rule then makes it irrelevant below.
    if (const auto* count = std::get_if<network::lap_rule::Count>(&laps)) k = count->laps;
    if (std::holds_alternative<network::lap_rule::Infinite>(laps) || k == endless)
        return fmt::format("{} endless race, 8 cars", cls);
    // Courses 0 to 24 count laps and later ones count runs. Course 5 with class 1 and a count of 1
    // gives "100cc Grand Prix race, 8 cars, 1 giga lap".
    if (course < 25) return fmt::format("{} Grand Prix race, 8 cars, {} {}", cls, k, k == 1 ? "giga lap" : "laps");
    return fmt::format("{} point-to-point race, 8 cars, {} run(s)", cls, k);
}

// The source is dereferenced and the course and car index their lists directly, so the caller must
// check all three first, as describe_menu_course does. Positions are shown from 1, so index 0 of
// 20 reads [1/20].
std::string menu_text(const GameContent& content, const RaceRequest& request, const GameSettings& settings,
                      std::string_view preparation) {
    const world::CourseSource& source = *content.source;
    const std::uint64_t course = request.course;
    const world::CarEntry& car = content.cars[request.car];
    std::string text = fmt::format(
        "TRACK  < {} >\n   {}, from {}  [{}/{}]\n\nCAR  {}  ({})\n   from {}  [{}/{}]\n\nLeft/Right track   Up/Down car   "
        "C class   K sky: {}\nEnter race   Esc quit\n\nUp gas  Down brake/dive  Space boost  Z item\nLeft/Right "
        "dodge   Shift deeper drift\nDown+Z rear shell\nF8 road lock  R Lakitu\nF7 performance mode",
        content.track_names[course],
        menu_race_description(course, source.default_laps(course), settings.laps, request.engine_class),
        menu_game_label(course, source.course_game_name(course)), course + 1, content.track_names.size(),
        upper(car.display_name), lower(car.id), car.source, request.car + 1, content.cars.size(),
        sky_name(request.sky));
    // The id is compared exactly, in upper case. This hint and the flying one are independent, so
    // a vehicle can get both.
    if (car.id == "SONIC" || car.id == "SHADOW") text += "\nTap Down twice to toggle ball form";
    if (car.flying) text += "\nArwing: tap Down twice to backflip\nTap Left/Right twice to barrel roll";
    if (!preparation.empty()) text += fmt::format("\n\n{}", preparation);
    return text;
}

// The point at distance x along the path, wrapping at its end. It needs a world and a path of
// positive length with one distance per node. For distances 0, 100 and 250, x = 300 wraps to 50
// and gives the middle between nodes 0 and 1.
glm::vec3 menu_path_point(const MenuView& view, float x) {
    const std::vector<float>& key = view.path_distances;
    const std::vector<glm::vec3>& nodes = view.world->nodes;
    const float length = key.back();
    float d = std::fmod(x, length);
    // fmod keeps the sign of x, so a negative distance is moved into the range: -50 on a path of
    // 250 becomes 200.
    if (d < 0.0f) d += length;
    std::size_t i = static_cast<std::size_t>(std::upper_bound(key.begin(), key.end(), d) - key.begin());
    // Keeps both i - 1 and i valid when the distance falls before the first entry or on the last
    // one.
    i = std::clamp<std::size_t>(i, 1, nodes.size() - 1);
    // Two nodes at the same place would give a span of 0; the small minimum avoids dividing by it.
    const float span = std::max(key[i] - key[i - 1], 0.001f);
    const float t = std::clamp((d - key[i - 1]) / span, 0.0f, 1.0f);
    return nodes[i - 1] + (nodes[i] - nodes[i - 1]) * t;
}

std::string car_name_label(const world::CarEntry& car) {
    return fmt::format("{}  ({})", upper(car.display_name), lower(car.id));
}

void setup_menu_scene(engine::Commands commands, engine::ResMut<engine::Assets<engine::Image>> images,
                      engine::ResMut<engine::ClearColor> clear, engine::ResMut<engine::AmbientLight> ambient,
                      engine::OptRes<SharedAudio> audio, engine::Res<GameSettings> settings,
                      engine::Res<RaceRequest> request) {
    // A dark background until setup_menu_course puts the sky colour of the course in its place.
    clear->color = engine::Color::srgb(0.03f, 0.03f, 0.06f);
    if (audio && audio->sequencer) {
        audio::SharedAudio::Lock seq = audio->sequencer->lock();
        if (seq.ok()) {
            audio::stop_sequence(*seq, 1);
            audio::stop_sequence(*seq, 3);
            seq->players[0].volume = settings->music;
            audio::play_sequence(*seq, 2, 0);
            // Music already running on player 0 goes on, with its volume set above, instead of
            // starting over when the menu is entered again.
            if (!seq->players[0].enabled) audio::play_sequence(*seq, 0, 2);
        }
    }

    const engine::StateScoped<Screen> scoped{Screen::Menu};
    engine::PerspectiveProjection projection;
    // 62 degrees in radians.
    projection.fov = 1.0821041f;
    projection.near = 1.0f;
    projection.far = 60000.0f;
    engine::Camera camera;
    camera.hdr = true;
    if (request->target) camera.target = *request->target;
    engine::DistanceFog fog;
    fog.color = engine::Color::black();
    // The same range as menu_course_fog uses without an overview, so only the colour changes once
    // the course arrives.
    fog.start = 3500.0f;
    fog.end = 16000.0f;
    engine::ColorGrading grading;
    grading.post_saturation = 1.12f;
    commands.spawn(engine::Camera3d{}, camera, engine::Projection(projection), MenuCam{}, engine::IsDefaultUiCamera{},
                   engine::Transform::from_xyz(0, 200, 400).looking_at({0, 0, 0}, {0, 1, 0}),
                   engine::RenderLayers::layer(0).with(2), fog, performance_bloom(), grading, scoped);

    // The turntable camera draws into this image and the title panel receives the same handle to
    // show it.
    engine::Handle<engine::Image> preview = images->add(engine::Image::new_render_target(560, 360));
    engine::Camera turntable_camera;
    turntable_camera.target = engine::RenderTarget::to_image(preview);
    turntable_camera.clear_color = engine::ClearColorConfig::custom(engine::Color::srgba(0.02f, 0.02f, 0.05f, 0.85f));
    // Drawn before the main camera, whose interface shows the image, so the preview belongs to the
    // same frame.
    turntable_camera.order = -1;
    commands.spawn(engine::Camera3d{}, turntable_camera, kart_sprite::TurntableCam{},
                   engine::Transform::from_xyz(0, 14, 34).looking_at({0, 4, 0}, {0, 1, 0}),
                   engine::RenderLayers::layer(1), scoped);
    // This light shares layer 1 with the turntable camera and the vehicle.
    engine::DirectionalLight light;
    light.illuminance = 9000.0f;
    commands.spawn(light, engine::Transform::from_xyz(0.35f, 0.85f, 0.4f).looking_at({0, 0, 0}, {0, 1, 0}),
                   engine::RenderLayers::layer(1), scoped);
    commands.spawn(engine::Transform{}, engine::Visibility::Inherited, Turntable{}, scoped);

    spawn_settings_panel(commands, Screen::Menu);
    spawn_network_panel(commands, Screen::Menu);
    // A new view has no world yet, so nothing from an earlier visit to the menu counts as built.
    commands.insert_resource(MenuView{});
    ambient->color = engine::Color::white();
    ambient->brightness = 150.0f;

    engine::UiNode root;
    root.width = engine::Val::percent(100.0f);
    root.height = engine::Val::percent(100.0f);
    root.padding = engine::UiRect::all(engine::Val::px(40.0f));
    commands.spawn(root, scoped).with_children([&](engine::ChildBuilder& children) {
        spawn_title_panel(children, preview);
    });
}

void handle_menu_input(engine::Res<engine::ButtonInput<KeyCode>> keys, engine::Res<engine::Gamepads> pads,
                       engine::Res<GameContent> content, engine::Res<GameSettings> settings,
                       engine::OptRes<NetworkClient> client, engine::ResMut<RaceRequest> request,
                       engine::ResMut<engine::NextState<Screen>> next, engine::EventWriter<engine::AppExit> exit,
                       engine::OptRes<SharedAudio> audio) {
    if (settings->panel_open || settings->panel_toggled) return;
    // While a client is connected, holds a connect result or has its panel active, the menu keys
    // neither change the selection nor start or quit.
    if (client && (client->connected() || client->connect_result || client->panel_active)) return;
    // The keys work on a copy, so the shared request is written only when something really
    // changed.
    RaceRequest changed = *request;
    const MenuKeys keys_now = apply_menu_keys(*keys, *pads, changed, content->track_names.size(), content->cars.size());
    if (keys_now.changed) {
        *request = changed;
        play_menu_sound(audio, sound_select);
    }
    // The changed request was stored above, so a selection and a start in the same frame load the
    // new choice.
    if (keys_now.start) {
        play_menu_sound(audio, sound_start);
        next->set(Screen::Loading);
    }
    if (keys_now.quit) exit.send(engine::AppExit{0});
}

void describe_menu_course(engine::Res<RaceRequest> request, engine::Res<GameContent> content,
                          engine::Res<GameSettings> settings, engine::Res<loading::CoursePreparation> preparation,
                          engine::Query<engine::Text, engine::With<MenuText>> texts) {
    auto node = texts.single();
    // menu_text relies on these checks; when one fails the old text stays.
    if (!node || !content->source || request->car >= content->cars.size() ||
        request->course >= content->track_names.size())
        return;
    std::string text =
        menu_text(*content, *request, *settings, loading::course_preparation_text(*preparation, request->course));
    // The text is built every frame but stored only when it differs, which spares the layout of an
    // unchanged text.
    if ((*node).get().value != text) (*node)->value = std::move(text);
}

void move_menu_camera(engine::Res<engine::Time> time, engine::OptResMut<MenuView> view,
                      engine::ResMut<CourseChunkTable> table,
                      engine::Query<engine::Transform, engine::With<Turntable>, engine::Without<MenuCam>> turntables,
                      engine::Query<engine::Transform, engine::With<MenuCam>, engine::Without<Turntable>> cameras,
                      engine::Query<const CourseChunk, engine::Visibility> chunks) {
    // A long frame moves the camera by at most 0.05 s, which is 13 units along the path, instead
    // of making it leap. The turntable follows the full elapsed time and turns once in about 9 s.
    const float dt = std::min(time->delta_secs(), 0.05f);
    const glm::quat spin = glm::angleAxis(0.7f * time->elapsed_secs(), glm::vec3(0.0f, 1.0f, 0.0f));
    for (engine::Mut<engine::Transform> t : turntables) t->rotation = spin;
    if (!view) return;
    view->elapsed += dt;

    auto found = cameras.single();
    if (!found) return;
    engine::Mut<engine::Transform> camera = *found;
    if (view->fixed) {
        camera.set_if_neq(*view->fixed);
        // A still camera shows every chunk instead of using the draw lists. Clearing the applied
        // state makes the lists take effect anew once the camera moves again.
        for (auto [chunk, visibility] : chunks) visibility.set_if_neq(engine::Visibility::Inherited);
        table->applied.reset();
        return;
    }
    if (!view->world) return;
    const MenuView& v = *view;
    glm::vec3 eye;
    glm::vec3 look;
    // menu_path_point needs a positive length; a path of 8 nodes or fewer, or one without length,
    // is replaced by the circling camera.
    if (!v.path_distances.empty() && v.path_distances.back() > 0.0f && v.world->nodes.size() > 8) {
        const glm::vec3 target = menu_path_point(v, 260.0f * v.elapsed) + glm::vec3(0.0f, 38.0f, 0.0f);
        // The look point runs 180 units ahead of the camera's target and 28 lower, so the view
        // tilts slightly down along the path.
        look = menu_path_point(v, 260.0f * v.elapsed + 180.0f) + glm::vec3(0.0f, 10.0f, 0.0f);
        // The eye closes a share of the gap each frame: a frame of 0.02 s takes it 6 % of the way,
        // which smooths the corners of the path.
        const float s = std::min(3.0f * dt, 1.0f);
        eye = s * target + (1.0f - s) * camera.get().translation;
        // After a jump, such as a new course or a path whose ends lie apart, the eye goes straight
        // to its target instead of gliding across the course.
        if (glm::distance(eye, target) > 300.0f) eye = target;
    } else {
        // One turn takes about 25 s. A radius of 1000 puts the camera 550 above the centre, and a
        // course with tiny bounds still gets a radius of 200.
        const float a = 0.25f * v.elapsed;
        const float r = std::max(v.orbit_radius, 200.0f);
        eye = v.orbit_center + glm::vec3(r * std::sin(a), 0.55f * r, r * std::cos(a));
        look = v.orbit_center;
    }
    camera->translation = eye;
    camera->look_at(look, {0.0f, 1.0f, 0.0f});
    // Comes after the move because the chunks are chosen from the camera's new transform.
    show_course_chunks(v.chunk_lists, *v.world, camera.get(), std::nullopt, *table, chunks);
}

}  // namespace dunevar::game
