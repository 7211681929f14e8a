#pragma once
// The menu: its cameras, turntable and light, the keys that choose course,
// vehicle, class and sky and start the race, the description text, and the
// camera that flies along the course shown behind the menu.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/camera.hpp"
#include "engine/commands.hpp"
#include "engine/events.hpp"
#include "engine/image.hpp"
#include "engine/input.hpp"
#include "engine/light.hpp"
#include "engine/state.hpp"
#include "engine/system.hpp"
#include "engine/text.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "game/common/components.hpp"
#include "game/common/game_content.hpp"
#include "game/common/network_client.hpp"
#include "game/common/race_request.hpp"
#include "game/common/resources.hpp"
#include "game/common/screen.hpp"
#include "game/common/settings.hpp"
#include "game/loading/course_preparation.hpp"
#include "world/collision_world.hpp"

namespace dunevar::game {

inline constexpr std::uint64_t no_menu_selection = std::numeric_limits<std::uint64_t>::max();

struct MenuView {
    std::optional<engine::Transform> fixed;  // a still camera pose
    std::vector<std::vector<std::uint32_t>> chunk_lists;
    std::vector<float> path_distances;  // cumulative, per path node
    std::shared_ptr<const world::CollisionWorld> world;
    glm::vec3 orbit_center{0.0f};
    float orbit_radius = 0.0f;
    float elapsed = 0.0f;  // seconds the camera has travelled
    std::uint64_t shown_course = no_menu_selection;
    std::uint64_t shown_car = no_menu_selection;
    std::uint8_t shown_sky = 0;
};

// "50cc", "100cc", "150cc".
std::string_view class_name(std::uint8_t engine_class);
// "AUTO", "DAY", "COSMIC", "MK64".
std::string_view sky_name(std::uint8_t sky);

// What the menu keys of this frame do to the request; true when something
// changed. `start` is set when the race is asked for, `quit` on Escape.
struct MenuKeys {
    bool changed = false;
    bool start = false;
    bool quit = false;
};
MenuKeys apply_menu_keys(const engine::ButtonInput<engine::KeyCode>& keys, const engine::Gamepads& pads,
                         RaceRequest& request, std::size_t course_count, std::size_t car_count);

// The race description of the menu text: battle arena, endless, Grand Prix
// or point-to-point.
std::string menu_race_description(std::uint64_t course, std::uint32_t default_laps, const LapRule& laps,
                                  std::uint8_t engine_class);

// The whole menu text. `preparation` is the course preparation's status.
std::string menu_text(const GameContent& content, const RaceRequest& request, const GameSettings& settings,
                      std::string_view preparation);

// The point at distance x along the menu's path (wrapping).
glm::vec3 menu_path_point(const MenuView& view, float x);

// "{NAME}  ({id})" of a catalogue entry.
std::string car_name_label(const world::CarEntry& car);

void setup_menu_scene(engine::Commands commands, engine::ResMut<engine::Assets<engine::Image>> images,
                      engine::ResMut<engine::ClearColor> clear, engine::ResMut<engine::AmbientLight> ambient,
                      engine::OptRes<SharedAudio> audio, engine::Res<GameSettings> settings,
                      engine::Res<RaceRequest> request);

void handle_menu_input(engine::Res<engine::ButtonInput<engine::KeyCode>> keys, engine::Res<engine::Gamepads> pads,
                       engine::Res<GameContent> content, engine::Res<GameSettings> settings,
                       engine::OptRes<NetworkClient> client, engine::ResMut<RaceRequest> request,
                       engine::ResMut<engine::NextState<Screen>> next, engine::EventWriter<engine::AppExit> exit,
                       engine::OptRes<SharedAudio> audio);

void describe_menu_course(engine::Res<RaceRequest> request, engine::Res<GameContent> content,
                          engine::Res<GameSettings> settings, engine::Res<loading::CoursePreparation> preparation,
                          engine::Query<engine::Text, engine::With<MenuText>> texts);

void move_menu_camera(engine::Res<engine::Time> time, engine::OptResMut<MenuView> view,
                      engine::ResMut<CourseChunkTable> table,
                      engine::Query<engine::Transform, engine::With<Turntable>, engine::Without<MenuCam>> turntables,
                      engine::Query<engine::Transform, engine::With<MenuCam>, engine::Without<Turntable>> cameras,
                      engine::Query<const CourseChunk, engine::Visibility> chunks);

}  // namespace dunevar::game
