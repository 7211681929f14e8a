#include "game/race/race_scene.hpp"

#include <algorithm>
#include <cmath>

#include "audio/sequencer.hpp"
#include "base/parse.hpp"
#include "engine/camera.hpp"
#include "engine/commands.hpp"
#include "engine/fog.hpp"
#include "engine/light.hpp"
#include "engine/log.hpp"
#include "engine/rotation.hpp"
#include "engine/shapes.hpp"
#include "engine/state.hpp"
#include "engine/ui_node.hpp"
#include "engine/visibility.hpp"
#include "game/cars/car_models.hpp"
#include "game/cars/car_pose.hpp"
#include "game/common/graphics.hpp"
#include "game/common/log_targets.hpp"
#include "game/common/network_client.hpp"
#include "game/common/race_request.hpp"
#include "game/common/resources.hpp"
#include "game/common/rom_assets.hpp"
#include "game/effects/boost_trails.hpp"
#include "game/effects/lightning.hpp"
#include "game/effects/particle_assets.hpp"
#include "game/effects/skids.hpp"
#include "game/effects/wing_trails.hpp"
#include "game/items_view/items_view.hpp"
#include "game/loading/loading_screen.hpp"
#include "game/loading/track_spawn.hpp"
#include "game/race/player_control.hpp"
#include "game/race/race_hud.hpp"
#include "game/scenery/day_sky.hpp"
#include "game/scenery/sky_billboards.hpp"
#include "game/scenery/space_sky.hpp"
#include "game/water/water_material.hpp"
#include "games/mk64/props.hpp"
#include "kart/grid.hpp"
#include "lineup/lineup.hpp"
#include "network/rooms/roster.hpp"
#include "platform/env.hpp"
#include "race/vehicle_catalogue.hpp"

namespace dunevar::game {

std::uint8_t race_sky_mode(std::uint64_t course, std::uint8_t requested) {
    if (requested != 0) return requested;
    static constexpr std::uint64_t space_courses[] = {2, 3, 10, 13, 14, 16, 19};
    const bool space = std::find(std::begin(space_courses), std::end(space_courses), course) != std::end(space_courses);
    return space ? 2 : 1;
}

std::uint64_t sky_seed(std::uint64_t course) { return course * 7 + 3; }

std::string race_game_label(std::uint64_t course, std::string_view game_name) {
    if (course == 22) return "Custom sky track";
    if (course == 23) return "Custom Pacific coast";
    return std::string(game_name);
}

std::string race_course_label(std::string_view name, std::string_view game_label) {
    return std::string(name) + "  (" + std::string(game_label) + ")";
}

std::pair<float, float> race_fog_range(std::uint64_t course) {
    if (course >= 21 && course <= 24) return {8000.0f, 32000.0f};
    return {3500.0f, 16000.0f};
}

std::vector<std::size_t> race_lineup(std::span<const world::CarEntry> catalogue, std::size_t car, std::uint64_t seed) {
    const std::vector<std::string_view> ids = lineup::catalogue_ids(catalogue);
    const std::size_t excluded[] = {car};
    std::vector<std::size_t> cars = lineup::build_lineup(ids, excluded, race_opponents, seed);
    cars.insert(cars.begin() + static_cast<std::ptrdiff_t>(std::min(race_opponents, cars.size())), car);
    return cars;
}

std::vector<kart::RaceEntry> local_roster(std::span<const std::size_t> lineup,
                                          std::span<const world::CarEntry> catalogue, float speed_mph) {
    std::vector<kart::RaceEntry> roster;
    roster.reserve(lineup.size());
    for (std::size_t car : lineup) roster.push_back({car, race::scale_car_performance(catalogue[car], speed_mph)});
    return roster;
}

std::optional<std::vector<kart::RaceEntry>> online_roster(const network::RaceConfig& config,
                                                          std::span<const world::CarEntry> catalogue) {
    auto roster = rooms::resolve_car_ids(config.cars, catalogue);
    if (!roster.ok()) return std::nullopt;
    return std::move(roster).value();
}

std::optional<std::uint64_t> shot_start_node(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return base::parse_u64(*text);
}

std::uint8_t local_star_mask(network::StarTarget target, std::size_t player, std::size_t karts) {
    const auto bit = static_cast<std::uint8_t>(1u << (player & 7));
    std::uint8_t mask = 0;
    switch (target) {
        case network::StarTarget::Off: mask = 0; break;
        case network::StarTarget::Everyone: mask = 0xFF; break;
        case network::StarTarget::Humans: mask = bit; break;
        case network::StarTarget::Ai: mask = static_cast<std::uint8_t>(~bit); break;
        case network::StarTarget::Host: mask = player < 8 ? bit : 0; break;
    }
    if (karts < 8) mask &= static_cast<std::uint8_t>((1u << karts) - 1);
    return mask;
}

void apply_local_race_rules(race::Race& race, const GameSettings& settings) {
    if (race.lap_target != 0) race.lap_target = race::lap_target_of(settings.laps, race.lap_target);
    race.difficulty = settings.ai_difficulty;
    race::set_star_mask(race, local_star_mask(settings.permanent_star, race::focus_kart(race), race.karts.size()));
    race.drift = settings.drift;
    race.stunt = settings.stunt_boost;
}

void apply_online_race_rules(race::Race& race, const network::ClientSession& session) {
    race.lap_target = race::lap_target_of(session.laps, race.lap_target);
    race.difficulty = session.ai_difficulty;
    race::set_star_mask(race, session.star_mask);
    if (session.config) {
        race.drift = session.config->drift;
        race.stunt = session.config->stunt;
    }
    if (!session.slot || *session.slot >= race.karts.size()) return;
    const std::size_t slot = *session.slot;
    race.focus = slot;
    race.karts[slot].driver = kart::DriverMode::Human;
    if (session.lobby) {
        const network::LobbyState& lobby = *session.lobby;
        race.active.assign(race.karts.size(), false);
        for (std::size_t i = 0; i < race.karts.size(); ++i) {
            race.active[i] = lobby.config.ai || std::any_of(lobby.members.begin(), lobby.members.end(),
                                                            [&](const network::LobbyMember& m) { return m.slot == i; });
        }
    }
    kart::KartInput neutral;
    neutral.request = kart::no_stunt_request;
    race::set_kart_input(race, slot, neutral, true);
}

}  // namespace dunevar::game

namespace dunevar::game {
namespace {

constexpr float chase_far = 60000.0f;
constexpr float sun_illuminance = 9000.0f;

engine::Transform pose_transform(const Pose& pose) {
    engine::Transform t = engine::Transform::from_translation(pose.position);
    t.rotation = pose.rotation;
    return t;
}

// The sky of the race, the water's sky look and the clear colour.
glm::vec3 spawn_race_sky(engine::Commands& commands, engine::World& world, const world::Course& course,
                         std::uint64_t index, std::uint8_t mode, ModelStores stores) {
    const auto seed = static_cast<std::uint32_t>(sky_seed(index));
    water::WaterLook look;
    glm::vec3 clear;
    if (mode == sky_cosmic) {
        look = {{0.12f, 0.06f, 0.28f}, {0.35f, 0.2f, 0.45f}, {0.5f, 0.35f, -0.4f}};
        cosmos::setup_cosmos_sky(commands, seed, stores.meshes, stores.materials, stores.images, Screen::Race, false);
        clear = {0.09f, 0.05f, 0.16f};
    } else if (mode == sky_classic) {
        look = {course.sky_top, course.sky_horizon, {0.4f, 0.55f, 0.3f}};
        daysky::spawn_classic_sky(commands, course.sky_top, course.sky_horizon, course.sky_bottom, stores.meshes,
                                  stores.materials, Screen::Race, false);
        scenery::add_scenery_meshes(commands, course, stores.meshes, stores.materials, stores.images, Screen::Race);
        clear = course.clear_colour;
    } else {
        const glm::vec3 horizon = daysky::setup_day_sky(commands, course.sky_top, course.sky_horizon, seed,
                                                        stores.meshes, stores.materials, stores.images, Screen::Race,
                                                        false);
        look = {course.sky_top, horizon, {0.45f, 0.42f, -0.62f}};
        clear = horizon;
    }
    world.insert_resource(look);
    return clear;
}

void spawn_car_shadows(engine::Commands& commands, std::size_t karts, ModelStores stores) {
    const engine::Handle<engine::Mesh> plane = stores.meshes.add(engine::plane({11.0f, 19.0f}));
    engine::StandardMaterial material;
    material.base_color = engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.92f);
    material.base_color_texture = stores.images.add(make_blob_texture(64));
    material.alpha_mode = engine::AlphaMode::blend();
    material.unlit = true;
    material.double_sided = true;
    material.cull_mode.reset();
    material.fog_enabled = false;
    const engine::Handle<engine::StandardMaterial> shadow = stores.materials.add(material);
    for (std::size_t k = 0; k < karts; ++k) {
        commands.spawn(engine::Mesh3d{plane}, engine::MeshMaterial3d<engine::StandardMaterial>{shadow},
                       engine::Transform{}, engine::Visibility::Inherited, CarShadow{k},
                       engine::StateScoped<Screen>{Screen::Race});
    }
}

}  // namespace

engine::Entity spawn_race_car(engine::Commands& commands, const race::Race& race, std::size_t k,
                              const world::CarEntry& entry, ModelStores stores) {
    const engine::Entity car =
        commands
            .spawn(pose_transform(car_display_pose(*race.world, race.karts[k])), Car{k}, engine::Visibility::Inherited,
                   engine::StateScoped<Screen>{Screen::Race})
            .id();
    spawn_car_model(commands, car, entry, stores);
    if (!is_character_car(entry.id)) spawn_exhaust_flames(commands, car, k, entry.flying, stores.meshes, stores.materials);
    return car;
}

void setup_race_scene(engine::World& world) {
    engine::CommandQueue queue;
    engine::Commands commands(world, queue);
    const RaceRequest request = *world.resource<RaceRequest>();
    auto next = world.resource_mut<engine::NextState<Screen>>();
    const std::shared_ptr<const loading::PreparedCourse> prepared =
        loading::take_race_course(*world.resource_mut<loading::CoursePreparation>(), request, *next);
    if (!prepared || !prepared->course || !prepared->collision) return;

    const GameContent& content = *world.resource<GameContent>();
    if (request.car >= content.cars.size()) {
        engine::log_error(game_log_target, "race set-up: no car {} in a catalogue of {}", request.car, content.cars.size());
        next->set(Screen::Menu);
        return;
    }
    const GameSettings settings = *world.resource<GameSettings>();
    const world::Course& course = *prepared->course;
    const std::uint64_t index = request.course;
    ModelStores stores{*world.resource_mut<engine::Assets<engine::Mesh>>(),
                       *world.resource_mut<engine::Assets<engine::StandardMaterial>>(),
                       *world.resource_mut<engine::Assets<engine::Image>>()};

    // Sky, clear colour and the course's build.
    const glm::vec3 clear = spawn_race_sky(commands, world, course, index, race_sky_mode(index, request.sky), stores);
    world.resource_mut<engine::ClearColor>()->color = engine::Color::srgb(clear.x, clear.y, clear.z);
    world.insert_resource(loading::TrackSpawnJob{{}, prepared, 0, 0, Screen::Race});
    const std::string game_name =
        content.source && index < content.track_names.size() ? std::string(content.source->course_game_name(index)) : "";
    const std::string name = index < content.track_names.size() ? content.track_names[index] : course.name;
    const std::string label = race_course_label(name, race_game_label(index, game_name));

    if (content.item_box) {
        const loading::ItemBoxPlacement placement = loading::item_box_placement(index);
        loading::ItemBoxJob boxes;
        boxes.points.assign(course.item_boxes.begin(), course.item_boxes.end());
        const auto parts = [&](const world::DecodedModel& model) {
            return build_mesh_from_vertices(model, stores.meshes, stores.materials, stores.images);
        };
        boxes.cube_parts = parts(content.item_box->cube);
        boxes.mark_parts = parts(content.item_box->mark);
        for (const world::DecodedModel& piece : content.item_box->pieces) boxes.piece_parts.push_back(parts(piece));
        boxes.collision = prepared->collision;
        boxes.height_offset = placement.height_offset;
        boxes.scale = placement.scale;
        world.insert_resource(std::move(boxes));
    }

    // The race: the line-up (every race), the roster, the rules.
    const NetworkClient* client = world.resource<NetworkClient>();
    const bool online = client && client->online();
    const std::vector<std::size_t> lineup = race_lineup(content.cars, request.car, lineup::next_lineup_seed());
    std::optional<std::vector<kart::RaceEntry>> roster;
    if (online) {
        roster = online_roster(*client->connection->session.config, content.cars);
        if (!roster) engine::log_error(game_log_target, "the server's race names a car this build does not have");
    }
    if (!roster || roster->empty()) roster = local_roster(lineup, content.cars, settings.speed_mph);
    auto made = race::new_race(prepared->collision, *roster,
                               static_cast<network::Class>(std::min<std::uint8_t>(request.engine_class, 2)),
                               race_countdown);
    if (!made.ok()) {
        engine::log_error(game_log_target, "race set-up: {}", made.error().short_form());
        next->set(Screen::Menu);
        return;
    }
    race::Race race = std::move(made).value();
    if (request.target) {
        if (const auto node = shot_start_node(platform::env_var("DUNEVAR_SHOT_NODE"))) {
            for (std::size_t i = 0; i < race.karts.size(); ++i)
                kart::place_kart_at_node(race.karts[i], *race.world, *node, i);
        }
    }
    if (online) {
        apply_online_race_rules(race, client->connection->session);
    } else {
        apply_local_race_rules(race, settings);
    }

    // Overlays and effects.
    spawn_items_view(commands, content, race, stores.images, stores.meshes, stores.materials, Screen::Race);
    spawn_skid_marks(commands, stores.meshes, stores.materials);
    spawn_wing_trails(commands, stores.meshes, stores.materials);
    spawn_boost_trails(commands, stores.meshes, stores.materials);
    spawn_lightning(commands, stores.meshes, stores.materials);

    // Cars and their shadows.
    for (std::size_t k = 0; k < race.karts.size(); ++k) {
        const std::uint64_t car = race.karts[k].entry.car;
        if (car < content.cars.size()) spawn_race_car(commands, race, k, content.cars[car], stores);
    }
    spawn_car_shadows(commands, race.karts.size(), stores);
    world.insert_resource(make_particle_assets(stores.meshes, stores.materials, stores.images));

    // Light and the chase camera.
    engine::DirectionalLight sun;
    sun.illuminance = sun_illuminance;
    commands.spawn(sun, engine::Transform::from_rotation(engine::quat_from_euler_yxz(0.8f, -0.9f, 0.0f)),
                   engine::StateScoped<Screen>{Screen::Race});
    auto ambient = world.resource_mut<engine::AmbientLight>();
    ambient->color = engine::Color::white();
    ambient->brightness = 150.0f;

    const kart::RaceKart& player = race.karts[race::focus_kart(race)];
    const glm::vec3 eye = player.pos + glm::vec3(48.0f * std::sin(player.yaw), 18.0f, 48.0f * std::cos(player.yaw));
    const engine::Entity camera = spawn_scene_camera(commands, request, Screen::Race,
                                                     engine::Transform::from_translation(eye).looking_at(player.pos, {0, 1, 0}));
    engine::PerspectiveProjection projection;
    projection.fov = 1.0471976f;
    projection.near = 1.0f;
    projection.far = chase_far;
    engine::DistanceFog fog;
    fog.color = engine::Color::srgb(clear.x, clear.y, clear.z);
    std::tie(fog.start, fog.end) = race_fog_range(index);
    engine::ColorGrading grading;
    grading.post_saturation = 1.12f;
    engine::Camera camera_settings;
    camera_settings.hdr = true;
    if (request.target) camera_settings.target = *request.target;
    commands.entity(camera).insert(camera_settings, engine::Projection(projection), fog, performance_bloom(), grading,
                                   ChaseCam{});

    // The HUD.
    engine::UiNode root;
    root.width = engine::Val::percent(100.0f);
    root.height = engine::Val::percent(100.0f);
    root.padding = engine::UiRect::all(engine::Val::px(24.0f));
    root.justify_content = engine::JustifyContent::SpaceBetween;
    commands.spawn(root, engine::StateScoped<Screen>{Screen::Race}).with_children([](engine::ChildBuilder& children) {
        spawn_race_hud(children, engine::TextShadow{{4.0f, 4.0f}, engine::Color::srgba(0.0f, 0.0f, 0.0f, 0.75f)});
    });

    ActiveRace active;
    active.road_lock = (online ? client->connection->session.config->road_lock : settings.road_lock) &&
                       !prepared->collision->nodes.empty();
    active.race = std::move(race);
    active.chunk_lists = course.draw_lists;
    active.course_label = label;
    world.insert_resource(std::move(active));
    world.insert_resource(RaceSoundState{});
    world.insert_resource(CourseChunkTable{});

    if (const SharedAudio* audio = world.resource<SharedAudio>(); audio && audio->sequencer) {
        audio::SharedAudio::Lock seq = audio->sequencer->lock();
        if (seq.ok()) {
            audio::stop_sequence(*seq, 0);
            audio::stop_sequence(*seq, 3);
            audio::play_sequence(*seq, 2, 0);
            audio::play_sequence(*seq, 1, 11);
        }
    }
    queue.apply(world);
}

}  // namespace dunevar::game
